/*
 * Fixes which relative paths BackupFiles accepts, with one table row for each rule, and the
 * contents of its name lists. Two answers are compared for each path: safePath() judges only its
 * form, supported() whether a backup may contain it. A path can be safe and still unsupported, but
 * no unsafe path in the table is supported.
 */
#include "core/BackupFiles.h"
#include "support/TestRegistry.h"

#include <QTest>

class BackupFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<bool>("supported");
        QTest::newRow("meter readings") << "meter-readings.json" << true << true;
        QTest::newRow("feed cache") << "teslaHistory.json" << true << true;
        QTest::newRow("retired feed cache") << "pulsar.json" << true << true;
        // At the top level a .json ending is not enough; the name has to be a known one.
        QTest::newRow("unknown top-level name") << "notes.json" << true << false;
        QTest::newRow("database file") << "history.sqlite3" << true << false;
        QTest::newRow("temporary file") << "meter-readings.json.tmp" << true << false;
        QTest::newRow("local snapshots") << "Sicherungen/x.json" << true << false;
        QTest::newRow("device file") << "Tapo/devices.json" << true << true;
        // Inside this folder any visible .json name is accepted, unlike at the top level.
        QTest::newRow("any json in a folder") << "Tapo/whatever.json" << true << true;
        QTest::newRow("Aktuell") << "Aktuell/house.json" << true << true;
        // A .jsonl file needs both a known folder and the "history-" prefix; the rows below take
        // away one at a time.
        QTest::newRow("day file") << "Collector/history-2026-03-01.jsonl" << true << true;
        QTest::newRow("too deep") << "Tapo/sub/devices.json" << true << false;
        QTest::newRow("hidden in folder") << "Tapo/.hidden.json" << true << false;
        QTest::newRow("day file copy") << "Tapo/history-2026-03-01.json.tmp" << true << false;
        QTest::newRow("unknown folder") << "Other/devices.json" << true << false;
        QTest::newRow("jsonl without prefix") << "Tapo/day-2026-03-01.jsonl" << true << false;
        QTest::newRow("day file at top level") << "history-2026-03-01.jsonl" << true << false;
        // This folder is stricter than the others: "Shelly/config.json" is refused where
        // "Tapo/whatever.json" passes. The part after "history-" need not be a date.
        QTest::newRow("Shelly devices") << "Shelly/devices.json" << true << true;
        QTest::newRow("Shelly backup") << "Shelly/devices.backup.json" << true << true;
        QTest::newRow("Shelly latest") << "Shelly/latest.json" << true << true;
        QTest::newRow("Shelly day file") << "Shelly/history-x.jsonl" << true << true;
        QTest::newRow("Shelly other name") << "Shelly/config.json" << true << false;
        QTest::newRow("bare Shelly") << "Shelly" << true << false;
        // A slash at the start, at the end or doubled leaves an empty path component, which makes
        // the path unsafe.
        QTest::newRow("leading slash") << "/Tapo/devices.json" << false << false;
        QTest::newRow("trailing slash") << "Tapo/devices.json/" << false << false;
        QTest::newRow("doubled slash") << "Tapo//devices.json" << false << false;
        QTest::newRow("Shelly doubled slash") << "Shelly//devices.json" << false << false;
        QTest::newRow("dot") << "Tapo/./devices.json" << false << false;
        QTest::newRow("dot-dot") << "Tapo/../meter-readings.json" << false << false;
        QTest::newRow("colon") << "Tapo/a:b.json" << false << false;
        QTest::newRow("backslash") << "Tapo\\devices.json" << false << false;
        // Joined from pieces because a plain C string would end at the NUL, and the row would test
        // "Tapo/a" instead.
        QTest::newRow("NUL") << QStringLiteral("Tapo/a") + QChar(u'\0') + QStringLiteral(".json") << false
                             << false;
        // A leading dot is harmless to the form; only the components "." and ".." are unsafe.
        QTest::newRow("hidden top level") << ".DS_Store" << true << false;
        QTest::newRow("empty") << "" << false << false;
        // Folder names are compared with their letter case.
        QTest::newRow("other letter case") << "tapo/devices.json" << true << false;
    }
    void paths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QFETCH(bool, supported);
        QCOMPARE(BackupFiles::safePath(path), safe);
        // Asked for unsafe paths too, so supported() must refuse them by itself and not count on
        // an earlier safePath().
        QCOMPARE(BackupFiles::supported(path), supported);
    }

    void fixedSets()
    {
        // A name added to or removed from the list has to be counted here as well. The list has an
        // order, so its ends are checked; the folders are a set without one.
        QCOMPARE(BackupFiles::roots().size(), 37);
        QCOMPARE(BackupFiles::roots().first(), QStringLiteral("collector.json"));
        QCOMPARE(BackupFiles::roots().last(), QStringLiteral("teslaHistory.json"));
        QCOMPARE(BackupFiles::folders(),
                 (QSet<QString>{"Tapo", "Tuya", "Matter", "Aktuell", "Dirigera", "Shelly", "Collector"}));
    }
};

ENLUMO_TEST(BackupFilesTest)
#include "tst_BackupFiles.moc"
