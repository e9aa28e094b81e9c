/*
 * Tests PowerSnapshot's JSON form, its freshness rule and the sum in PowerDay::generation. Most
 * JSON tests start from minimal() or full(), change one thing, and send it through toJson,
 * fromJson or both. Decoding tests damage encoded bytes with withReplaced, so a rejected document
 * differs from an accepted one in a single key. Encoding is compared byte for byte, which makes
 * key order, number format and left-out optionals part of the contract. No test shares state with
 * another, as the builders return a new value on each call.
 */
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/JsonError.h"
#include "services/snapshot/PowerSnapshot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <limits>

namespace {

// The parse result is dereferenced without a check, so the text has to be a valid date and time
// with an offset or Z. Rows that test bad dates pass them as JSON text instead of going through
// here.
QDateTime utc(const char* text)
{
    return *Dates::parseInternetDateTime(QString::fromLatin1(text));
}

// Sets just the two fields that have no usable default. The rest stays as constructed: no optional
// holds a value, sources is empty and todayComplete is false, which absentOptionalsAreLeftOut pins
// down in bytes.
PowerSnapshot minimal()
{
    PowerSnapshot snapshot;
    snapshot.generated = utc("2024-06-15T12:00:00Z");
    snapshot.day = QStringLiteral("2024-06-15");
    return snapshot;
}

// Every field present, every optional of the nested records both ways.
PowerSnapshot full()
{
    PowerSnapshot snapshot;
    // The .789 is there to be lost: the encoder writes whole seconds, and readsItsOwnBytesBack
    // expects 12:34:56 from it.
    snapshot.generated = utc("2024-06-15T12:34:56.789Z");
    snapshot.day = QStringLiteral("2024-06-15");
    snapshot.pvWatts = 1112.6;
    // Brussels summer time: written in UTC.
    snapshot.pvMeasured = utc("2024-06-15T14:34:10+02:00").toTimeZone(Dates::timeZone());
    snapshot.todayKWh = 23.4;
    snapshot.todayComplete = false;
    // A negative buffer is a legal value and must keep its sign in the JSON.
    snapshot.bufferKWh = -3.25;
    snapshot.meterDay = QStringLiteral("2024-06-14");
    // The first source has every optional set, and its texts carry a slash, quotes and an umlaut
    // to exercise escaping. The second lacks watts and measured, so those keys must be missing
    // from its object. refusesWhatJsonCannotHold relies on there being two entries.
    snapshot.sources = {
        PowerSource{.id = QStringLiteral("Shelly:shellyem-A1/0"),
                    .name = QStringLiteral("Wärmepumpe \"WP\""),
                    .watts = 450,
                    .measured = utc("2024-06-15T12:33:59Z"),
                    .current = true},
        PowerSource{.id = QStringLiteral("house"),
                    .name = QStringLiteral("house"),
                    .watts = std::nullopt,
                    .measured = std::nullopt,
                    .current = false},
    };
    // The first day keeps a missing studio apart from a wallbox of 0: the former is left out, the
    // latter is a measured value and has to be written.
    snapshot.history = QList<PowerDay>{
        PowerDay{.day = QStringLiteral("2024-06-14"),
                 .house = 30.25,
                 .studio = std::nullopt,
                 .wallbox = 0,
                 .complete = false},
        PowerDay{
            .day = QStringLiteral("2024-06-15"), .house = 3, .studio = 4.5, .wallbox = 12, .complete = true},
    };
    // 1e-05 is small enough to be written with an exponent, while the 0 beside it must stay a
    // plain number.
    snapshot.meterTrend = QList<PowerMeterPoint>{
        PowerMeterPoint{.day = QStringLiteral("2024-06-01"), .bufferKWh = 0},
        PowerMeterPoint{.day = QStringLiteral("2024-06-14"), .bufferKWh = 1e-05},
    };
    snapshot.periodStart = QStringLiteral("2024-06-01");
    return snapshot;
}

// Returns the document with one top-level key changed and all others kept. It goes through Qt's
// parser and writer, not the code under test, so it can produce documents toJson would never
// write. Input that is no JSON object is treated as an empty one.
QByteArray withReplaced(const QByteArray& json, const QString& key, const QJsonValue& value)
{
    QJsonObject object = QJsonDocument::fromJson(json).object();
    // Undefined means the key goes away, whereas Null is stored as a literal null. The decoding
    // tests need both, since a missing key and a null are different input.
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// QTest runs each private slot as a test. A slot with a partner ending in _data runs once per row
// added there, and QFETCH reads the row's columns by name and type, so both must match the
// addColumn calls.
class PowerSnapshotTest : public QObject
{
    Q_OBJECT

private slots:
    // Any change to key order, spacing, escaping or number format fails here. A change to full()
    // needs the same change in the fixture.
    void encodesExactBytes()
    {
        // The fixture file holds the exact bytes (a final line break aside).
        QCOMPARE(full().toJson(),
                 TestSupport::fixture(QStringLiteral("services/fixtures/snapshot.json")).trimmed());
    }

    void absentOptionalsAreLeftOut()
    {
        // With nothing optional set, four keys remain. The empty sources list and the false
        // todayComplete are still written, because decoding refuses a snapshot without them.
        QCOMPARE(minimal().toJson(),
                 QByteArray("{\"day\":\"2024-06-15\",\"generated\":\"2024-06-15T12:00:00Z\","
                            "\"sources\":[],\"todayComplete\":false}"));
        // Present but empty lists are still written.
        PowerSnapshot snapshot = minimal();
        // Assigning an empty list gives the optional a value, which differs from the unset state
        // checked above.
        snapshot.history = QList<PowerDay>{};
        snapshot.meterTrend = QList<PowerMeterPoint>{};
        QVERIFY(snapshot.toJson().contains("\"history\":[],\"meterTrend\":[]"));
    }

    void readsItsOwnBytesBack()
    {
        // The fraction is cut off, not rounded: 12:34:56.789 comes back as 12:34:56, where
        // rounding would give 12:34:57.
        PowerSnapshot expected = full();
        // Instants keep whole seconds only.
        expected.generated = utc("2024-06-15T12:34:56Z");
        const PowerSnapshot back = PowerSnapshot::fromJson(full().toJson());
        QCOMPARE(back, expected);
        QCOMPARE(PowerSnapshot::fromJson(minimal().toJson()), minimal());
    }

    // Each row pairs a difficult text with a difficult number; the two are independent and share a
    // row only to save runs. The third column is the exact spelling expected for the number.
    void textsAndNumbersReadBackExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("slash") << "Shelly:em/1" << 0.1 << QByteArray("0.1");
        // This double needs all 17 digits. With fewer it would be written as 0.3, which is a
        // neighbouring but different value.
        QTest::newRow("backslash and quote")
            << "a\\\"b" << 0.30000000000000004 << QByteArray("0.30000000000000004");
        // This row and the next mark where the notation changes: 1e-4 is still written as 0.0001,
        // while 1e-5 becomes 1e-05 with a two-digit exponent.
        QTest::newRow("line break and tab") << "Zeile\neins\tzwei" << 1e-4 << QByteArray("0.0001");
        QTest::newRow("control character") << QString(QChar(0x01)) << 1e-5 << QByteArray("1e-05");
        QTest::newRow("umlaut and emoji") << "Küche ⚡ \U0001F50C" << 1234567.0 << QByteArray("1234567");
        // Written with its sign; Qt's reader gives back 0, which compares equal.
        QTest::newRow("negative zero") << "" << -0.0 << QByteArray("-0");
        // Above 2^53, about 9.007e15, not every whole number fits a double, and 1e16 is written
        // with an exponent instead of as plain digits.
        QTest::newRow("beyond exact integers") << "x" << 1e16 << QByteArray("1e+16");
        QTest::newRow("largest") << "x" << std::numeric_limits<double>::max()
                                 << QByteArray("1.7976931348623157e+308");
        // The smallest positive double is about 4.94e-324, yet the single digit 5 is enough to
        // identify it, as no other double lies nearer.
        QTest::newRow("smallest") << "x" << std::numeric_limits<double>::denorm_min() << QByteArray("5e-324");
    }
    void textsAndNumbersReadBackExactly()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(QByteArray, written);
        PowerSnapshot snapshot = minimal();
        snapshot.todayKWh = value;
        // The text goes into both id and name and the number into both watts and todayKWh, so
        // nested and top-level values pass through the encoder together.
        snapshot.sources = {
            PowerSource{.id = text, .name = text, .watts = value, .measured = {}, .current = true}};
        const QByteArray json = snapshot.toJson();
        // todayKWh is the last key of this document, so the closing brace must follow the number
        // directly. That rules out extra digits: 0.10 would not match the expected 0.1 and brace.
        QVERIFY2(json.contains("\"todayKWh\":" + written + "}"), json.constData());
        // The row with a real line break must come out escaped, so the whole document stays on one
        // line.
        QVERIFY(!json.contains('\n'));
        // Qt's own reader agrees, so a standard JSON parser reads the file.
        QVERIFY(QJsonDocument::fromJson(json).isObject());
        const PowerSnapshot back = PowerSnapshot::fromJson(json);
        QCOMPARE(back.sources.front().id, text);
        QCOMPARE(*back.todayKWh, value);
    }

    // The number in each row selects the case in the switch below that spoils one field, so rows
    // and cases have to be kept in step.
    void refusesWhatJsonCannotHold_data()
    {
        QTest::addColumn<int>("where");
        QTest::newRow("pvWatts") << 0;
        QTest::newRow("source watts") << 1;
        QTest::newRow("history house") << 2;
        QTest::newRow("meter trend buffer") << 3;
        QTest::newRow("invalid instant") << 4;
    }
    void refusesWhatJsonCannotHold()
    {
        QFETCH(int, where);
        // full() is needed here because the cases dereference history and meterTrend and index
        // into the lists; in minimal() those would be unset or empty.
        PowerSnapshot snapshot = full();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        switch (where) {
        case 0:
            snapshot.pvWatts = nan;
            break;
        case 1:
            snapshot.sources[0].watts = infinity;
            break;
        case 2:
            (*snapshot.history)[0].house = -infinity;
            break;
        case 3:
            (*snapshot.meterTrend)[1].bufferKWh = nan;
            break;
        case 4:
            // The optional holds a value, but that value is an invalid date. Unlike an unset
            // optional, which is simply left out, this has to be refused.
            snapshot.sources[1].measured = QDateTime();
            break;
        }
        // QFAIL is reached only if toJson returns normally. Only DataError is caught, so an
        // exception of an unrelated type does not pass for a proper refusal.
        try {
            snapshot.toJson();
            QFAIL("encoded");
        } catch (const DataError& error) {
            QVERIFY(!error.message().isEmpty());
        }
    }

    void decodingIgnoresUnknownKeysAndNulls()
    {
        // The three changes build on each other, so one document holds an unknown key and two
        // nulls at once. A null optional must read as unset, and the remaining fields must still
        // arrive.
        QByteArray json = withReplaced(full().toJson(), QStringLiteral("futureField"), QJsonObject{{"a", 1}});
        json = withReplaced(json, QStringLiteral("pvWatts"), QJsonValue::Null);
        json = withReplaced(json, QStringLiteral("history"), QJsonValue::Null);
        const PowerSnapshot back = PowerSnapshot::fromJson(json);
        QVERIFY(!back.pvWatts);
        QVERIFY(!back.history);
        QCOMPARE(back.sources.size(), 2);
        // An instant with an offset is the same instant.
        const PowerSnapshot offset = PowerSnapshot::fromJson(withReplaced(
            minimal().toJson(), QStringLiteral("generated"), QStringLiteral("2024-06-15T14:00:00+02:00")));
        // 14:00 at +02:00 is 12:00 UTC, the time minimal() holds.
        QCOMPARE(offset.generated, minimal().generated);
    }

    // Rows name a top-level key and what replaces it. They cover missing required keys, wrong
    // types and incomplete list entries; each must fail the whole decode instead of being skipped
    // or given a default.
    void decodingRefusesBrokenSnapshots_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: removed
        QTest::newRow("no sources") << "sources" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no generated") << "generated" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no day") << "day" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no todayComplete") << "todayComplete" << QJsonValue(QJsonValue::Undefined);
        // There is no conversion between types: 1 does not count as true, just as the text "12" in
        // the next row does not count as a number.
        QTest::newRow("todayComplete as number") << "todayComplete" << QJsonValue(1);
        QTest::newRow("pvWatts as text") << "pvWatts" << QJsonValue("12");
        QTest::newRow("generated not a date") << "generated" << QJsonValue("gestern");
        // The decoder is as strict as the encoder: whole seconds are the only form written, so a
        // fraction is refused rather than cut off.
        QTest::newRow("generated with fraction") << "generated" << QJsonValue("2024-06-15T12:00:00.5Z");
        QTest::newRow("sources not a list") << "sources" << QJsonValue(QJsonObject{});
        QTest::newRow("source not an object") << "sources" << QJsonValue(QJsonArray{1});
        // Missing watts and measured are allowed, as the second source of full() shows, so the
        // absent current is what makes this entry invalid.
        QTest::newRow("source without current")
            << "sources" << QJsonValue(QJsonArray{QJsonObject{{"id", "a"}, {"name", "a"}}});
        // The day's energy values are optional; complete is not, and its absence is the reason for
        // the refusal.
        QTest::newRow("history day without complete")
            << "history" << QJsonValue(QJsonArray{QJsonObject{{"day", "2024-06-15"}}});
        QTest::newRow("meter point without buffer")
            << "meterTrend" << QJsonValue(QJsonArray{QJsonObject{{"day", "2024-06-15"}}});
    }
    void decodingRefusesBrokenSnapshots()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // Starting from full() guarantees that every key named in a row exists beforehand, so
        // removing or replacing it really changes the document.
        QVERIFY_THROWS_EXCEPTION(DataError,
                                 PowerSnapshot::fromJson(withReplaced(full().toJson(), key, value)));
    }

    // The two failures have different types: text that breaks off is no JSON at all and gives
    // JsonError, while a well-formed array is JSON of the wrong shape and gives DataError.
    void decodingRefusesWhatIsNoObject()
    {
        QVERIFY_THROWS_EXCEPTION(JsonError, PowerSnapshot::fromJson("{\"day\":"));
        QVERIFY_THROWS_EXCEPTION(DataError, PowerSnapshot::fromJson("[]"));
    }

    // The rows sit on both sides of each limit. A snapshot must be less than 180 s old, with 180
    // itself too old, while PV may be measured up to and including 1800 s ago. Both times may lie
    // up to 300 s in the future, which tolerates clocks that differ a little.
    void fresh_data()
    {
        QTest::addColumn<double>("sinceGenerated"); // seconds from generated to now
        QTest::addColumn<double>("sinceMeasured");  // seconds from pvMeasured to now
        QTest::addColumn<bool>("fresh");
        QTest::newRow("just built") << 10.0 << 30.0 << true;
        QTest::newRow("179.9 s old") << 179.9 << 200.0 << true;
        QTest::newRow("180 s old") << 180.0 << 200.0 << false;
        QTest::newRow("300 s ahead") << -300.0 << 0.0 << true;
        QTest::newRow("301 s ahead") << -301.0 << 0.0 << false;
        QTest::newRow("measured 1800 s ago") << 0.0 << 1800.0 << true;
        QTest::newRow("measured 1800.1 s ago") << 0.0 << 1800.1 << false;
        QTest::newRow("measured 300 s ahead") << 0.0 << -300.0 << true;
        QTest::newRow("measured 301 s ahead") << 0.0 << -301.0 << false;
    }
    void fresh()
    {
        QFETCH(double, sinceGenerated);
        QFETCH(double, sinceMeasured);
        QFETCH(bool, fresh);
        const QDateTime now = utc("2024-06-15T12:00:00Z");
        PowerSnapshot snapshot = minimal();
        // A positive age moves the time back and a negative one forward: 179.9 becomes -179900 ms
        // and -300 becomes +300000 ms. Rounding matters because 179.9 * 1000 need not be a whole
        // number in floating point.
        snapshot.generated = now.addMSecs(qRound64(-sinceGenerated * 1000));
        snapshot.pvMeasured = now.addMSecs(qRound64(-sinceMeasured * 1000));
        QCOMPARE(snapshot.fresh(now), fresh);
        // Without live PV a snapshot is never fresh.
        snapshot.pvMeasured.reset();
        QVERIFY(!snapshot.fresh(now));
    }

    // The sum treats one missing plant as nothing added, but two missing plants give no value
    // instead of 0. A measured 0 still counts as a value, as the last row shows.
    void generation_data()
    {
        QTest::addColumn<std::optional<double>>("house");
        QTest::addColumn<std::optional<double>>("studio");
        QTest::addColumn<std::optional<double>>("generation");
        QTest::newRow("house only") << std::optional<double>(12.5) << std::optional<double>()
                                    << std::optional(12.5);
        QTest::newRow("neither") << std::optional<double>() << std::optional<double>()
                                 << std::optional<double>();
        QTest::newRow("both, wallbox aside")
            << std::optional(3.0) << std::optional(4.0) << std::optional(7.0);
        QTest::newRow("zero counts") << std::optional<double>() << std::optional(0.0) << std::optional(0.0);
    }
    void generation()
    {
        QFETCH(std::optional<double>, house);
        QFETCH(std::optional<double>, studio);
        QFETCH(std::optional<double>, generation);
        // The wallbox is set to 9 in every row so that adding it by mistake would show: 3 + 4 must
        // give 7, not 16.
        const PowerDay day{.day = QStringLiteral("2024-06-15"),
                           .house = house,
                           .studio = studio,
                           .wallbox = 9,
                           .complete = false};
        QCOMPARE(day.generation(), generation);
    }
};

ENLUMO_TEST(PowerSnapshotTest)
#include "tst_PowerSnapshot.moc"
