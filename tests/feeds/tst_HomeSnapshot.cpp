/*
 * Feeds hand-written JSON bodies to HomeSnapshot::decode and checks the appliances, labels and
 * time that come out. Each data method supplies rows to the test of the same name, and each row
 * runs on its own. Decoding problems come in two kinds: bytes that are no JSON raise JsonError,
 * while JSON of the wrong shape raises DataError. The later tests build snapshots directly or
 * change a decoded one, to check the age limits and the stored form.
 */
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/JsonError.h"
#include "feeds/HomeSnapshot.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QTest>

class HomeSnapshotTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesAppliancesInOrderWithoutDuplicates()
    {
        // Five entries give four appliances, because the second repeats the haId of the first and
        // is dropped. The dropped entry still uses up its position, counted from zero, so the two
        // washers are numbers 2 and 3 and the empty object is number 4.
        const HomeSnapshot snapshot = HomeSnapshot::decode(R"({"generated_at":"2024-05-01T12:00:00+02:00",
            "appliances":[
                {"haId":"SIEMENS-1","name":"Geschirrspüler","type":"Dishwasher","operation":"Running",
                 "progress":"40 %","remaining":"0:45","door":"Closed","program":"Eco 50","phase":"Spülen"},
                {"haId":"SIEMENS-1","name":"Doppelt"},
                {"type":"Washer","name":"","progress":40},
                {"type":"Washer","name":""},
                {}
            ]})");
        QCOMPARE(snapshot.appliances.size(), 4);
        const HomeAppliance& dishwasher = snapshot.appliances[0];
        QCOMPARE(dishwasher.id, QStringLiteral("SIEMENS-1"));
        QCOMPARE(dishwasher.name, QStringLiteral("Geschirrspüler"));
        // The stored operation stays the source's word; status() and doorLabel() translate when
        // asked, here "Running" and "Closed".
        QCOMPARE(dishwasher.status(), QStringLiteral("Läuft"));
        QCOMPARE(dishwasher.doorLabel(), QStringLiteral("Geschlossen"));
        QCOMPARE(dishwasher.phase, QStringLiteral("Spülen"));
        // Without an identifier the position makes the id, so equal types and names both stay.
        QCOMPARE(snapshot.appliances[1].id, QStringLiteral("Washer--2"));
        // The made-up id is type, name and position joined by hyphens: "Washer", an empty name and
        // 3 give "Washer--3".
        QCOMPARE(snapshot.appliances[2].id, QStringLiteral("Washer--3"));
        // The replacement for an empty name is for display and does not enter the id, which was
        // built from the empty name.
        QCOMPARE(snapshot.appliances[1].name, QStringLiteral("Home-Connect-Gerät"));
        QCOMPARE(snapshot.appliances[1].progress, QString()); // a number is no text
        // With neither type nor name the position alone keeps the id distinct.
        QCOMPARE(snapshot.appliances[3].id, QStringLiteral("--4"));
        // 12:00 at +02:00 is the same instant as 10:00 UTC, and it is the instant that is
        // compared.
        QCOMPARE(snapshot.generated, Dates::parseInternetDateTime(u"2024-05-01T10:00:00Z"));
        QVERIFY(!snapshot.offline);
    }

    // Known words match in whatever case the rows use, such as "PAUSED" or "Inactive". An empty
    // word reads as "Unbekannt", and a word outside the table is shown as it came.
    void labels_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("door");
        QTest::addColumn<QString>("doorLabel");
        QTest::newRow("ready/open") << "ready"
                                    << "Bereit"
                                    << "open"
                                    << "Offen";
        QTest::newRow("capitalised") << "Running"
                                     << "Läuft"
                                     << "LOCKED"
                                     << "Verriegelt";
        QTest::newRow("paused/closed") << "PAUSED"
                                       << "Pausiert"
                                       << "closed"
                                       << "Geschlossen";
        QTest::newRow("finished") << "finished"
                                  << "Beendet"
                                  << "unknown"
                                  << "Unbekannt";
        QTest::newRow("inactive") << "Inactive"
                                  << "Inaktiv"
                                  << ""
                                  << "Unbekannt";
        QTest::newRow("offline") << "offline"
                                 << "Offline"
                                 << "Ajar"
                                 << "Ajar";
        QTest::newRow("unavailable") << "unavailable"
                                     << "Nicht verfügbar"
                                     << "open"
                                     << "Offen";
        QTest::newRow("unknown") << "UNKNOWN"
                                 << "Unbekannt"
                                 << "open"
                                 << "Offen";
        QTest::newRow("empty") << ""
                               << "Unbekannt"
                               << "open"
                               << "Offen";
        QTest::newRow("outside the table") << "DelayedStart"
                                           << "DelayedStart"
                                           << "open"
                                           << "Offen";
    }
    void labels()
    {
        QFETCH(QString, operation);
        QFETCH(QString, status);
        QFETCH(QString, door);
        QFETCH(QString, doorLabel);
        // Both labels are worked out from these two fields alone, so no decoding is needed here.
        HomeAppliance appliance;
        appliance.operation = operation;
        appliance.door = door;
        QCOMPARE(appliance.status(), status);
        QCOMPARE(appliance.doorLabel(), doorLabel);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("no list") << QByteArray("{}");
        QTest::newRow("list is an object") << QByteArray(R"({"appliances":{}})");
        // One wrong element refuses the whole list; the valid object before it is not kept.
        QTest::newRow("a number among objects") << QByteArray(R"({"appliances":[{},3]})");
    }
    void refused()
    {
        QFETCH(QByteArray, body);
        try {
            HomeSnapshot::decode(body);
            // QFAIL records the failure and leaves the method, so a body that decodes cannot pass
            // unnoticed.
            QFAIL("accepted");
        } catch (const DataError& error) {
            QCOMPARE(error.message(), QStringLiteral("Home-Connect-Geräteliste fehlt"));
        }
    }

    void emptyListAndBadBytes()
    {
        // An empty list is a valid answer, unlike a missing one. A time that is no text leaves
        // generated empty without refusing the body.
        const HomeSnapshot snapshot = HomeSnapshot::decode(R"({"appliances":[],"generated_at":5})");
        QVERIFY(snapshot.appliances.isEmpty());
        QVERIFY(!snapshot.generated);
        QVERIFY_THROWS_EXCEPTION(JsonError, HomeSnapshot::decode(""));
    }

    void freshness_data()
    {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("current");
        // Both limits are inclusive: 1800 seconds of age and 300 seconds ahead of the clock still
        // count as current.
        QTest::newRow("at the limit") << 1800 << true;
        QTest::newRow("a second older") << 1801 << false;
        QTest::newRow("five minutes ahead") << -300 << true;
        QTest::newRow("a second more ahead") << -301 << false;
    }
    void freshness()
    {
        QFETCH(int, ageSeconds);
        QFETCH(bool, current);
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        HomeSnapshot snapshot;
        // A negative age puts the time in the future: -300 gives 12:05 for a clock at 12:00.
        snapshot.generated = now.addSecs(-ageSeconds);
        QCOMPARE(snapshot.current(now), current);
        // Being offline outweighs the age, so even the rows within the limits must turn false.
        snapshot.offline = true;
        QVERIFY(!snapshot.current(now));
        // Without a generated time there is no age to judge, and the snapshot is not current.
        QVERIFY(!HomeSnapshot().current(now));
    }

    void jsonRoundTrip()
    {
        HomeSnapshot snapshot = HomeSnapshot::decode(
            R"({"generated_at":"2024-05-01T10:00:00Z","appliances":[{"haId":"a","name":"Ofen","door":"open"}]})");
        // decode leaves offline false; setting it shows that the flag survives the round trip too.
        snapshot.offline = true;
        QCOMPARE(HomeSnapshot::fromJson(snapshot.toJson()), snapshot);
        // The stored form is checked as strictly as a fetched body: a number in the list is
        // refused.
        QVERIFY_THROWS_EXCEPTION(DataError, HomeSnapshot::fromJson(QJsonObject{{"appliances", QJsonArray{1}},
                                                                               {"offline", false}}));
    }
};

// The class is declared in a source file, so the moc output has to be included below it for
// Q_OBJECT to link.
ENLUMO_TEST(HomeSnapshotTest)
#include "tst_HomeSnapshot.moc"
