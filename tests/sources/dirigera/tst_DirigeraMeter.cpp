/*
 * Checks how a device list from the hub becomes DirigeraMeter values and how these are written and
 * read back. decode() is the lenient way in: a body of the wrong shape throws, but a device object
 * that gives no usable meter is just left out, and the rest is merged by id and sorted. fromJson()
 * and decodeList() are strict about the form that toJson() and encodeList() write, and throw
 * DataError when a required value is missing or a type is wrong. The decoding tests pass the fixed
 * readAt as the time of reading, so their results don't depend on the clock.
 */
#include "core/DataError.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "sources/dirigera/DirigeraMeter.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// The 250 ms show whether fractions of a second survive. A quarter of a second is exact in binary,
// so the time can later be compared as a plain double.
const QDateTime readAt(QDate(2026, 3, 14), QTime(9, 30, 15, 250), Qt::UTC);

QStringList ids(const QList<DirigeraMeter>& meters)
{
    QStringList result;
    for (const DirigeraMeter& meter : meters)
        result.append(meter.id);
    return result;
}

// Turns the outcome of decode() into a text that fits a table column. A MeterError keeps its
// message, a JsonError gives only its name, so the rows don't depend on parser wording, and
// success gives an empty string.
QString failure(const QByteArray& body)
{
    try {
        DirigeraMeter::decode(body, readAt);
    } catch (const MeterError& error) {
        return QStringLiteral("MeterError: ") + error.message();
    } catch (const JsonError&) {
        return QStringLiteral("JsonError");
    }
    return {};
}

} // namespace

// QtTest runs the private slots as tests. Where a slot has a partner ending in _data, the partner
// fills a table first and the slot then runs once per row.
class DirigeraMeterTest : public QObject
{
    Q_OBJECT

private slots:
    void refusesAWrongTopLevel_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("MeterError: DIRIGERA: ungültige Geräteliste");
        // The string literal lands in the QString column because QTest converts const char* to
        // QString when it is streamed into a row. Other types must match the column type exactly.
        QTest::newRow("not JSON") << QByteArray("<html>") << "JsonError";
        QTest::newRow("empty body") << QByteArray() << "JsonError";
        // The device inside would be a good meter on its own. The row shows that decode() wants
        // the array at the top and doesn't look for a list deeper down.
        QTest::newRow("object holding the devices")
            << QByteArray(
                   R"({"devices":[{"id":"a","deviceType":"outlet","attributes":{"totalEnergyConsumed":1}}]})")
            << invalid;
        // One entry that isn't an object refuses the whole list, even though the outlet before it
        // is complete. An object that merely lacks usable values is skipped instead, as
        // readsEachDevice() shows.
        QTest::newRow("a string among devices")
            << QByteArray(R"([{"id":"a","deviceType":"outlet","attributes":{"totalEnergyConsumed":1}},"x"])")
            << invalid;
        QTest::newRow("array of arrays") << QByteArray("[[]]") << invalid;
        // No devices is a valid answer, so no exception is expected and failure() returns an empty
        // string.
        QTest::newRow("empty array") << QByteArray("[]") << QString();
    }
    void refusesAWrongTopLevel()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QCOMPARE(failure(body), error);
    }

    // One device object (its top level given as JSON) and the meter it gives, if any.
    void readsEachDevice_data()
    {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<double>>("watts");
        QTest::addColumn<std::optional<double>>("total");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<std::optional<QString>>("relation");
        // Typed empties are needed here: a bare std::nullopt has a type of its own and would not
        // match the optional columns.
        const std::optional<double> none;
        const std::optional<QString> noRelation;
        const QString fallback = DirigeraMeter::defaultName;

        QTest::newRow("outlet with both")
            << QByteArray(R"({"id":"o1","deviceType":"outlet","isReachable":true,)"
                          R"("attributes":{"customName":"Waschmaschine","currentActivePower":230.5,)"
                          R"("totalEnergyConsumed":12.345}})")
            << true << "o1"
            << "Waschmaschine" << std::optional<double>(230.5) << std::optional<double>(12.345) << true
            << noRelation;
        // Without isReachable the device counts as unreachable, and without customName it gets the
        // default name.
        QTest::newRow("electrical sensor")
            << QByteArray(
                   R"({"id":"s1","deviceType":"electricalSensor","attributes":{"currentActivePower":5}})")
            << true << "s1" << fallback << std::optional<double>(5) << none << false << noRelation;
        // In rows with kept set to false the values after it are only fillers. The test returns
        // before it fetches them, but a row still has to fill its columns.
        QTest::newRow("other type")
            << QByteArray(R"({"id":"l1","deviceType":"light","attributes":{"currentActivePower":5}})")
            << false << ""
            << "" << none << none << false << noRelation;
        QTest::newRow("type in other case")
            << QByteArray(R"({"id":"o1","deviceType":"Outlet","attributes":{"currentActivePower":5}})")
            << false << ""
            << "" << none << none << false << noRelation;
        QTest::newRow("no attributes") << QByteArray(R"({"id":"o1","deviceType":"outlet"})") << false << ""
                                       << "" << none << none << false << noRelation;
        // A numeric id is not turned into the text "7"; the device is left out although its power
        // is usable.
        QTest::newRow("numeric id")
            << QByteArray(R"({"id":7,"deviceType":"outlet","attributes":{"currentActivePower":5}})") << false
            << ""
            << "" << none << none << false << noRelation;
        // Negative power is treated as no power. With no total either, nothing is left to show and
        // the device is dropped.
        QTest::newRow("negative power only")
            << QByteArray(R"({"id":"o1","deviceType":"outlet","attributes":{"currentActivePower":-3}})")
            << false << ""
            << "" << none << none << false << noRelation;
        // Here the same -3 only empties watts; the total of 12.5 is enough to keep the meter.
        QTest::newRow("negative power with a total")
            << QByteArray(R"({"id":"o1","deviceType":"outlet",)"
                          R"("attributes":{"currentActivePower":-3,"totalEnergyConsumed":12.5}})")
            << true << "o1" << fallback << none << std::optional<double>(12.5) << false << noRelation;
        // JSON types are not converted: true doesn't become 1 and "5" doesn't become 5, so the
        // outlet has neither power nor total.
        QTest::newRow("power as boolean or text")
            << QByteArray(R"({"id":"o1","deviceType":"outlet",)"
                          R"("attributes":{"currentActivePower":true,"totalEnergyConsumed":"5"}})")
            << false << ""
            << "" << none << none << false << noRelation;
        // Zero is a reading, unlike a missing value. A test for truth instead of presence would
        // lose an outlet that is switched off.
        QTest::newRow("zero power counts")
            << QByteArray(R"({"id":"o1","deviceType":"outlet","attributes":{"currentActivePower":0}})")
            << true << "o1" << fallback << std::optional<double>(0) << none << false << noRelation;
        // The default name stands in for a missing or mistyped name, not for an empty one. The
        // text "yes" is not a JSON boolean, so reachable stays false.
        QTest::newRow("empty name stays empty")
            << QByteArray(R"({"id":"o1","deviceType":"outlet","isReachable":"yes",)"
                          R"("attributes":{"customName":"","currentActivePower":1}})")
            << true << "o1"
            << "" << std::optional<double>(1) << none << false << noRelation;
        QTest::newRow("numeric name")
            << QByteArray(
                   R"({"id":"o1","deviceType":"outlet","attributes":{"customName":3,"currentActivePower":1}})")
            << true << "o1" << fallback << std::optional<double>(1) << none << false << noRelation;
        // The relation becomes the id, which lets several devices of one relation fall together
        // later, and it is also kept in its own field.
        QTest::newRow("relation replaces the id")
            << QByteArray(R"({"id":"o1","relationId":"r9","deviceType":"outlet","isReachable":false,)"
                          R"("attributes":{"currentActivePower":1}})")
            << true << "r9" << fallback << std::optional<double>(1) << none << false
            << std::optional<QString>(QStringLiteral("r9"));
        QTest::newRow("numeric relation is none")
            << QByteArray(
                   R"({"id":"o1","relationId":9,"deviceType":"outlet","attributes":{"currentActivePower":1}})")
            << true << "o1" << fallback << std::optional<double>(1) << none << false << noRelation;
    }
    void readsEachDevice()
    {
        QFETCH(QByteArray, device);
        QFETCH(bool, kept);
        // The device is wrapped in an array because decode() takes a whole list.
        const QList<DirigeraMeter> meters = DirigeraMeter::decode('[' + device + ']', readAt);
        QCOMPARE(meters.size(), kept ? 1 : 0);
        if (!kept)
            return;
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(std::optional<double>, watts);
        QFETCH(std::optional<double>, total);
        QFETCH(bool, reachable);
        QFETCH(std::optional<QString>, relation);
        const DirigeraMeter& meter = meters.first();
        QCOMPARE(meter.id, id);
        QCOMPARE(meter.name, name);
        // Optionals are compared as such, so an empty one and one holding 0 are different results.
        QCOMPARE(meter.watts, watts);
        QCOMPARE(meter.totalKWh, total);
        QCOMPARE(meter.reachable, reachable);
        QCOMPARE(meter.relation, relation);
        QCOMPARE(meter.received, readAt);
    }

    // Rows give a body, the ids expected in order and the name of the first meter, which tells
    // which of two devices with one id was kept.
    void sortsAndKeepsOneMeterPerId_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("firstName");
        // Presence counts, not the amount: m1 has power and total, m3 only power, m2 only a total.
        // So m1 comes before m3 although 3 W is more than 1 W.
        QTest::newRow("power, then total, then id")
            << QByteArray(
                   R"([{"id":"m2","deviceType":"outlet","attributes":{"totalEnergyConsumed":2}},)"
                   R"({"id":"m3","deviceType":"outlet","attributes":{"currentActivePower":3}},)"
                   R"({"id":"m1","deviceType":"outlet","attributes":{"currentActivePower":1,"totalEnergyConsumed":1}}])")
            << QStringList{"m1", "m3", "m2"} << DirigeraMeter::defaultName;
        // The second outlet of the relation has power as well and wins.
        QTest::newRow("one relation, the one with power")
            << QByteArray(
                   R"([{"id":"a","relationId":"r","deviceType":"outlet","attributes":{"customName":"A","totalEnergyConsumed":4}},)"
                   R"({"id":"b","relationId":"r","deviceType":"outlet","attributes":{"customName":"B","currentActivePower":8,"totalEnergyConsumed":5}}])")
            << QStringList{"r"} << "B";
        // Both devices have id x and power only, so they rank equal. The larger value of the
        // second doesn't help it; the first in the body is kept.
        QTest::newRow("equals keep the hub's order")
            << QByteArray(
                   R"([{"id":"x","deviceType":"outlet","attributes":{"customName":"erst","currentActivePower":1}},)"
                   R"({"id":"x","deviceType":"electricalSensor","attributes":{"customName":"dann","currentActivePower":2}}])")
            << QStringList{"x"} << "erst";
        // U+FFFD sorts before U+1F600 by code point, after it by UTF-16 unit.
        QTest::newRow("code points, not UTF-16 units")
            << QByteArray("[{\"id\":\"\xF0\x9F\x98\x80\",\"deviceType\":\"outlet\",\"attributes\":{"
                          "\"currentActivePower\":1}},"
                          "{\"id\":\"\xEF\xBF\xBD\",\"deviceType\":\"outlet\",\"attributes\":{"
                          "\"currentActivePower\":1}}]")
            << QStringList{QStringLiteral("\uFFFD"), QString::fromUtf8("\xF0\x9F\x98\x80")}
            << DirigeraMeter::defaultName;
    }
    void sortsAndKeepsOneMeterPerId()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, order);
        QFETCH(QString, firstName);
        const QList<DirigeraMeter> meters = DirigeraMeter::decode(body, readAt);
        QCOMPARE(ids(meters), order);
        // first() needs a non-empty list. The comparison above guarantees that, since it leaves
        // the function when the ids differ.
        QCOMPARE(meters.first().name, firstName);
    }

    void writesOnlyPresentValuesAndReadsThemBack()
    {
        const DirigeraMeter bare{QStringLiteral("x"), QStringLiteral("n"), std::nullopt, 3.5, true, readAt,
                                 std::nullopt};
        const QJsonObject json = bare.toJson();
        // keys() is sorted, hence the alphabetical list. The empty watts and relation are left out
        // altogether, not written as null.
        QCOMPARE(json.keys(), (QStringList{"id", "name", "reachable", "received", "totalKWh"}));
        // Time is written as seconds since 2001-01-01 UTC: 9203 days of 86400 s make 795139200,
        // and 09:30:15.25 adds 34215.25.
        QCOMPARE(json.value("received").toDouble(), 795173415.25);
        QCOMPARE(DirigeraMeter::fromJson(json), bare);

        // Holds the values that are easily mistaken for absent ones: zero power, an empty name and
        // false. They must come back unchanged.
        const DirigeraMeter full{QStringLiteral("r"), QString(), 0.0, 1.0, false, readAt,
                                 QStringLiteral("r")};
        QCOMPARE(DirigeraMeter::decodeList(DirigeraMeter::encodeList({bare, full})),
                 (QList<DirigeraMeter>{bare, full}));
        // The encoded list stays on one line, so it can stand as a single record in a text of
        // lines.
        QVERIFY(!DirigeraMeter::encodeList({bare}).contains('\n'));
    }

    // Unlike decode(), which passes over what it can't use, reading this form throws as soon as a
    // required key is missing or a value has the wrong type.
    void readsTheLineFormStrictly()
    {
        const DirigeraMeter minimal = DirigeraMeter::fromJson(
            QJsonDocument::fromJson(R"({"id":"x","name":"n","reachable":true,"received":0})").object());
        QVERIFY(!minimal.watts && !minimal.totalKWh && !minimal.relation);
        QCOMPARE(minimal.received, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
        // An explicit null reads like a missing key for the optional values.
        const DirigeraMeter nulls = DirigeraMeter::fromJson(
            QJsonDocument::fromJson(
                R"({"id":"x","name":"n","reachable":false,"received":1,"watts":null,"relation":null})")
                .object());
        QVERIFY(!nulls.watts && !nulls.relation);

        // The first four lack id, name, reachable and received in turn. The fifth is complete, but
        // its watts is text, which decode() would have ignored and fromJson() refuses.
        for (const QByteArray& broken :
             {QByteArray(R"({"name":"n","reachable":true,"received":0})"),
              QByteArray(R"({"id":"x","reachable":true,"received":0})"),
              QByteArray(R"({"id":"x","name":"n","received":0})"),
              QByteArray(R"({"id":"x","name":"n","reachable":true})"),
              QByteArray(R"({"id":"x","name":"n","reachable":true,"received":0,"watts":"5"})")})
            QVERIFY_THROWS_EXCEPTION(DataError,
                                     DirigeraMeter::fromJson(QJsonDocument::fromJson(broken).object()));
        QVERIFY_THROWS_EXCEPTION(DataError, DirigeraMeter::decodeList(R"({"id":"x"})"));
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it; without that the meta-object is missing at link time.
ENLUMO_TEST(DirigeraMeterTest)
#include "tst_DirigeraMeter.moc"
