/*
 * Checks which files beside the settings file survive Settings::open. Each test stores a value,
 * places lock or copy files next to the settings, opens them again, and compares both the value
 * and the directory listing.
 */
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTest>

namespace {

void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QStringList filesBeside(const QString& path)
{
    return QFileInfo(path).absoluteDir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// What a writer of the settings killed midway leaves goes at the next open;
// what a live writer holds stays.
class SettingsLeftoversTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so no row sees the files of another.
    void init() { TestSupport::useFreshHome(); }

    void aKilledWritersFilesGoAtTheNextOpen_data()
    {
        QTest::addColumn<QStringList>("left");
        QTest::newRow("its lock, empty, and its copy") << QStringList{".lock", ".Ab3dE9"};
        QTest::newRow("its copy alone") << QStringList{".Ab3dE9"};
        QTest::newRow("the lock of a dead lock's removal") << QStringList{".lock.rmlock"};
    }
    void aKilledWritersFilesGoAtTheNextOpen()
    {
        QFETCH(QStringList, left);
        const QString path = Paths::settingsFile();
        // The value is stored first, so the later open must keep existing settings while it clears
        // the rest.
        Settings::open()->setValue("kept", 1);
        for (const QString& suffix : left)
            touch(path + suffix);
        QCOMPARE(Settings::open()->value("kept").toInt(), 1);
        QCOMPARE(filesBeside(path), QStringList{"Enlumo.ini"});
    }

    void aLiveWritersLockAndCopyStay()
    {
        const QString path = Paths::settingsFile();
        Settings::open()->setValue("kept", 1);
        QLockFile writer(path + ".lock");
        // A timeout of 0 makes the attempt return at once. The lock stays held until writer leaves
        // scope, which covers the second open and the listing.
        QVERIFY(writer.tryLock(0));
        touch(path + ".Ab3dE9");
        QCOMPARE(Settings::open()->value("kept").toInt(), 1);
        QCOMPARE(filesBeside(path), (QStringList{"Enlumo.ini", "Enlumo.ini.Ab3dE9", "Enlumo.ini.lock"}));
    }
};

ENLUMO_TEST(SettingsLeftoversTest)
#include "tst_SettingsLeftovers.moc"
