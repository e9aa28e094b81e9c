/*
 * Checks how the JSON of each power feed becomes a LiveReading with watts, a time of measurement
 * and a German note. The Source passed along picks the decoding rules, so the same body can be
 * valid for one feed and refused for another. Missing power often still yields a reading without
 * watts, while a body of the wrong shape raises DataError. Readings that pass are then judged by
 * age, with limits that depend on the source, and taken through their stored form. A fixed fetch
 * time keeps the decoding independent of the clock.
 */
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/JsonError.h"
#include "feeds/LiveReading.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {

// Dereferences the parsed time without a check, so the text must be a valid date with an offset or
// Z.
QDateTime utc(const char* text)
{
    return *Dates::parseInternetDateTime(QString::fromLatin1(text));
}

// Stands in for the moment of the fetch; house() checks that it arrives unchanged in the reading's
// fetched field.
const QDateTime fetchedAt = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

LiveReading decode(const QByteArray& body, Source source)
{
    return LiveReading::decode(body, source, fetchedAt);
}

} // namespace

class LiveReadingTest : public QObject
{
    Q_OBJECT

private slots:
    // Text with an offset or Z is taken as written. Text without one is read as Brussels local
    // time from its first 19 characters, the length of "2024-05-01T12:00:00".
    void timestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: no date
        QTest::newRow("fraction and zulu") << "2024-05-01T10:00:00.250Z"
                                           << "2024-05-01T10:00:00.250Z";
        QTest::newRow("whole seconds with offset") << "2024-05-01T12:00:00+02:00"
                                                   << "2024-05-01T10:00:00.000Z";
        // Summer time is two hours ahead of UTC, so 12:00 becomes 10:00; the January row below is
        // one hour ahead and becomes 11:00.
        QTest::newRow("local summer time") << "2024-05-01T12:00:00"
                                           << "2024-05-01T10:00:00.000Z";
        QTest::newRow("local winter time") << "2024-01-15T12:00:00"
                                           << "2024-01-15T11:00:00.000Z";
        // The local form ends at the seconds, so the half second is lost, whereas the zulu row
        // above keeps its .250.
        QTest::newRow("local with fraction") << "2024-01-15T12:00:00.5"
                                             << "2024-01-15T11:00:00.000Z";
        // What follows the 19th character is not read, so the zone text neither changes the result
        // nor refuses it.
        QTest::newRow("local with unknown zone text") << "2024-01-15T12:00:00 MEZ"
                                                      << "2024-01-15T11:00:00.000Z";
        // The letter T between date and time is required; a space gives no date.
        QTest::newRow("space between date and time") << "2024-05-01 12:00:00"
                                                     << "";
        QTest::newRow("shorter than 19") << "2024-05-01T12:00"
                                         << "";
        QTest::newRow("empty") << ""
                               << "";
        // The shape is right but the day does not exist. It must not roll over into March.
        QTest::newRow("no real day") << "2024-02-30T12:00:00"
                                     << "";
        QTest::newRow("hour 25") << "2024-05-01T25:00:00"
                                 << "";
        // These characters are digits in Unicode, but only ASCII digits are meant to count in a
        // date.
        QTest::newRow("full-width digits") << QString::fromUtf8("２０２４-05-01T12:00:00") << "";
        // Brussels was ahead of UTC then too: UTC would be year 0, which no file of ours can hold.
        QTest::newRow("local time before year 1 in UTC") << "0001-01-01T00:10:00"
                                                         << "";
    }
    void timestamps()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto parsed = LiveReading::timestamp(text);
        // An empty expectation means that no date may come out. Otherwise the comparison is made
        // on text with milliseconds, which also shows a wrongly kept or dropped fraction.
        if (utc.isEmpty())
            QVERIFY(!parsed);
        else
            QCOMPARE(Dates::internetDateTime(*parsed), utc);
        // A missing field may be passed straight in and gives no date.
        QVERIFY(!LiveReading::timestamp(std::nullopt));
    }

    void house()
    {
        const LiveReading reading = decode(
            R"({"latest":{"pv_power":1234.5,"timestamp":"2024-05-01T13:55:00+02:00"}})", Source::house);
        QCOMPARE(reading.watts, std::optional<double>(1234.5));
        // The offset is taken into account: 13:55 at +02:00 is 11:55 UTC.
        QCOMPARE(reading.measured, std::optional<QDateTime>(utc("2024-05-01T11:55:00Z")));
        QCOMPARE(reading.note, QStringLiteral("PV-Leistung aus latest.pv_power (W)."));
        QCOMPARE(reading.fetched, fetchedAt);
        QVERIFY(!reading.offline);

        // A negative number, a boolean, a number in quotes and null are no power values. The
        // reading is still made, with empty watts and a note that says so, because latest itself
        // is there.
        for (const char* power : {"-5", "true", "\"800\"", "null"}) {
            const LiveReading none =
                decode(QByteArray(R"({"latest":{"pv_power":)") + power + "}}", Source::house);
            QVERIFY(!none.watts);
            QCOMPARE(none.note,
                     QStringLiteral("Die Quelle liefert derzeit keinen Leistungswert (pv_power)."));
        }
    }

    void studioTakesTheLatestDatedPoint()
    {
        // Point a has the highest power but no time, so it is skipped. Of the dated points c at
        // 11:05 beats b at 11:00, although b is in another group and has 300 W. The reading
        // therefore has the time of c and no watts; the 300 W of the older point must not be put
        // beside the newer time.
        const LiveReading reading = decode(R"({"datapoints":{
            "inverter1":{"a":{"timestamp":"","pv_total":999},"b":{"timestamp":"2024-05-01T11:00:00Z","pv_total":300}},
            "inverter2":{"c":{"timestamp":"2024-05-01T11:05:00Z"},"d":{}}}})",
                                           Source::studio);
        // The newest point has no power: the time still counts.
        QCOMPARE(reading.measured, std::optional<QDateTime>(utc("2024-05-01T11:05:00Z")));
        QVERIFY(!reading.watts);
        QCOMPARE(
            reading.note,
            QStringLiteral("Letzter datierter Messpunkt: pv_total (W). Leere Platzhalter werden ignoriert."));

        // Point a comes before b both in the text and in key order, so the expected 1 W holds for
        // either way of walking the object.
        const LiveReading tie = decode(R"({"datapoints":{"x":{
            "a":{"timestamp":"2024-05-01T11:00:00Z","pv_total":1},"b":{"timestamp":"2024-05-01T11:00:00Z","pv_total":2}}}})",
                                       Source::studio);
        QCOMPARE(tie.watts, std::optional<double>(1)); // among equal times the first one met stays
    }

    // The note starts with the charging status and a full stop. Without a status the full stop
    // stays, which is why several expected notes begin with ". ".
    void wallbox_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<double>>("watts");
        QTest::addColumn<QString>("note");
        // Zero is the same in watts and kilowatts, so it is accepted without a unit.
        QTest::newRow("zero without unit")
            << QByteArray(
                   R"({"charging_power":0,"charging_status":"Bereit","timestamp":"2024-05-01T11:00:00Z"})")
            << std::optional<double>(0) << "Bereit. Leistung laut Quelle.";
        // Kilowatts are multiplied by 1000: 2.5 becomes 2500 W.
        QTest::newRow("kilowatts, written kW")
            << QByteArray(
                   R"({"charging_power":2.5,"charging_power_unit":"kW","timestamp":"2024-05-01T11:00:00Z"})")
            << std::optional<double>(2500) << ". Leistung laut Quelle.";
        QTest::newRow("watts")
            << QByteArray(
                   R"({"charging_power":1500,"charging_power_unit":"W","timestamp":"2024-05-01T11:00:00Z"})")
            << std::optional<double>(1500) << ". Leistung laut Quelle.";
        // Without a unit 1500 could be either, so watts stays empty and the raw number goes into
        // the note, written with one decimal. The missing time adds the last sentence.
        QTest::newRow("no unit")
            << QByteArray(R"({"charging_power":1500})") << std::optional<double>()
            << ". charging_power: 1500.0; Einheit fehlt, keine Umrechnung. Kein Messzeitstempel vorhanden.";
        // A unit that is neither W nor kW is handled like a missing one.
        QTest::newRow("unknown unit")
            << QByteArray(R"({"charging_power":0.25,"charging_power_unit":"A","charging_status":"Lädt"})")
            << std::optional<double>()
            << "Lädt. charging_power: 0.25; Einheit fehlt, keine Umrechnung. Kein Messzeitstempel vorhanden.";
        // The key must be present but need not hold a number: text gives a dash in the note, while
        // an empty object is refused in refused_data().
        QTest::newRow("no value")
            << QByteArray(R"({"charging_power":"viel","charging_power_unit":"kw"})")
            << std::optional<double>()
            << ". charging_power: —; Einheit fehlt, keine Umrechnung. Kein Messzeitstempel vorhanden.";
    }
    void wallbox()
    {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<double>, watts);
        QFETCH(QString, note);
        const LiveReading reading = decode(body, Source::pulsar);
        QCOMPARE(reading.watts, watts);
        QCOMPARE(reading.note, note);
    }

    void charger()
    {
        // estimated_power_kw is in kilowatts, so 7.4 becomes 7400 W. The finishing time has no
        // offset and is read as local summer time, which makes 13:58 into 11:58 UTC.
        const LiveReading reading = decode(R"({"summary":{"ok":true},
            "derived":{"estimated_power_kw":7.4,"charging_active":true},
            "collector":{"finished_at_local":"2024-05-01T13:58:00"}})",
                                           Source::tesla);
        QCOMPARE(reading.watts, std::optional<double>(7400));
        QCOMPARE(reading.measured, std::optional<QDateTime>(utc("2024-05-01T11:58:00Z")));
        QCOMPARE(reading.note,
                 QStringLiteral("Berechnete Leistung aus estimated_power_kw. Ladevorgang aktiv."));

        // With both times given the UTC one wins; the local one would have been 08:00 UTC. The
        // number 1 is not the boolean true, so charging counts as inactive, and the missing
        // estimate leaves watts empty without refusing the body.
        const LiveReading idle = decode(R"({"summary":{"ok":true},"derived":{"charging_active":1},
            "collector":{"finished_at_utc":"2024-05-01T11:59:00Z","finished_at_local":"2024-05-01T10:00:00"}})",
                                        Source::tesla);
        QVERIFY(!idle.watts);
        QCOMPARE(idle.measured, std::optional<QDateTime>(utc("2024-05-01T11:59:00Z")));
        QCOMPARE(idle.note,
                 QStringLiteral(
                     "Berechnete Leistung aus estimated_power_kw. Kein aktiver Ladevorgang laut Quelle."));
    }

    // The rows carry the source as an int, and refused() turns it back into a Source.
    void refused_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("array") << int(Source::house) << QByteArray("[]") << "JSON-Objekt fehlt";
        QTest::newRow("house without latest")
            << int(Source::house) << QByteArray(R"({"latest":5})") << "Aktuelle PV-Werte fehlen";
        // The point in group a has a timestamp, but it does not save the body: a group that is no
        // object refuses everything.
        QTest::newRow("studio group is a number")
            << int(Source::studio) << QByteArray(R"({"datapoints":{"a":{"p":{"timestamp":"x"}},"b":3}})")
            << "Aktuelle Atelier-Messpunkte fehlen";
        QTest::newRow("studio point is a number")
            << int(Source::studio) << QByteArray(R"({"datapoints":{"a":{"p":1}}})")
            << "Aktuelle Atelier-Messpunkte fehlen";
        // The shape is valid here, so the message differs: the empty timestamp marks a
        // placeholder, and no other point is left.
        QTest::newRow("studio without dated point")
            << int(Source::studio) << QByteArray(R"({"datapoints":{"a":{"p":{"timestamp":""}}}})")
            << "Kein datierter Atelier-Messpunkt";
        QTest::newRow("wallbox without power")
            << int(Source::pulsar) << QByteArray("{}") << "Wallbox-Leistung fehlt";
        QTest::newRow("charger ok false")
            << int(Source::tesla) << QByteArray(R"({"summary":{"ok":false},"derived":{}})")
            << "Tesla-Abfrage unvollständig";
        // Only the boolean true confirms the query; the text "true" is refused just like false.
        QTest::newRow("charger ok as text")
            << int(Source::tesla) << QByteArray(R"({"summary":{"ok":"true"},"derived":{}})")
            << "Tesla-Abfrage unvollständig";
        QTest::newRow("charger without derived")
            << int(Source::tesla) << QByteArray(R"({"summary":{"ok":true}})")
            << "Tesla-Abfrage unvollständig";
        // The history is a known source without a live power value, so it is refused even though
        // its body is a valid object.
        QTest::newRow("history") << int(Source::teslaHistory) << QByteArray("{}")
                                 << "Ladehistorie ist keine Live-Leistungsquelle";
    }
    void refused()
    {
        QFETCH(int, source);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        try {
            decode(body, Source(Source::Value(source)));
            QFAIL("accepted");
        } catch (const DataError& error) {
            QCOMPARE(error.message(), message);
        }
        // Runs for each row, the history included, where JsonError rather than DataError shows
        // that the bytes are parsed before the source is judged.
        QVERIFY_THROWS_EXCEPTION(JsonError, decode("nicht json", Source(Source::Value(source))));
    }

    // House and studio readings stay current for 1800 seconds, charger readings for 600, both
    // limits included. A time up to 300 seconds ahead is accepted.
    void freshness_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("current");
        QTest::newRow("pv at its limit") << int(Source::house) << 1800 << true;
        QTest::newRow("pv one second older") << int(Source::studio) << 1801 << false;
        QTest::newRow("charger at its limit") << int(Source::tesla) << 600 << true;
        QTest::newRow("charger one second older") << int(Source::tesla) << 601 << false;
        QTest::newRow("five minutes ahead") << int(Source::house) << -300 << true;
        QTest::newRow("a second more ahead") << int(Source::house) << -301 << false;
        // A wallbox reading is not current even at age zero, though it has watts and a time.
        QTest::newRow("wallbox, brand new") << int(Source::pulsar) << 0 << false;
    }
    void freshness()
    {
        QFETCH(int, source);
        QFETCH(int, ageSeconds);
        QFETCH(bool, current);
        const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        LiveReading reading;
        reading.source = Source(Source::Value(source));
        reading.watts = 100;
        // Subtracting a negative age gives a time after now: -301 is five minutes and one second
        // ahead.
        reading.measured = now.addSecs(-ageSeconds);
        QCOMPARE(reading.current(now), current);
        reading.offline = true;
        QVERIFY(!reading.current(now));
        // Cleared again so that the next check fails for the missing watts and not for the flag.
        reading.offline = false;
        reading.watts.reset();
        QVERIFY(!reading.current(now));
    }

    void jsonRoundTrip()
    {
        // The 125 milliseconds make the comparison fail if the stored form cuts times to whole
        // seconds.
        LiveReading reading =
            decode(R"({"latest":{"pv_power":5,"timestamp":"2024-05-01T11:00:00.125Z"}})", Source::house);
        reading.offline = true;
        QCOMPARE(LiveReading::fromJson(reading.toJson()), reading);
        // An empty latest gives neither watts nor a measured time. The stored form leaves the
        // watts key out, and reading it back must give an empty value and not zero.
        const LiveReading empty = decode(R"({"latest":{}})", Source::house);
        QVERIFY(!empty.toJson().contains(QStringLiteral("watts")));
        QCOMPARE(LiveReading::fromJson(empty.toJson()), empty);
        QVERIFY_THROWS_EXCEPTION(DataError, LiveReading::fromJson(QJsonObject{{"source", "Tesla"}}));
    }
};

ENLUMO_TEST(LiveReadingTest)
#include "tst_LiveReading.moc"
