/*
 * Exercises the disk store for supply data and the download of the feed. The disk tests write
 * through SupplyDisk into a fresh home and then compare raw bytes and folder listings, so backups
 * and interrupted saves are seen as they lie on disk. Received feeds are first checked against a
 * fixed clock through checkedFeed, without any network, and then fetched from a local HTTPS peer.
 * The fetch test changes the shared network and connection settings and puts defaults back as its
 * last step.
 */
#include "core/DataError.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "core/NetworkError.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "platform/AtomicFile.h"
#include "supply/SupplyConfig.h"
#include "supply/SupplyDisk.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <cmath>

namespace {

// These texts are compared in full with what the code reports, so a change of wording there has to
// be made here too.
const QString unreachable = "COCITER-Collector nicht erreichbar. Lokale Daten bleiben erhalten.";
const QString implausible = "Collector-Plausibilitätsprüfung fehlgeschlagen.";
const QString stale = "Collector-Daten älter als 48 Stunden oder ungültiger Zeitstempel; letzter lokaler "
                      "Stand bleibt erhalten.";

SupplyIndex month(const QString& key, double value = 80)
{
    return {key, value, QStringLiteral("https://example.invalid/belix"), QStringLiteral("2026-11-02"), false};
}

// A file that cannot be opened also gives empty bytes, so a test that cares about absence has to
// ask for existence separately.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a feed that passes the checks as long as the time stamp does. March stands before January
// on purpose: checksAReceivedFeed uses this to see that the order is left as received.
QJsonObject feedObject(const QString& generated)
{
    CociterFeed feed;
    feed.generated = generated;
    feed.status = QStringLiteral("ok");
    feed.indexes = {month("2026-03"), month("2026-01")};
    feed.warnings = {QStringLiteral("Hinweis")};
    return feed.toJson();
}

QByteArray bytesOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The UTC conversion makes the text end in Z, so these stamps carry a zone, which the check
// insists on.
QString stamp(const QDateTime& instant)
{
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

// Copies the root into `frozen` when the second file's write begins: the
// folder as a kill at that instant leaves it.
class FreezingDisk : public SupplyDisk
{
public:
    FreezingDisk(QString root, QString frozen) : SupplyDisk(std::move(root)), m_frozen(std::move(frozen)) {}

protected:
    QCoro::Task<void> writeBytes(QByteArray bytes, QString name) override
    {
        // The copy is taken before the base class writes b.json, when a.json is already the new
        // one. Everything in the root goes along, including whatever the save has left there for
        // its own completion.
        if (name == QLatin1String("b.json")) {
            // QFile::copy does not create folders, so the target has to exist first.
            QDir().mkpath(m_frozen);
            for (const QString& file : QDir(this->root()).entryList(QDir::Files))
                QFile::copy(this->root() + '/' + file, m_frozen + '/' + file);
        }
        // The save then runs on to its end, so one run yields both a finished root and a cut-off
        // copy.
        co_await SupplyDisk::writeBytes(std::move(bytes), std::move(name));
    }

private:
    QString m_frozen;
};

} // namespace

class SupplyDiskTest : public QObject
{
    Q_OBJECT

private:
    QString m_home;

private slots:
    // Qt Test calls init before each test function and each data row, so no files carry over from
    // one to the next.
    void init() { m_home = TestSupport::useFreshHome(); }

    void readsAbsentAndRefusesAnEmptyFile()
    {
        SupplyDisk disk(m_home + "/data");
        // An absent file is an empty optional and not an error, and merely reading must not create
        // the folder.
        QVERIFY(!TestSupport::wait(disk.read<SupplyConfig>("supply-contracts.json")).has_value());
        QVERIFY(!QDir(m_home + "/data").exists());

        QDir().mkpath(m_home + "/data");
        QFile empty(m_home + "/data/index-series.json");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // Zero bytes are not JSON at all, hence JsonError; the "{}" further down parses but has
        // the wrong shape, hence DataError.
        QVERIFY_THROWS_EXCEPTION(JsonError,
                                 TestSupport::wait(disk.read<QList<SupplyIndex>>("index-series.json")));
        // An object where a list belongs is refused, not read as empty.
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write("{}");
        empty.close();
        QVERIFY_THROWS_EXCEPTION(DataError,
                                 TestSupport::wait(disk.read<QList<SupplyIndex>>("index-series.json")));
    }

    void threeWritesKeepOnePreviousVersion()
    {
        // The root does not exist yet, two folders deep.
        const QString root = m_home + "/a/b";
        SupplyDisk disk(root);
        const QString file = root + "/index-series.json";
        const QString backup = root + "/index-series.backup.json";

        // The values 1, 2 and 3 tell the versions apart. After the second write the backup holds
        // 1; after the third it holds 2, the file holds 3, and 1 is gone.
        TestSupport::wait(disk.write(QList<SupplyIndex>{month("2026-01", 1)}, "index-series.json"));
        const QByteArray first = readAll(file);
        QVERIFY(!QFile::exists(backup));
        TestSupport::wait(disk.write(QList<SupplyIndex>{month("2026-01", 2)}, "index-series.json"));
        const QByteArray second = readAll(file);
        QCOMPARE(readAll(backup), first);
        TestSupport::wait(disk.write(QList<SupplyIndex>{month("2026-01", 3)}, "index-series.json"));
        QCOMPARE(readAll(backup), second);

        const auto back = TestSupport::wait(disk.read<QList<SupplyIndex>>("index-series.json"));
        QCOMPARE(back, (QList<SupplyIndex>{month("2026-01", 3)}));
    }

    void writesPrettySortedAndRepeatable()
    {
        SupplyDisk disk(m_home);
        SupplyConfig config;
        config.nearZero = 12; // an integer is written as one
        TestSupport::wait(disk.write(config, "supply-contracts.json"));
        const QByteArray first = readAll(m_home + "/supply-contracts.json");
        // The leading line break and four spaces pin the indented layout; the position check below
        // pins the key order.
        QVERIFY(first.contains("\n    \"automatic\": true,\n"));
        QVERIFY(first.contains("\"nearZero\": 12,\n"));
        QVERIFY(!first.contains("null"));
        QVERIFY(!first.contains("historyRevision")); // absent optionals are left out
        QVERIFY(first.indexOf("\"automatic\"") < first.indexOf("\"contracts\""));
        // Writing an equal value again must give the same bytes, so the file does not change
        // without a change in content.
        TestSupport::wait(disk.write(config, "supply-contracts.json"));
        QCOMPARE(readAll(m_home + "/supply-contracts.json"), first);
        QCOMPARE(TestSupport::wait(disk.read<SupplyConfig>("supply-contracts.json")), config);
    }

    void refusesANonFiniteNumberBeforeTouchingTheDisk()
    {
        const QString root = m_home + "/fresh";
        SupplyDisk disk(root);
        // NaN has no JSON form. The missing root afterwards shows that encoding comes before the
        // folder is created, so a refused value leaves no trace.
        QVERIFY_THROWS_EXCEPTION(
            DataError, TestSupport::wait(disk.write(QList<SupplyIndex>{month("2026-01", NAN)}, "x.json")));
        QVERIFY(!QDir(root).exists());
    }

    void aFailedPreviousVersionCopyWritesNothingNew()
    {
        SupplyDisk disk(m_home);
        TestSupport::wait(disk.write(QList<SupplyIndex>{month("2026-01", 1)}, "index-series.json"));
        const QByteArray old = readAll(m_home + "/index-series.json");
        // A folder where the copy goes: root is not stopped by permissions.
        QVERIFY(QDir().mkpath(m_home + "/index-series.backup.json"));
        // The previous version is copied before the new one is written. When that copy fails, the
        // write ends in FileError and the file still holds the value 1.
        QVERIFY_THROWS_EXCEPTION(
            FileError,
            TestSupport::wait(disk.write(QList<SupplyIndex>{month("2026-01", 2)}, "index-series.json")));
        QCOMPARE(readAll(m_home + "/index-series.json"), old);
    }

    void aSaveTogetherCutOffIsCompletedAtTheNextStart()
    {
        const QString root = m_home + "/data";
        const QString frozen = m_home + "/killed";
        SupplyDisk plain(root);
        // Gives both files a first version, so the save that is cut off has something to replace
        // and to back up.
        TestSupport::wait(plain.writeTogether({{"a.json", "[1]"}, {"b.json", "[1]"}}));
        FreezingDisk disk(root, frozen);
        TestSupport::wait(disk.writeTogether({{"a.json", "[2]"}, {"b.json", "[2]"}}));
        QCOMPARE(QDir(root).entryList(QDir::Files),
                 (QStringList{"a.backup.json", "a.json", "b.backup.json", "b.json"}));

        // Cut off after the first file: the new one with the old second.
        QCOMPARE(readAll(frozen + "/a.json"), "[2]");
        QCOMPARE(readAll(frozen + "/b.json"), "[1]");
        SupplyDisk next(frozen);
        // The call names only the first file of the pair, yet b.json must come out as [2]: the
        // folder alone holds enough to finish the save, since next is a new object that knows
        // nothing of the earlier one.
        TestSupport::wait(next.finishTogether("a.json"));
        // entryList sorts by name, so the comparison is exact: any extra file left over from the
        // save would fail it.
        QCOMPARE(QDir(frozen).entryList(QDir::Files),
                 (QStringList{"a.backup.json", "a.json", "b.backup.json", "b.json"}));
        for (const QString& folder : {root, frozen}) {
            QCOMPARE(readAll(folder + "/b.json"), "[2]");
            // The first file's previous version stays the one before the save.
            QCOMPARE(readAll(folder + "/a.backup.json"), "[1]");
            QCOMPARE(readAll(folder + "/b.backup.json"), "[1]");
        }
        // Nothing is left to complete.
        TestSupport::wait(next.finishTogether("a.json"));
        // Saving b.json once more would have moved [2] into its backup, so the [1] here shows that
        // the second call wrote nothing.
        QCOMPARE(readAll(frozen + "/b.backup.json"), "[1]");
    }

    void checksAReceivedFeed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("oversized");
        QTest::addColumn<QString>("error"); // empty: accepted

        const QDateTime now(QDate(2026, 11, 2), QTime(8, 0), Qt::UTC);
        // The age is in seconds before now, and a negative age lies in the future: at(-300) is
        // stamped 08:05 against a clock of 08:00.
        const auto at = [&](qint64 age) { return bytesOf(feedObject(stamp(now.addSecs(-age)))); };
        QTest::newRow("fresh") << 200 << at(0) << false << "";
        // A stamp may run ahead by 300 seconds inclusive, while the 48 hours are exclusive: 172799
        // seconds pass and 172800 do not.
        QTest::newRow("300 s ahead") << 200 << at(-300) << false << "";
        QTest::newRow("301 s ahead") << 200 << at(-301) << false << stale;
        QTest::newRow("a second short of 48 h") << 200 << at(172799) << false << "";
        QTest::newRow("48 h") << 200 << at(172800) << false << stale;
        // Read as UTC this would be just two hours old, so it is the missing zone that gets it
        // refused. The next row is the same instant, 06:00 UTC, written with an offset, and
        // passes.
        QTest::newRow("no zone") << 200 << bytesOf(feedObject("2026-11-02T06:00:00")) << false << stale;
        QTest::newRow("offset") << 200 << bytesOf(feedObject("2026-11-02T07:00:00+01:00")) << false << "";
        QTest::newRow("status 204") << 204 << at(0) << false << unreachable;
        // -1 stands for no status at all; the test function turns it into an empty optional.
        QTest::newRow("no HTTP answer") << -1 << at(0) << false << unreachable;
        // The empty body would not parse either. The expected text shows that the cut-off is
        // reported ahead of the content.
        QTest::newRow("cut off while received") << 200 << QByteArray() << true << unreachable;
        QJsonObject upper = feedObject(stamp(now));
        upper["status"] = "OK";
        QTest::newRow("status OK") << 200 << bytesOf(upper) << false << implausible;
        QJsonObject version = feedObject(stamp(now));
        version["version"] = 2;
        QTest::newRow("version 2") << 200 << bytesOf(version) << false << implausible;
        QJsonObject running = feedObject(stamp(now));
        running["indexes"] = SupplyIndexes::toJson({month("2026-11")});
        // The clock stands in November 2026, so that month is not over yet and its index is
        // refused by name.
        QTest::newRow("running month") << 200 << bytesOf(running) << false
                                       << "Ungültiger, laufender oder doppelter BELIX-Monat: 2026-11";
    }
    void checksAReceivedFeed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, oversized);
        QFETCH(QString, error);
        // Has to match the clock in the data function, since the ages in the rows are counted from
        // it.
        const QDateTime now(QDate(2026, 11, 2), QTime(8, 0), Qt::UTC);
        const std::optional<int> code = status < 0 ? std::nullopt : std::optional<int>(status);
        QString got;
        try {
            const CociterFeed feed = SupplyDisk::checkedFeed(code, body, oversized, now);
            // Handed back as decoded: the feed's own order.
            QCOMPARE(feed.indexes.first().month, QString("2026-03"));
        } catch (const AppError& refused) {
            // Acceptance leaves got empty, which is what the accepted rows expect, so one
            // comparison serves both outcomes.
            got = refused.message();
        }
        QCOMPARE(got, error);
    }

    void fetchesFromTheConfiguredPeer()
    {
        LocalHttpPeer peer;
        // The peer has its own certificate, so the client side needs the matching configuration
        // before the first fetch.
        FeedNetwork::shared().setSslConfiguration(peer.clientConfiguration());
        ConnectionSettings settings;
        settings.urls.insert("cociter", peer.url("/cociter.json").toString());
        ConnectionPreferences::install(settings);
        SupplyDisk disk(m_home);
        // Serves the body, fetches once and returns the message of the failure, or an empty string
        // on success.
        const auto failure = [&](const QByteArray& body, int status = 200) {
            peer.serve("/cociter.json", status, body);
            return TestSupport::failure(disk.fetch());
        };

        // fetch takes no clock, so the stamp follows the real time; an age of 60 seconds is well
        // within the limits.
        const QByteArray fresh = bytesOf(feedObject(stamp(QDateTime::currentDateTimeUtc().addSecs(-60))));
        QCOMPARE(failure(fresh), QString());
        QCOMPARE(peer.requests().last().method, QByteArray("GET"));
        // Each side of the size bound, the body padded with white space.
        QCOMPARE(failure(fresh + QByteArray(SupplyDisk::feedSizeLimit - 1 - fresh.size(), ' ')), QString());
        QCOMPARE(failure(fresh + QByteArray(SupplyDisk::feedSizeLimit - fresh.size(), ' ')), unreachable);
        QCOMPARE(failure(fresh, 500), unreachable);
        QJsonObject withoutWarnings = QJsonDocument::fromJson(fresh).object();
        withoutWarnings.remove("warnings");
        QVERIFY(!failure(bytesOf(withoutWarnings)).isEmpty());
        // The peer still serves the body without warnings, so this second fetch checks the type of
        // the error whose text was just seen.
        QVERIFY_THROWS_EXCEPTION(DataError, TestSupport::wait(disk.fetch()));
        QDir().mkpath(m_home);
        QVERIFY(QDir(m_home).entryList(QDir::Files).isEmpty()); // nothing kept on disk

        // A redirect is followed to https, never down to plain http.
        LocalHttpPeer plain(LocalHttpPeer::Options{.tls = false});
        plain.serve("/cociter.json", 200, fresh);
        peer.serve("/cociter.json", {302, {}, {{"Location", plain.url("/cociter.json").toEncoded()}}});
        QVERIFY_THROWS_EXCEPTION(NetworkError, TestSupport::wait(disk.fetch()));
        // No request reached the plain peer, so the redirect was refused before anything was sent
        // there.
        QVERIFY(plain.requests().isEmpty());
        peer.serve("/moved.json", 200, fresh);
        peer.serve("/cociter.json", {302, {}, {{"Location", peer.url("/moved.json").toEncoded()}}});
        QCOMPARE(TestSupport::failure(disk.fetch()), QString());

        // The settings take no plain-http address for the feed.
        ConnectionSettings insecure;
        insecure.urls.insert("cociter", plain.url("/cociter.json").toString());
        QVERIFY_THROWS_EXCEPTION(MeterError, ConnectionPreferences::install(insecure));
        // Other tests in the same process may use these shared settings, so they go back to their
        // defaults.
        ConnectionPreferences::install(ConnectionSettings());
        FeedNetwork::shared().setSslConfiguration(QSslConfiguration::defaultConfiguration());
    }
};

ENLUMO_TEST(SupplyDiskTest)
#include "tst_SupplyDisk.moc"
