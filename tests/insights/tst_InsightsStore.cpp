/*
 * Drives InsightsStore against real files in a fresh home directory and checks what it loads,
 * refuses to overwrite, analyses again and posts. Before each test, init picks a new root and sets
 * the clock to noon on day1; the test then lays out settings, reports or history files, builds a
 * store with fresh() and waits on its asynchronous calls. Results are read from the store, from
 * the bytes on disk and from the application settings. Tests of notifications keep a
 * NotificationServer alive for just the scope in which something shall answer on the bus.
 */
#include "InsightFixtures.h"
#include "core/HistoryDatabase.h"
#include "insights/InsightsStore.h"
#include "platform/ObservedSettings.h"
#include "platform/Settings.h"
#include "sources/tapo/TapoMeter.h"
#include "support/Await.h"
#include "support/NotificationServer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace InsightFixtures;

namespace {

const QString day1 = QStringLiteral("2026-03-01");

// This text and the next are compared whole, so a new wording in the store has to be repeated
// here.
const QString stillLoading = QStringLiteral("Nicht gespeichert: Einstellungen werden noch geladen.");
const QString readOnly =
    QStringLiteral("Nicht gespeichert: Einstellungen beim Start nicht lesbar; Datei bleibt erhalten.");
// Only the beginning of a message: it is checked with startsWith, which leaves open what follows
// the colon.
const QString unreadable = QStringLiteral("Einstellungen nicht lesbar; Datei bleibt erhalten: ");

// Host and model are the same for all meters, since the tests vary only id, name, power and time.
// Callers pass Brussels times; toUTC keeps the moment but can move the calendar date to the day
// before.
TapoMeter tapo(const QString& id, const QString& name, double watts, const QDateTime& received)
{
    TapoMeter meter;
    meter.id = id;
    meter.host = QStringLiteral("192.168.1.20");
    meter.name = name;
    meter.model = QStringLiteral("P110");
    meter.watts = watts;
    meter.received = received.toUTC();
    meter.status = TapoMeter::currentStatus;
    return meter;
}

// The day only picks the file name. The records carry their own times, so a caller has to keep
// both on the same day.
void appendDay(const QString& root, const QString& day, const QList<TapoMeter>& records)
{
    HistoryDatabase(root).append(records, QStringLiteral("Tapo/history-") + day + QStringLiteral(".jsonl"));
}

// A file that cannot be opened gives the same empty array as an empty file, so a before-and-after
// comparison means something only when the file was written first.
QByteArray bytesOf(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed when the helper returns, so a following load sees
// all the bytes. QVERIFY returns without a value, which is why this has to be a void function.
void writeBytes(const QString& file, const QByteArray& bytes)
{
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

InsightsConfig configWith(const QString& id, const QString& name)
{
    InsightsConfig config;
    config.profiles.append(DeviceProfile(id, name));
    return config;
}

// A valid report over the single day day1. Each call draws a new id, so two calls never give the
// same report; to save one again, copy it and keep the id, as savedReportsStandFirstByID does.
InsightReport report(const QString& title)
{
    InsightReport r;
    r.id = QUuid::createUuid();
    r.created = brussels(day1, 12).toUTC();
    r.title = title;
    r.from = day1;
    r.to = day1;
    r.device = QStringLiteral("Waschmaschine");
    return r;
}

QStringList titles(const QList<InsightReport>& reports)
{
    QStringList result;
    for (const InsightReport& r : reports)
        result << r.title;
    return result;
}

QStringList ids(const QList<DeviceProfile>& profiles)
{
    QStringList result;
    for (const DeviceProfile& p : profiles)
        result << p.id;
    return result;
}

// A missing entry and an empty one both come back as an empty list; a test that has to tell them
// apart also asks contains().
QStringList notifiedOn(const QString& day)
{
    return Settings::open()->value(InsightsStore::notifiedPrefix + day).toStringList();
}

} // namespace

// Runs on a session bus of its own (with-session-bus): a notification server
// answers only while a test runs one.
class InsightsStoreTest : public QObject
{
    Q_OBJECT

    QString root;
    // The store's clock callback reads this member at each call, so assigning it moves the time
    // for a store that already exists.
    QDateTime clock;
    std::unique_ptr<InsightsStore> store;

    // Destroys the store of an earlier call, so a reference from that call must not be used
    // afterwards. The clock is set before the test can load anything, which keeps the real time
    // out of the results.
    InsightsStore& fresh()
    {
        store = std::make_unique<InsightsStore>(root);
        store->setClock([this] { return clock; });
        return *store;
    }
    QString settingsFile() const { return root + QStringLiteral("/insights.json"); }
    QString reportsFile() const { return root + QStringLiteral("/device-reports.json"); }

private slots:
    // Qt Test runs this before each test function and each data row, so no files, clock setting or
    // store carry over.
    void init()
    {
        root = TestSupport::useFreshHome() + QStringLiteral("/data");
        QDir().mkpath(root);
        clock = brussels(day1, 12);
        store.reset();
    }

    void savesOnlyOnceLoadedAndLoadsOnce()
    {
        InsightsStore& s = fresh();
        // Saving before loading would replace the user's file with defaults; the store has to
        // refuse and leave no file behind.
        TestSupport::wait(s.save());
        QCOMPARE(s.message(), stillLoading);
        QVERIFY(!QFile::exists(settingsFile()));

        writeBytes(settingsFile(),
                   configWith(QStringLiteral("Tapo:a"), QStringLiteral("Trockner")).encoded());
        TestSupport::wait(s.load());
        QVERIFY(s.ready());
        QVERIFY(s.writable());
        QCOMPARE(s.config().profiles.first().name, QStringLiteral("Trockner"));

        // A second load reads nothing.
        writeBytes(settingsFile(), configWith(QStringLiteral("Tapo:a"), QStringLiteral("Herd")).encoded());
        TestSupport::wait(s.load());
        QCOMPARE(s.config().profiles.first().name, QStringLiteral("Trockner"));

        // The file says Herd by now while the store still holds Trockner. Finding Trockner
        // afterwards shows that the save really wrote, and wrote the state in memory.
        TestSupport::wait(s.save());
        QCOMPARE(s.message(), QStringLiteral("Einstellungen gespeichert."));
        QVERIFY(bytesOf(settingsFile()).contains("Trockner"));
    }

    void unreadableFileMakesTheStoreReadOnly_data()
    {
        QTest::addColumn<bool>("settingsReadable");
        // The row names say which file is meant, but the reports file is broken in both rows. Here
        // both files fail; in the second row only the reports do, which alone is enough to block
        // saving the settings.
        QTest::newRow("settings") << false;
        QTest::newRow("reports") << true;
    }
    void unreadableFileMakesTheStoreReadOnly()
    {
        QFETCH(bool, settingsReadable);
        writeBytes(settingsFile(),
                   settingsReadable
                       ? configWith(QStringLiteral("Tapo:a"), QStringLiteral("Trockner")).encoded()
                       : QByteArray("{kaputt"));
        // Well-formed JSON, but no valid report, so the failure has to come from decoding the
        // entry and not from parsing the text.
        writeBytes(reportsFile(), "[{\"id\":1}]");
        appendDay(root, day1, {tapo("a", "Trockner", 300, brussels(day1, 10))});
        const QByteArray settingsBefore = bytesOf(settingsFile());
        const QByteArray reportsBefore = bytesOf(reportsFile());

        InsightsStore& s = fresh();
        TestSupport::wait(s.load());
        QVERIFY(s.ready());
        QVERIFY(!s.writable());
        QVERIFY2(s.message().startsWith(unreadable), qPrintable(s.message()));
        QCOMPARE(s.reports().size(), 0);
        // Read from the file, or adopted from the history into the defaults.
        QCOMPARE(ids(s.config().profiles), QStringList{"Tapo:a"});
        // The analysis still runs.
        QCOMPARE(s.samples().size(), 1);
        // The clock stands at 12:00 and the last sample at 10:00, so the device counts as silent.
        QCOMPARE(s.notices().size(), 1);

        TestSupport::wait(s.save());
        QCOMPARE(s.message(), readOnly);
        // saveReport is turned away without a message of its own: the text from the refused save
        // stays, and the report reaches neither the list nor the file.
        const QString before = s.message();
        TestSupport::wait(s.saveReport(report(QStringLiteral("A"))));
        QCOMPARE(s.message(), before);
        QCOMPARE(bytesOf(settingsFile()), settingsBefore);
        QCOMPARE(bytesOf(reportsFile()), reportsBefore);
        // A save that goes through keeps the former settings under this name, so its absence shows
        // that the refusal came before any writing.
        QVERIFY(!QFile::exists(root + QStringLiteral("/insights.backup.json")));
    }

    void twoRefreshesScanOnce()
    {
        appendDay(root, day1, {tapo("a", "Trockner", 300, brussels(day1, 11, 59))});
        InsightsStore& s = fresh();
        QSignalSpy busy(&s, &InsightsStore::busyChanged);
        // Both calls are made before anything is waited for, so the second meets a refresh under
        // way. It finishes at once instead of queueing another scan, and busy changes just twice,
        // on and off again.
        auto first = s.refresh();
        auto second = s.refresh();
        QVERIFY(second.isReady());
        QVERIFY(s.busy());
        TestSupport::wait(std::move(first));
        QVERIFY(!s.busy());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(s.analyses(), 1);
        QCOMPARE(s.samples().size(), 1);
    }

    // The share of changed history files decoded, for a page that waits on
    // the first load; 1 whenever no scan decodes.
    void readingProgress()
    {
        // Five files give the load several to decode. How many steps are reported in between stays
        // open; the test asks only for 0 at the start, 1 at the end and growth between them.
        for (int d = 1; d <= 5; ++d) {
            const QString day = QStringLiteral("2026-03-0%1").arg(d);
            appendDay(root, day, {tapo("a", "Trockner", 300, brussels(day, 9))});
        }
        InsightsStore& s = fresh();
        QCOMPARE(s.readingProgress(), 1.0);
        QSignalSpy progress(&s, &InsightsStore::readingProgressChanged);
        TestSupport::wait(s.load());
        QCOMPARE(s.readingProgress(), 1.0);
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.first().first().toDouble(), 0.0);
        QCOMPARE(progress.last().first().toDouble(), 1.0);
        // Strictly greater, so a value reported twice fails as well as one that goes back.
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first().toDouble() > progress[i - 1].first().toDouble());
        // Nothing changed: nothing decoded, no report.
        progress.clear();
        TestSupport::wait(s.refresh());
        QCOMPARE(progress.size(), 0);
    }

    void fullPathOnlyWhenSomethingChanged()
    {
        appendDay(root, day1,
                  {tapo("a", "Trockner", 300, brussels(day1, 10)),
                   tapo("a", "Trockner", 300, brussels(day1, 10, 1))});
        // Two minutes before midnight in Brussels is 22:58 UTC. The next clock value is 32 minutes
        // later, and in that time only the Brussels date changes.
        clock = brussels(day1, 23, 58);
        InsightsStore& s = fresh();
        TestSupport::wait(s.load());
        QCOMPARE(s.analyses(), 1);
        QCOMPARE(s.days().size(), 1);
        QCOMPARE(s.notices().size(), 1); // the plug is silent since 10:00

        // Same history, profiles and day: the notices alone.
        TestSupport::wait(s.refresh());
        QCOMPARE(s.analyses(), 1);
        QCOMPARE(s.notices().size(), 1);

        // Brussels midnight, though UTC is still on the first of March.
        clock = brussels(QStringLiteral("2026-03-02"), 0, 30);
        // 00:30 in Brussels is 23:30 UTC in winter. A store that compared UTC dates would see the
        // same day and skip the third analysis step checked here.
        QCOMPARE(clock.toUTC().date(), QDate(2026, 3, 1));
        TestSupport::wait(s.refresh());
        QCOMPARE(s.analyses(), 2);

        // The edit is not saved; changing the profile in memory is enough for the next refresh to
        // analyse again.
        DeviceProfile edited = s.config().profiles.first();
        edited.startWatts = 100;
        s.setProfile(0, edited);
        TestSupport::wait(s.refresh());
        QCOMPARE(s.analyses(), 3);

        appendDay(root, QStringLiteral("2026-03-02"),
                  {tapo("a", "Trockner", 200, brussels("2026-03-02", 0, 20))});
        TestSupport::wait(s.refresh());
        QCOMPARE(s.analyses(), 4);
        // Two samples from the first day and one from the second. The latest list holds one entry
        // for the device, with the 200 W of 00:20 in place of the older 300 W.
        QCOMPARE(s.samples().size(), 3);
        QCOMPARE(s.latest().size(), 1);
        QCOMPARE(s.latest().first().watts, 200.0);
    }

    void adoptedDevicesAreWrittenByTheNextSave()
    {
        writeBytes(settingsFile(), configWith(QStringLiteral("Tapo:z"), QStringLiteral("Zähler")).encoded());
        const QByteArray before = bytesOf(settingsFile());
        // Two days naming one device: one profile.
        appendDay(
            root, day1,
            {tapo("a", "Trockner", 300, brussels(day1, 10)), tapo("z", "Zähler neu", 5, brussels(day1, 10))});
        appendDay(root, QStringLiteral("2026-03-02"),
                  {tapo("a", "Trockner", 300, brussels("2026-03-02", 10))});

        // The history's id "a" appears as "Tapo:a" among the profiles. Known profiles stay in
        // front and adopted ones follow, so Tapo:z comes first although both devices are in the
        // history.
        InsightsStore& s = fresh();
        TestSupport::wait(s.load());
        QCOMPARE(ids(s.config().profiles), (QStringList{"Tapo:z", "Tapo:a"}));
        // Known profiles keep their settings.
        QCOMPARE(s.config().profiles.first().name, QStringLiteral("Zähler"));
        // Adoption changes only the memory; loading must not touch the file.
        QCOMPARE(bytesOf(settingsFile()), before);

        // The save writes both profiles and keeps the former file, byte for byte, as the backup.
        TestSupport::wait(s.save());
        QCOMPARE(InsightsConfig::decode(bytesOf(settingsFile())).profiles.size(), 2);
        QCOMPARE(bytesOf(root + QStringLiteral("/insights.backup.json")), before);
    }

    void savedReportsStandFirstByID()
    {
        InsightsStore& s = fresh();
        TestSupport::wait(s.load());
        const InsightReport a = report(QStringLiteral("A"));
        TestSupport::wait(s.saveReport(a));
        QCOMPARE(s.message(), QStringLiteral("Auswertung dauerhaft gespeichert."));
        TestSupport::wait(s.saveReport(report(QStringLiteral("B"))));
        QCOMPARE(titles(s.reports()), (QStringList{"B", "A"}));
        // The copy keeps A's id, so it replaces the old entry and moves to the front: B, A becomes
        // A2, B, not A2, B, A.
        InsightReport again = a;
        again.title = QStringLiteral("A2");
        TestSupport::wait(s.saveReport(again));
        QCOMPARE(titles(s.reports()), (QStringList{"A2", "B"}));
        QCOMPARE(titles(InsightReport::decodeList(bytesOf(reportsFile()))), (QStringList{"A2", "B"}));

        InsightReport wrong = report(QStringLiteral("C"));
        // The range now starts on 5 March and ends on 1 March. Such a report is refused and the
        // list stays at two.
        wrong.from = QStringLiteral("2026-03-05");
        TestSupport::wait(s.saveReport(wrong));
        QCOMPARE(s.message(), QStringLiteral("Ungültige gespeicherte Geräteauswertung"));
        QCOMPARE(s.reports().size(), 2);
    }

    void noticesArePostedOncePerDay()
    {
        NotificationServer server;
        QVERIFY(server.running());
        appendDay(root, day1, {tapo("a", "Trockner", 300, brussels(day1, 10))});
        InsightsStore& s = fresh();
        // Switch absent: nothing posted, no day entry.
        TestSupport::wait(s.load());
        QCOMPARE(s.notices().size(), 1);
        QVERIFY(server.notices().isEmpty());
        QVERIFY(!Settings::open()->contains(InsightsStore::notifiedPrefix + day1));

        ObservedSettings::shared().setValue(InsightsStore::notificationsKey, true);
        TestSupport::wait(s.refresh());
        // The second refresh finds the notice in the day's entry and posts nothing, so the count
        // below stays at one.
        TestSupport::wait(s.refresh());
        QVERIFY(server.waitForNotices(1));
        QCOMPARE(server.notices().size(), 1);
        QCOMPARE(server.notices().first()[u"summary"].toString(),
                 QStringLiteral("Trockner: Messwerte fehlen"));
        QCOMPARE(server.notices().first()[u"body"].toString(), s.notices().first().detail);
        QCOMPARE(notifiedOn(day1), QStringList{"Tapo:a:offline"});

        // Again once on the next day.
        clock = brussels(QStringLiteral("2026-03-02"), 9);
        TestSupport::wait(s.refresh());
        TestSupport::wait(s.refresh());
        QVERIFY(server.waitForNotices(2));
        QCOMPARE(server.notices().size(), 2);
        QCOMPARE(notifiedOn(QStringLiteral("2026-03-02")), QStringList{"Tapo:a:offline"});
    }

    void aFailedDeliveryIsOfferedAgain()
    {
        appendDay(root, day1, {tapo("a", "Trockner", 300, brussels(day1, 10))});
        ObservedSettings::shared().setValue(InsightsStore::notificationsKey, true);
        InsightsStore& s = fresh();
        {
            // The server answers with this error name and text, and the text ends up in the
            // store's message. The block ends it before the working server starts.
            NotificationServer failing(
                {QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("voll")});
            QVERIFY(failing.running());
            TestSupport::wait(s.load());
            QCOMPARE(s.message(), QStringLiteral("Mitteilung nicht zustellbar: voll"));
            // The entry exists but lists nothing: the failed notice is not counted as delivered,
            // so the next refresh offers it again. The list alone could not show this, as it is
            // also empty without an entry.
            QVERIFY(Settings::open()->contains(InsightsStore::notifiedPrefix + day1));
            QCOMPARE(notifiedOn(day1), QStringList{});
        }
        NotificationServer server;
        QVERIFY(server.running());
        TestSupport::wait(s.refresh());
        QVERIFY(server.waitForNotices(1));
        QCOMPARE(notifiedOn(day1), QStringList{"Tapo:a:offline"});
    }

    void enablingFollowsTheAnswer()
    {
        InsightsStore& s = fresh();
        // Nothing on the bus answers for notifications.
        TestSupport::wait(s.enableNotifications());
        QCOMPARE(s.message(), QStringLiteral("Mitteilungen nicht freigegeben."));
        QCOMPARE(ObservedSettings::shared().value(InsightsStore::notificationsKey).toBool(), false);
        // A missing key would read as false too; this shows that the refusal was written.
        QVERIFY(ObservedSettings::shared().contains(InsightsStore::notificationsKey));
        {
            NotificationServer server;
            QVERIFY(server.running());
            TestSupport::wait(s.enableNotifications());
            QCOMPARE(s.message(), QStringLiteral("Mitteilungen aktiviert."));
            QCOMPARE(ObservedSettings::shared().value(InsightsStore::notificationsKey).toBool(), true);
        }
        NotificationServer failing(
            {QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("gesperrt")});
        QVERIFY(failing.running());
        TestSupport::wait(s.enableNotifications());
        QCOMPARE(s.message(), QStringLiteral("gesperrt"));
        // The error leaves the switch as the successful call set it, unlike the first case, where
        // no answer turned it off.
        QCOMPARE(ObservedSettings::shared().value(InsightsStore::notificationsKey).toBool(), true);
    }
};

ENLUMO_TEST(InsightsStoreTest)
#include "tst_InsightsStore.moc"
