/*
 * Checks how a backup is judged before a restore and how a queued restore is carried out at the
 * next start. The validation tests wrap single files in an envelope and compare the refusal text,
 * or the bytes that come back, from Recovery::validatedFiles. The restore tests work in a
 * temporary Tree: Recovery::queue leaves a pending file, and Recovery::applyAtLaunch then swaps
 * the data folder for the restored one and keeps the old one beside it. Journal, staging and
 * pending files are placed by hand, or left behind by a killed child process, to show that a start
 * picks up from such states.
 */
#include "../forecast/ForecastFixtures.h"
#include "RecoveryFixture.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "core/MeterError.h"
#include "economics/AnnualCOCITER.h"
#include "economics/HistoricalCOCITER.h"
#include "economics/PVPersonalTariff.h"
#include "economics/SupplierWebsite.h"
#include "feeds/ConnectionSettings.h"
#include "insights/InsightsConfig.h"
#include "planning/PlanningConfig.h"
#include "platform/AppError.h"
#include "recovery/Recovery.h"
#include "sources/collector/CollectorConfiguration.h"
#include "sources/collector/CollectorRecord.h"
#include "sources/shelly/ShellyDevice.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tuya/TuyaArchive.h"
#include "supply/SupplyDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace RecoveryFixture;

namespace {

// Turns a refusal into its message so that a test can compare the exact text. An accepted envelope
// gives an empty string, and an exception that is not an AppError passes through to the test.
QString failure(const QByteArray& bytes)
{
    try {
        Recovery::validatedFiles(bytes);
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// Runs a type's own check and returns the message it throws. The data rows use it to obtain their
// expected text, so a reworded message in the owning type needs no change here. A call that throws
// nothing gives an empty string, which validationRows() treats as having no refusal to compare.
template <typename F> QString thrown(F&& call)
{
    try {
        call();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// Builds the array from plain JSON objects, so it can hold combinations such as two devices with
// one id without passing through a device list type.
QByteArray list(const QList<QJsonObject>& objects)
{
    QJsonArray array;
    for (const QJsonObject& object : objects)
        array.append(object);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The default host is a private address, so a row that is about ids leaves the host alone and a
// row about hosts changes only that.
QJsonObject shelly(const QString& id, const QString& host = QStringLiteral("192.168.1.30"))
{
    ShellyDevice device;
    device.id = id;
    device.host = host;
    device.name = id;
    return device.toJson();
}

// Only id and host vary between rows. The receive time is fixed, so the encoded bytes are the same
// on every run.
TapoMeter tapo(const QString& id, const QString& host)
{
    TapoMeter meter;
    meter.id = id;
    meter.host = host;
    meter.name = id;
    meter.model = QStringLiteral("P110");
    meter.received = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    meter.status = TapoMeter::currentStatus;
    return meter;
}

TuyaMeter tuya(const QString& id)
{
    TuyaMeter meter;
    meter.id = id;
    meter.name = id;
    meter.received = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    meter.status = TuyaMeter::cloudStatus;
    return meter;
}

// A file as its store writes it.
template <typename T> QByteArray stored(const T& value)
{
    return SupplyJson::encode(SupplyJson::toValue(value));
}

// The end day is exclusive: ownerRows_data() has one card ending on the day the next one begins,
// and that pair is accepted.
PVPersonalTariff personalCard(const QString& from, const QString& until)
{
    PVPersonalTariff card;
    card.from = from;
    card.until = until;
    card.source = QStringLiteral("Vertrag 4711");
    card.confirmed = true;
    return card;
}

// Fills in one contract whose card month is cut from its start, the first seven characters being
// year and month. As with the personal cards, a contract may begin on the day the previous one
// ends.
AnnualCOCITER::Contract annualContract(const QString& start, const QString& end)
{
    AnnualCOCITER::Contract contract;
    contract.start = start;
    contract.end = end;
    contract.cardMonth = start.left(7);
    contract.source = supplierWebsite() + QStringLiteral("vertrag.pdf");
    // Has the length and alphabet of a SHA-256 digest in hex, 64 characters, without any document
    // having been hashed.
    contract.sha256 = QString(64, QLatin1Char('a'));
    contract.kind = QStringLiteral("variabel");
    contract.coefficient = 0.1;
    contract.constant = 2;
    return contract;
}

HistoricalCOCITER::Row historicalCard(const QString& month)
{
    HistoricalCOCITER::Row row;
    row.month = month;
    row.source = supplierWebsite() + QStringLiteral("karte.pdf");
    row.sha256 = QString(64, QLatin1Char('a'));
    row.coefficient = 0.1;
    row.constant = 2;
    row.index = 200;
    row.vat = 0.06;
    row.renewableCT = 3;
    // Comes last because the price is worked out from the row itself, so the fields above have to
    // be set by then. A price typed in by hand would have to be kept in step with them.
    row.price = row.calculated();
    return row;
}

// A file that cannot be opened reads as empty bytes. Comparing the result with non-empty content
// therefore also proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from the function it stands in, so this helper has to return void. A failed open
// marks the test as failed but returns only from here, and the calling test goes on. The file is
// closed when the helper ends, so the bytes are there for the next reader.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A parent folder with a data folder "Enlumo" holding one marker file.
struct Tree
{
    // Declared first because parent and root are initialised from it. Only paths are formed here:
    // a test creates the data folder by writing a file into it, which lets startStates() begin
    // without one. The temporary folder goes away with the Tree.
    QTemporaryDir dir;
    QString parent = dir.path();
    QString root = dir.filePath(QStringLiteral("Enlumo"));
    QString file(const QString& name) const { return QDir(parent).filePath(name); }
    // Lists what lies beside the data folder, hidden entries included and sorted by name. Tests
    // compare the whole list, so a leftover journal or staging folder shows up as a difference.
    QStringList names() const
    {
        return QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

// The marker is spliced in as raw JSON, so passing "2" yields {"marker":2}. Tests read it back to
// tell which of several backups a folder came from. The history line lets a test follow the data
// on into the database.
QByteArray restorableBackup(const QByteArray& marker = "1")
{
    return envelope(restorable({{QStringLiteral("solar-forecast.json"), "{\"marker\":" + marker + "}"},
                                {QStringLiteral("Tapo/history-2026-03-01.jsonl"), "[{\"a\":1}]\n"}}));
}

} // namespace

class RecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one damaged or forbidden file and the message it has to cause. Where a type can
    // check itself, the expected text comes from running that check on the same value; rules over
    // a whole device list are written out as literals.
    void validationRows_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");

        ConnectionSettings plain;
        plain.urls.insert(QStringLiteral("house"), QStringLiteral("http://feeds.example/house"));
        QTest::newRow("connections http")
            << QStringLiteral("connections.json") << plain.toJson() << thrown([&] { plain.validated(); });
        CollectorConfiguration collector;
        collector.fingerprint = QStringLiteral("abc");
        QTest::newRow("collector") << QStringLiteral("collector.json")
                                   << QJsonDocument(collector.toJson()).toJson()
                                   << thrown([&] { collector.validate(); });
        QTest::newRow("tapo duplicate")
            << QStringLiteral("Tapo/devices.json")
            << TapoArchive::encode({tapo(QStringLiteral("a"), QStringLiteral("192.168.1.40")),
                                    tapo(QStringLiteral("a"), QStringLiteral("192.168.1.41"))})
            << QStringLiteral("Ungültige Tapo-Geräteliste");
        // A public address, and a host name in the next row, get the same text as a duplicate id.
        // The Tapo message thus names the list as invalid and not the rule that was broken.
        QTest::newRow("tapo public") << QStringLiteral("Tapo/devices.json")
                                     << TapoArchive::encode(
                                            {tapo(QStringLiteral("a"), QStringLiteral("8.8.8.8"))})
                                     << QStringLiteral("Ungültige Tapo-Geräteliste");
        QTest::newRow("tapo host name")
            << QStringLiteral("Tapo/devices.json")
            << TapoArchive::encode({tapo(QStringLiteral("a"), QStringLiteral("plug.local"))})
            << QStringLiteral("Ungültige Tapo-Geräteliste");
        // The space makes the id unacceptable; the duplicate row after it uses two ids that differ
        // from this one in having no space.
        QTest::newRow("tuya id") << QStringLiteral("Tuya/devices.json")
                                 << TuyaArchive::encode({tuya(QStringLiteral("bad id"))})
                                 << QStringLiteral("Ungültige Tuya-Geräteliste");
        QTest::newRow("tuya duplicate")
            << QStringLiteral("Tuya/devices.json")
            << TuyaArchive::encode({tuya(QStringLiteral("a1")), tuya(QStringLiteral("a1"))})
            << QStringLiteral("Ungültige Tuya-Geräteliste");
        // Each device alone is valid; the pair is not.
        QTest::newRow("shelly duplicate") << QStringLiteral("Shelly/devices.backup.json")
                                          << list({shelly(QStringLiteral("s")), shelly(QStringLiteral("s"))})
                                          << QStringLiteral("Doppelte Shelly-Messstellen");
        // The expected text comes from decoding and validating the same device directly. This row
        // uses the main list and the duplicate row the backup list, so the two Shelly paths are
        // both covered.
        QTest::newRow("shelly public")
            << QStringLiteral("Shelly/devices.json")
            << list({shelly(QStringLiteral("s"), QStringLiteral("8.8.8.8"))})
            << thrown([] { ShellyDevice::fromJson(shelly(QStringLiteral("s"), "8.8.8.8")).validate(); });
        // The record's day agrees with the date in the file name, and its own validate() supplies
        // the expected text.
        CollectorRecord record;
        record.source = QStringLiteral("Feed");
        record.device = QStringLiteral("house");
        record.received = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        record.sequence = 0;
        QTest::newRow("collector day")
            << QStringLiteral("Collector/history-2026-03-01.jsonl")
            << HistoryLines::line(QList<CollectorRecord>{record}) << thrown([&] { record.validate(); });
        // The content is valid JSON, an empty array, so the expected message comes from the
        // planning decoder and not from a broken document. The insights row does the same through
        // its backup file name.
        QTest::newRow("planning") << QStringLiteral("planning.json") << QByteArray("[]")
                                  << thrown([] { PlanningConfig::decode("[]"); });
        QTest::newRow("insights") << QStringLiteral("insights.backup.json") << QByteArray("[]")
                                  << thrown([] { InsightsConfig::decode("[]"); });
    }

    // Wraps the row's content in an otherwise restorable envelope, so the file under test is what
    // the refusal is about.
    void validationRows()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // An empty expected text means the owner's check threw nothing for this value, so there is
        // no refusal to compare.
        if (!expected.isEmpty())
            QCOMPARE(failure(envelope(restorable({{path, content}}))), expected);
        // The same bytes where no row checks them pass.
        if (path == QLatin1String("Tapo/devices.json")) {
            // For Tapo the backup copy of the list is not checked: a list with a duplicate id is
            // refused as devices.json but comes back byte for byte as devices.backup.json. Shelly
            // differs, since its duplicate row is refused under the backup name.
            const auto files = Recovery::validatedFiles(
                envelope(restorable({{QStringLiteral("Tapo/devices.backup.json"), content}})));
            QCOMPARE(files.value(QStringLiteral("Tapo/devices.backup.json")), content);
        }
        // The path decides which check applies. The collector line that is refused under Collector
        // is accepted as a Tapo history file.
        if (path == QLatin1String("Collector/history-2026-03-01.jsonl"))
            QVERIFY(
                failure(envelope(restorable({{QStringLiteral("Tapo/history-2026-03-01.jsonl"), content}})))
                    .isEmpty());
    }

    // The files whose owners check them in their own types.
    void ownerRows_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QByteArray>("good");

        // Starts from a valid forecast and raises only the lower bound to 40, which puts the band
        // the wrong way round. The unchanged document serves as the good side.
        FusionForecast band = ForecastFixtures::document();
        band.current.lower95KWh = 40;
        QTest::newRow("fusion forecast") << QStringLiteral("fusion-forecast.json") << stored(band)
                                         << QStringLiteral("Fusion Forecast: vertauschtes Prognoseband.")
                                         << stored(ForecastFixtures::document());

        const QList<PVPersonalTariff> touching{
            personalCard(QStringLiteral("2023-01-01"), QStringLiteral("2023-07-01")),
            personalCard(QStringLiteral("2023-07-01"), QStringLiteral("2024-01-01"))};
        // The second card now begins one day before the first one ends, the smallest overlap that
        // whole days allow.
        QList<PVPersonalTariff> overlapping = touching;
        overlapping[1].from = QStringLiteral("2023-06-30");
        QTest::newRow("personal tariffs")
            << QStringLiteral("pv-personal-tariffs.backup.json") << stored(overlapping)
            << QStringLiteral("Bestätigte persönliche Tarife überschneiden sich.") << stored(touching);

        AnnualCOCITER annual;
        annual.version = 2;
        annual.retrieved = QStringLiteral("2026-07-15");
        annual.contracts = {annualContract(QStringLiteral("2023-06-15"), QStringLiteral("2024-06-15")),
                            annualContract(QStringLiteral("2024-06-15"), QStringLiteral("2025-06-15"))};
        // Again an overlap of a single day, the 14th against an end on the 15th. The card month
        // stays right because the start moves within the same month, so the period is the only
        // thing wrong.
        AnnualCOCITER overlap = annual;
        overlap.contracts[1].start = QStringLiteral("2024-06-14");
        QTest::newRow("annual cociter")
            << QStringLiteral("annual-cociter.json") << stored(overlap)
            << QStringLiteral("Überlappende Vertragszeiträume.") << stored(annual);

        HistoricalCOCITER archive;
        archive.version = 2;
        archive.retrieved = QStringLiteral("2026-07-15");
        archive.rows = {historicalCard(QStringLiteral("2024-03")), historicalCard(QStringLiteral("2024-04"))};
        HistoricalCOCITER unknown = archive;
        // The rows are the same as in the accepted archive, so the version number alone causes the
        // refusal.
        unknown.version = 3;
        QTest::newRow("historical cociter")
            << QStringLiteral("historical-cociter.backup.json") << stored(unknown)
            << QStringLiteral("Historische COCITER-Referenz ungültig.") << stored(archive);
    }

    // Checks both sides of a rule: the bad file is refused with the exact message, and its good
    // twin passes and comes back with unchanged bytes. Without the twin, a row could pass because
    // its fixture was invalid for another reason.
    void ownerRows()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bad);
        QFETCH(QString, expected);
        QFETCH(QByteArray, good);
        QCOMPARE(failure(envelope(restorable({{path, bad}}))), expected);
        const auto files = Recovery::validatedFiles(envelope(restorable({{path, good}})));
        QCOMPARE(files.value(path), good);
    }

    // An empty list is a valid state for a user without such devices, so it must not block a
    // restore.
    void emptyDeviceListsPass()
    {
        const auto files =
            Recovery::validatedFiles(envelope(restorable({{QStringLiteral("Tapo/devices.json"), "[]"},
                                                          {QStringLiteral("Tuya/devices.json"), "[]"},
                                                          {QStringLiteral("Shelly/devices.json"), "[]"},
                                                          {QStringLiteral("Shelly/latest.json"), "[]"},
                                                          {QStringLiteral(".hidden"), "x"}})));
        // Four of the five files given here come back, together with the two meter files that
        // restorable() adds. The hidden file is dropped without failing the envelope. The list is
        // compared in key order, where capitals sort before small letters.
        QCOMPARE(
            files.keys(),
            (QStringList{QStringLiteral("Shelly/devices.json"), QStringLiteral("Shelly/latest.json"),
                         QStringLiteral("Tapo/devices.json"), QStringLiteral("Tuya/devices.json"),
                         QStringLiteral("billing-periods.json"), QStringLiteral("meter-readings.json")}));
        QCOMPARE(files.value(QStringLiteral("meter-readings.json")), meterFile());
    }

    // The envelopes are built without restorable(), which would add both files. Either one missing
    // gives the same message.
    void meterAndBillingRequired()
    {
        const QString message = QStringLiteral(
            "Zählerstände oder Ablesezeiträume fehlen. Keine vollständige Wiederherstellung möglich.");
        QCOMPARE(failure(envelope({{QStringLiteral("meter-readings.json"), meterFile()}})), message);
        QCOMPARE(failure(envelope({{QStringLiteral("billing-periods.json"), meterFile()}})), message);
    }

    // Without a pending file a start returns nothing and leaves a staging folder where it is. A
    // journal on its own is removed, as the second half shows, since there is no restore left for
    // it to describe.
    void normalStartTouchesNothing()
    {
        Tree tree;
        QDir().mkpath(tree.file(Recovery::stagingName));
        QCOMPARE(Recovery::applyAtLaunch(tree.root), std::nullopt);
        QCOMPARE(tree.names(), QStringList{Recovery::stagingName});
        writeFile(tree.file(Recovery::journalName), "{}");
        QCOMPARE(Recovery::applyAtLaunch(tree.root), std::nullopt);
        QCOMPARE(tree.names(), QStringList{Recovery::stagingName});
    }

    // A refused backup must neither touch the data folder nor vanish, so that the next start
    // reports it again.
    void refusedPendingStaysAndIsRetried()
    {
        Tree tree;
        writeFile(tree.root + QStringLiteral("/meter-readings.json"), "old");
        // Lacks the billing periods. It is written straight to the pending path because queue()
        // would refuse it.
        const QByteArray bad = envelope({{QStringLiteral("meter-readings.json"), meterFile()}});
        writeFile(Recovery::pending(tree.root), bad);
        // The second pass proves that the first refusal changed nothing a later start depends on.
        for (int start = 0; start < 2; ++start) {
            QVERIFY_THROWS_EXCEPTION(MeterError, Recovery::applyAtLaunch(tree.root));
            QCOMPARE(readFile(Recovery::pending(tree.root)), bad);
            QCOMPARE(readFile(tree.root + QStringLiteral("/meter-readings.json")), QByteArray("old"));
        }
    }

    void queueValidatesAndReplaces()
    {
        Tree tree;
        // The envelope is checked before anything is written, so a refused one leaves no pending
        // file behind.
        QVERIFY_THROWS_EXCEPTION(MeterError,
                                 Recovery::queue(envelope({{QStringLiteral("x.json"), "1"}}), tree.root));
        QVERIFY(!QFile::exists(Recovery::pending(tree.root)));
        Recovery::queue(restorableBackup("1"), tree.root);
        // Queuing again replaces the earlier backup instead of adding to it; after the start the
        // marker is 2 and not 1.
        Recovery::queue(restorableBackup("2"), tree.root);
        QCOMPARE(Recovery::applyAtLaunch(tree.root), std::optional(Recovery::restoredMessage));
        QCOMPARE(readFile(tree.root + QStringLiteral("/solar-forecast.json")), QByteArray("{\"marker\":2}"));
    }

    // Follows two restores in a row. The data folder is replaced as a whole, not merged, and the
    // folder it replaces is kept under the previous name.
    void restoreReplacesAndKeepsThePrevious()
    {
        Tree tree;
        // The database and the snapshot folder are not part of the backup. They must therefore be
        // missing from the new folder and still be found in the kept one.
        writeFile(tree.root + QStringLiteral("/history.sqlite3"), "db");
        writeFile(tree.root + QStringLiteral("/Sicherungen/1/x.json"), "{}");
        Recovery::queue(restorableBackup(), tree.root);
        QCOMPARE(Recovery::applyAtLaunch(tree.root), std::optional(Recovery::restoredMessage));
        QCOMPARE(tree.names(), (QStringList{QStringLiteral("Enlumo"), Recovery::previousName}));
        QCOMPARE(
            QDir(tree.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            (QStringList{QStringLiteral("Tapo"), QStringLiteral("billing-periods.json"),
                         QStringLiteral("meter-readings.json"), QStringLiteral("solar-forecast.json")}));
        QCOMPARE(readFile(tree.file(Recovery::previousName) + QStringLiteral("/history.sqlite3")),
                 QByteArray("db"));

        // A second restore moves the first one's previous folder aside.
        Recovery::queue(restorableBackup("2"), tree.root);
        QCOMPARE(Recovery::applyAtLaunch(tree.root), std::optional(Recovery::restoredMessage));
        const QStringList names = tree.names();
        // After two restores the original data sits in the folder with the long suffix, marker 1
        // in the previous folder and marker 2 in the data folder. Index 2 relies on the suffixed
        // name sorting last.
        QCOMPARE(names.size(), 3);
        static const QRegularExpression older(QStringLiteral(
            "^Enlumo-before-restore-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY2(older.match(names.at(2)).hasMatch(), qPrintable(names.at(2)));
        QCOMPARE(readFile(tree.file(names.at(2)) + QStringLiteral("/history.sqlite3")), QByteArray("db"));
        QCOMPARE(readFile(tree.file(Recovery::previousName) + QStringLiteral("/solar-forecast.json")),
                 QByteArray("{\"marker\":1}"));

        // The restored day reaches a fresh history database.
        HistoryDatabase database(tree.root);
        database.migrateLegacy();
        QCOMPARE(database.read(QStringLiteral("Tapo/history-2026-03-01.jsonl")), QByteArray("[{\"a\":1}]\n"));
    }

    // Each block lays out by hand what a start may find on disk and has its own Tree, so no block
    // depends on another. What tells the states apart is which of the data folder, previous
    // folder, journal and pending file exist.
    void startStates()
    {
        {
            // No data folder at all.
            Tree tree;
            Recovery::queue(restorableBackup(), tree.root);
            QCOMPARE(Recovery::applyAtLaunch(tree.root), std::optional(Recovery::restoredMessage));
            QVERIFY(QFile::exists(tree.root + QStringLiteral("/meter-readings.json")));
        }
        {
            // Killed between moving the data folder aside and moving the staged one in.
            Tree tree;
            // The previous folder already holds the user's data while the data folder is missing.
            // The restore has to finish without moving that folder aside again, which is why its
            // marker is read under the unchanged name.
            writeFile(tree.file(Recovery::previousName) + QStringLiteral("/marker"), "old");
            writeFile(tree.file(Recovery::journalName), "{}");
            writeFile(Recovery::pending(tree.root), restorableBackup());
            QCOMPARE(Recovery::applyAtLaunch(tree.root), std::optional(Recovery::restoredMessage));
            QVERIFY(QFile::exists(tree.root + QStringLiteral("/meter-readings.json")));
            QCOMPARE(readFile(tree.file(Recovery::previousName) + QStringLiteral("/marker")),
                     QByteArray("old"));
            QVERIFY(!QFile::exists(tree.file(Recovery::journalName)));
        }
        {
            // Killed after the swap, before the pending file was removed: the
            // restore is done, not applied again over the folder it replaced.
            Tree tree;
            // Here both folders exist next to the journal, which counts as a finished swap. The
            // data folder holds only a marker, so applying the backup again would replace it and
            // show up in the checks.
            writeFile(tree.root + QStringLiteral("/marker"), "restored");
            writeFile(tree.file(Recovery::previousName) + QStringLiteral("/marker"), "old");
            writeFile(tree.file(Recovery::journalName), "{}");
            writeFile(Recovery::pending(tree.root), restorableBackup());
            QCOMPARE(Recovery::applyAtLaunch(tree.root), std::optional(Recovery::restoredMessage));
            QCOMPARE(tree.names(), (QStringList{QStringLiteral("Enlumo"), Recovery::previousName}));
            QCOMPARE(readFile(tree.root + QStringLiteral("/marker")), QByteArray("restored"));
            QCOMPARE(readFile(tree.file(Recovery::previousName) + QStringLiteral("/marker")),
                     QByteArray("old"));
        }
        {
            // Killed after the pending file was removed: only the journal goes.
            Tree tree;
            writeFile(tree.root + QStringLiteral("/meter-readings.json"), "new");
            QDir().mkpath(tree.file(Recovery::previousName));
            writeFile(tree.file(Recovery::journalName), "{}");
            // With no pending file the start has nothing to report, so it returns no message and
            // merely clears the journal. The folders stay as they are.
            QCOMPARE(Recovery::applyAtLaunch(tree.root), std::nullopt);
            QCOMPARE(tree.names(), (QStringList{QStringLiteral("Enlumo"), Recovery::previousName}));
        }
    }

    // Starts a separate program on a queued restore, kills it at a random moment and then runs the
    // start in this process. What startStates() lays out by hand is reached here by a real kill.
    void killedAnywhereLeavesADataFolder()
    {
        // The macro holds the path of the child program and is expected from the build. The child
        // gets the data folder as its only argument.
        const QString child = QStringLiteral(RECOVERY_CHILD);
        // The moment of the kill is random, so several rounds are needed to hit different steps. A
        // fresh Tree keeps them apart.
        for (int round = 0; round < 12; ++round) {
            Tree tree;
            writeFile(tree.root + QStringLiteral("/marker"), "old");
            QMap<QString, QByteArray> files;
            // Gives the restore 200 separate files to write, so that a kill can fall between them.
            // The number is padded to three digits, 7 becoming 007, and serves only to make the
            // names distinct.
            for (int i = 0; i < 200; ++i)
                files.insert(QStringLiteral("Tapo/history-2026-01-%1.jsonl").arg(i, 3, 10, QLatin1Char('0')),
                             "[{\"a\":1}]\n");
            writeFile(Recovery::pending(tree.root), envelope(restorable(files)));

            QProcess process;
            process.start(child, {tree.root});
            QVERIFY(process.waitForStarted(30000));
            // Waits between 0 and 59999 microseconds, as the upper bound is exclusive. SIGKILL
            // cannot be caught, so the child gets no chance to tidy up. Nothing may process events
            // between here and the kill: once QProcess has noticed the exit, its process id is 0,
            // and kill() with 0 would hit this program's own process group.
            QThread::usleep(QRandomGenerator::global()->bounded(0, 60000));
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            // The child has to be gone before this process works on the same folders, or two
            // restores would run at once.
            process.waitForFinished(30000);

            // The next start ends with the restore done, whatever the moment was.
            QCOMPARE(Recovery::applyAtLaunch(tree.root), std::optional(Recovery::restoredMessage));
            QVERIFY(QFile::exists(tree.root + QStringLiteral("/meter-readings.json")));
            QVERIFY(!QFile::exists(tree.file(Recovery::journalName)));
            QVERIFY(!QFile::exists(Recovery::pending(tree.root)));
            // The old data survives under one of the kept names.
            bool kept = false;
            // The old marker may lie in the previous folder or in one with a suffix, so every
            // entry is tried. Plain files in the list do no harm, because readFile() gives empty
            // bytes for a path below them.
            for (const QString& name : tree.names())
                kept = kept || readFile(tree.file(name) + QStringLiteral("/marker")) == "old";
            QVERIFY(kept);
        }
    }
};

// Registers the class with the test program. The moc include below is needed because a Q_OBJECT
// class is defined in a source file and not in a header.
ENLUMO_TEST(RecoveryTest)
#include "tst_Recovery.moc"
