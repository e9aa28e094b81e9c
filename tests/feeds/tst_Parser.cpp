/*
 * Feeds literal JSON to Parser::decode and checks the Reading that comes back, or the exception
 * that refuses the body. The cases show two levels of failure: a bad entry inside a sound document
 * is skipped and counted in invalidCount, while a document of the wrong shape raises DataError,
 * and bytes that do not parse raise JsonError. The expected numbers are worked out by hand from
 * the bodies, so changing a body means recounting its sums and its rejected entries. Table-driven
 * tests take their rows from the function of the same name ending in _data, which QtTest calls
 * first.
 */
#include "core/DataError.h"
#include "core/JsonError.h"
#include "feeds/Parser.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {

// Text that is no real ISO date yields an invalid QDate without any warning, so a typo in an
// expected key surfaces only as a failed comparison of maps.
QDate day(const char* key)
{
    return QDate::fromString(QLatin1String(key), Qt::ISODate);
}

using Days = std::map<QDate, double>;

} // namespace

// The macro needs the alias: written out, the comma in std::map<QDate, double> would split it into
// two macro arguments. It also has to stand outside the unnamed namespace, because it specialises
// a template of Qt at global scope.
Q_DECLARE_METATYPE(Days)

class ParserTest : public QObject
{
    Q_OBJECT

private slots:
    // Values are streamed in the order in which the columns are added, and QtTest checks their
    // types at run time. The source travels as an int, which the test turns back into a Source
    // through Source::Value.
    void dayMaps_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Days>("daily");
        QTest::addColumn<int>("invalid");
        QTest::addColumn<std::optional<double>>("lifetime");

        // The key "gestern" is not a date, so its entry is the one invalid day even though its
        // total is a good number. The extra field "peak" has no effect on the result.
        QTest::newRow("house: one good day, one bad key")
            << int(Source::house)
            << QByteArray(R"({"daily":{"2024-05-01":{"total":12.5,"peak":3},"gestern":{"total":1}},
                             "lifetime":4567.25,"meta":{"updated":"2024-05-01T20:00:00"}})")
            << Days{{day("2024-05-01"), 12.5}} << 1 << std::optional<double>(4567.25);
        // Four of the five entries fail: a total in quotes, a negative one, a boolean, and a bare
        // 7 where an object with a total belongs. Only the 0 survives, which keeps a day without
        // yield apart from a day without data.
        QTest::newRow("house: total as text, negative, boolean; zero is valid")
            << int(Source::house)
            << QByteArray(R"({"daily":{"2024-05-01":{"total":"12.5"},"2024-05-02":{"total":-1},
                             "2024-05-03":{"total":true},"2024-05-04":{"total":0},"2024-05-05":7}})")
            << Days{{day("2024-05-04"), 0.0}} << 4 << std::optional<double>();
        // A lifetime in quotes is left empty without raising invalidCount, which counts entries
        // and not the document's own fields. The day itself is a real leap day and is kept.
        QTest::newRow("house: lifetime that is no number")
            << int(Source::house) << QByteArray(R"({"daily":{"2024-02-29":{"total":3}},"lifetime":"9"})")
            << Days{{day("2024-02-29"), 3.0}} << 0 << std::optional<double>();
        // Here the number stands directly under its date, with no total object around it, and
        // lifetime is read from inside generation. The null and 29 February 2023, a day that does
        // not exist, make up the two invalid entries.
        QTest::newRow("studio: day map under generation")
            << int(Source::studio)
            << QByteArray(R"({"generation":{"this_day":{"2024-05-01":4.25,"2024-05-02":null,"2023-02-29":1},
                             "lifetime":812}})")
            << Days{{day("2024-05-01"), 4.25}} << 2 << std::optional<double>(812);
    }
    void dayMaps()
    {
        QFETCH(int, source);
        QFETCH(QByteArray, body);
        QFETCH(Days, daily);
        QFETCH(int, invalid);
        QFETCH(std::optional<double>, lifetime);
        const Reading reading = Parser::decode(body, Source(Source::Value(source)));
        QCOMPARE(reading.daily, daily);
        QCOMPARE(reading.invalidCount, invalid);
        QCOMPARE(reading.lifetime, lifetime);
        // Day-map feeds leave these three fields empty. The first row does carry a meta.updated
        // stamp, so this also shows that such a stamp does not set coverageEnd.
        QVERIFY(!reading.power && !reading.session && !reading.coverageEnd);
    }

    void timestampIsKeptAsWritten()
    {
        const Reading house = Parser::decode(
            R"({"daily":{"2024-05-01":{"total":1}},"meta":{"updated":"01.05.2024 20:00 Uhr"}})",
            Source::house);
        // The text is passed on unparsed, so a stamp that is not in ISO form is neither dropped
        // nor reformatted.
        QCOMPARE(house.timestamp, std::optional<QString>(QStringLiteral("01.05.2024 20:00 Uhr")));
        const Reading noText =
            Parser::decode(R"({"daily":{"2024-05-01":{"total":1}},"meta":{"updated":17}})", Source::house);
        // A number in place of the text costs only the timestamp; the document with its valid day
        // is still accepted.
        QVERIFY(!noText.timestamp);
    }

    // Sessions are added up by the date part of their text, with or without a time behind it. 1
    // March gets 10 + 5.5 = 15.5, and the lifetime is the sum of the accepted sessions, 15.5 + 2 +
    // 3 = 20.5, since the body brings no counter of its own.
    void wallboxSessions()
    {
        const Reading reading = Parser::decode(R"({"charging_sessions":[
            {"date":"2024-03-01 08:00","added_energy":10},
            {"date":"2024-03-01 18:30","added_energy":5.5},
            {"date":"2024-03-01 18:30","added_energy":99},
            {"date":"2024-03-02","added_energy":2},
            {"date":"2024-03-0","added_energy":1},
            {"date":"2024-03-03","added_energy":"4"},
            {"added_energy":1},
            {"date":"2024-03-04 10:00","added_energy":-3},
            {"date":"2024-03-04 10:00","added_energy":3}
        ]})",
                                               Source::pulsar);
        // Repeated text counts once; a broken element reserves no text.
        QCOMPARE(reading.daily,
                 (Days{{day("2024-03-01"), 15.5}, {day("2024-03-02"), 2.0}, {day("2024-03-04"), 3.0}}));
        // Five rejections: the repeated 18:30 entry with 99, the cut-off date, the energy in
        // quotes, the missing date and the negative energy. The repeat therefore counts as invalid
        // too and is not silently merged. The last entry shares its text with the negative one and
        // is still accepted.
        QCOMPARE(reading.invalidCount, 5);
        QCOMPARE(reading.lifetime, std::optional<double>(20.5));
        QVERIFY(!reading.timestamp);
    }

    // Unlike a day map, where a document without one valid day is refused, a session list may be
    // empty or hold nothing usable.
    void wallboxWithoutValidSessionsIsAccepted()
    {
        for (const char* body : {R"({"charging_sessions":[]})", R"({"charging_sessions":[{"date":5}]})"}) {
            const Reading reading = Parser::decode(body, Source::pulsar);
            QVERIFY(reading.daily.empty());
            // The sum over no sessions is a present 0, not an empty optional.
            QCOMPARE(reading.lifetime, std::optional<double>(0));
        }
    }

    // This snapshot holds counters and no days: the three numbers come from derived and the
    // timestamp from collector, while daily stays empty without being an error.
    void chargerSnapshot()
    {
        const Reading reading = Parser::decode(R"({"summary":{"ok":true},
            "derived":{"lifetime_energy_kwh":1234.5,"estimated_power_kw":7.2,"session_energy_kwh":12},
            "collector":{"finished_at_local":"2024-05-01T12:00:00"}})",
                                               Source::tesla);
        QCOMPARE(reading.lifetime, std::optional<double>(1234.5));
        QCOMPARE(reading.power, std::optional<double>(7.2));
        QCOMPARE(reading.session, std::optional<double>(12));
        QCOMPARE(reading.timestamp, std::optional<QString>(QStringLiteral("2024-05-01T12:00:00")));
        QVERIFY(reading.daily.empty());
        QCOMPARE(reading.invalidCount, 0);

        // Only summary.ok and the lifetime counter are needed here. A counter of 0 is a valid
        // reading, and the absent fields become empty optionals, not zeros.
        const Reading bare =
            Parser::decode(R"({"summary":{"ok":true},"derived":{"lifetime_energy_kwh":0}})", Source::tesla);
        QCOMPARE(bare.lifetime, std::optional<double>(0));
        QVERIFY(!bare.power && !bare.session && !bare.timestamp);
    }

    // Finished sessions and the active one go into the same sums, keyed by id. Entries a and b
    // both start on 1 May and give 10 + 2.5 = 12.5; nothing else is accepted, so the lifetime is
    // the same 12.5.
    void chargerHistory()
    {
        const Reading reading = Parser::decode(R"({"schema":"tesla_charger_history_v1",
            "generated_at_local":"2024-05-03T21:15:00",
            "sessions":[
                {"id":"a","start_time_local":"2024-05-01T18:00:00","energy_kwh":10},
                {"id":"b","start_time_local":"2024-05-01T22:00:00","energy_kwh":2.5},
                {"id":"c","start_time_local":"2024-05-02","energy_kwh":"3"},
                {"id":"d","start_time_local":"yesterday","energy_kwh":3},
                {"start_time_local":"2024-05-02T10:00:00","energy_kwh":1}
            ],
            "active_session":{"id":"b","start_time_local":"2024-05-03T08:00:00","energy_kwh":4}})",
                                               Source::teslaHistory);
        // The running session repeats a finished id: the finished entry counts.
        QCOMPARE(reading.daily, (Days{{day("2024-05-01"), 12.5}}));
        // Rejected are c with its energy in quotes, d with a start that is no date, the session
        // without an id, and the active session, whose id b has already been used.
        QCOMPARE(reading.invalidCount, 4);
        QCOMPARE(reading.lifetime, std::optional<double>(12.5));
        // The end of coverage is the date part of generated_at_local, here two days after the last
        // accepted session. It tells up to which day the history speaks, even where no charging
        // took place.
        QCOMPARE(reading.coverageEnd, std::optional<QDate>(day("2024-05-03")));
        QCOMPARE(reading.timestamp, std::optional<QString>(QStringLiteral("2024-05-03T21:15:00")));
    }

    void chargerHistoryWithoutSessions()
    {
        const Reading reading = Parser::decode(
            R"({"schema":"tesla_charger_history_v1","sessions":[],"generated_at_local":"2024-06-30T23:59:00"})",
            Source::teslaHistory);
        QVERIFY(reading.daily.empty());
        QCOMPARE(reading.lifetime, std::optional<double>(0));
        // With no session at all the stamp alone still sets the end of coverage.
        QCOMPARE(reading.coverageEnd, std::optional<QDate>(day("2024-06-30")));

        // One field feeds two results under different rules: the text "morgen" is kept as the
        // timestamp, but it gives no date and so no end of coverage.
        const Reading oddStamp = Parser::decode(
            R"({"schema":"tesla_charger_history_v1","sessions":[],"generated_at_local":"morgen"})",
            Source::teslaHistory);
        QVERIFY(oddStamp.timestamp && !oddStamp.coverageEnd);

        // With no finished entry of the same id the running session does count. Its own start date
        // is not used as a substitute for the missing generated_at_local, so coverageEnd stays
        // empty.
        const Reading activeOnly = Parser::decode(
            R"({"schema":"tesla_charger_history_v1","sessions":[],
                "active_session":{"id":"x","start_time_local":"2024-07-01T09:00:00","energy_kwh":1.5}})",
            Source::teslaHistory);
        QCOMPARE(activeOnly.daily, (Days{{day("2024-07-01"), 1.5}}));
        QVERIFY(!activeOnly.coverageEnd);
    }

    // Each row pairs a refused body with the exact message expected, so the wording is part of the
    // contract and a changed text in the parser has to be changed here as well.
    void refusedDocuments_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString dayMap = QStringLiteral("Tageswerte fehlen oder haben ein unbekanntes Format.");
        const QString noDays = QStringLiteral("Keine gültigen Tageswerte.");
        const QString sessions = QStringLiteral("Ladevorgänge fehlen.");
        const QString snapshot = QStringLiteral("Tesla-Abfrage unvollständig oder Zähler fehlt.");
        const QString history = QStringLiteral("Tesla-Ladehistorie hat ein unbekanntes Format.");
        // The body is valid JSON of the wrong kind, and the refusal is the same for each source.
        // addRow is used because the row's name is built with a format, which newRow does not
        // offer.
        for (Source source : Source::allCases())
            QTest::addRow("%s: array at the top", qPrintable(source.rawValue()))
                << int(source) << QByteArray("[{}]") << QStringLiteral("JSON-Objekt fehlt.");
        // A missing, empty or wrongly typed day map gets one message; a filled map whose entries
        // are all rejected gets the other, as in the row with month 13.
        QTest::newRow("house: no daily") << int(Source::house) << QByteArray("{}") << dayMap;
        QTest::newRow("house: empty daily") << int(Source::house) << QByteArray(R"({"daily":{}})") << dayMap;
        QTest::newRow("house: daily is a list")
            << int(Source::house) << QByteArray(R"({"daily":[1]})") << dayMap;
        // Each of the two day-map sources accepts only its own layout. The other source's map is
        // not tried as a fallback, here or in the reverse row below.
        QTest::newRow("house: only the studio's map")
            << int(Source::house) << QByteArray(R"({"generation":{"this_day":{"2024-05-01":1}}})") << dayMap;
        QTest::newRow("house: every day invalid")
            << int(Source::house) << QByteArray(R"({"daily":{"2024-13-01":{"total":1}}})") << noDays;
        QTest::newRow("studio: only the house's map")
            << int(Source::studio) << QByteArray(R"({"daily":{"2024-05-01":{"total":1}}})") << dayMap;
        QTest::newRow("studio: generation not an object")
            << int(Source::studio) << QByteArray(R"({"generation":3})") << dayMap;
        QTest::newRow("studio: every day invalid")
            << int(Source::studio) << QByteArray(R"({"generation":{"this_day":{"2024-05-01":-2}}})")
            << noDays;
        QTest::newRow("pulsar: missing") << int(Source::pulsar) << QByteArray("{}") << sessions;
        // An element that is not an object refuses the whole list, whereas an object with missing
        // or bad fields would only be counted as invalid.
        QTest::newRow("pulsar: element not an object")
            << int(Source::pulsar) << QByteArray(R"({"charging_sessions":[{},1]})") << sessions;
        // ok has to be the JSON value true. These three rows keep false, the text "true" and the
        // number 1 from passing by conversion.
        QTest::newRow("tesla: ok false")
            << int(Source::tesla)
            << QByteArray(R"({"summary":{"ok":false},"derived":{"lifetime_energy_kwh":1}})") << snapshot;
        QTest::newRow("tesla: ok as text")
            << int(Source::tesla)
            << QByteArray(R"({"summary":{"ok":"true"},"derived":{"lifetime_energy_kwh":1}})") << snapshot;
        QTest::newRow("tesla: ok as 1")
            << int(Source::tesla) << QByteArray(R"({"summary":{"ok":1},"derived":{"lifetime_energy_kwh":1}})")
            << snapshot;
        // The counter is looked up under derived only, so the same key inside summary does not
        // help.
        QTest::newRow("tesla: counter inside summary")
            << int(Source::tesla) << QByteArray(R"({"summary":{"ok":true,"lifetime_energy_kwh":1}})")
            << snapshot;
        QTest::newRow("tesla: negative counter")
            << int(Source::tesla)
            << QByteArray(R"({"summary":{"ok":true},"derived":{"lifetime_energy_kwh":-1}})") << snapshot;
        // The schema text is compared with its version, so a v2 document is refused even though
        // the rest of it looks like v1.
        QTest::newRow("history: other version")
            << int(Source::teslaHistory)
            << QByteArray(R"({"schema":"tesla_charger_history_v2","sessions":[]})") << history;
        QTest::newRow("history: no sessions")
            << int(Source::teslaHistory) << QByteArray(R"({"schema":"tesla_charger_history_v1"})") << history;
        QTest::newRow("history: session not an object")
            << int(Source::teslaHistory)
            << QByteArray(R"({"schema":"tesla_charger_history_v1","sessions":["a"]})") << history;
    }
    void refusedDocuments()
    {
        QFETCH(int, source);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // QFAIL leaves the function when decode returns normally, so a document that is accepted
        // by mistake cannot pass. Only a DataError reaches the comparison of messages.
        try {
            Parser::decode(body, Source(Source::Value(source)));
            QFAIL("accepted");
        } catch (const DataError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    // These bodies are expected to fail as JSON, before any rule of a source applies. A lone 12
    // belongs here, while a top-level array counts as parsed and is refused with a DataError. The
    // truncated body lacks its last two closing braces.
    void bytesThatAreNotJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>502 Bad Gateway</html>");
        QTest::newRow("scalar") << QByteArray("12");
        QTest::newRow("truncated") << QByteArray(R"({"daily":{"2024-05-01":{"total":1})");
    }
    void bytesThatAreNotJson()
    {
        QFETCH(QByteArray, body);
        for (Source source : Source::allCases())
            QVERIFY_THROWS_EXCEPTION(JsonError, Parser::decode(body, source));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it; without that include its meta-object would be missing at link time.
ENLUMO_TEST(ParserTest)
#include "tst_Parser.moc"
