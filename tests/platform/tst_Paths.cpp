/*
 * Checks where data and settings are kept, relative to a fresh home made for each test. The
 * folders follow the XDG variables, with the usual places under the home as fallback, and the
 * settings are read back through new handles.
 */
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

class PathsTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheXdgFolders()
    {
        const QString home = TestSupport::useFreshHome();
        QCOMPARE(Paths::dataDirectory(), home + QStringLiteral("/.local/share/Enlumo"));
        QCOMPARE(Paths::groupContainer(), home + QStringLiteral("/.local/share/be.zq4.Enlumo.group"));
        QCOMPARE(Paths::settingsFile(), home + QStringLiteral("/.config/Enlumo/Enlumo.ini"));
    }

    void fallsBackToHomeWhenUnsetOrRelative()
    {
        const QString home = TestSupport::useFreshHome();
        qunsetenv("XDG_DATA_HOME");
        // The XDG rules accept absolute paths only, so a relative value must be treated like an
        // unset one. Each variable tests one of the two cases.
        qputenv("XDG_CONFIG_HOME", "relative/path");
        QCOMPARE(Paths::dataDirectory(), home + QStringLiteral("/.local/share/Enlumo"));
        QCOMPARE(Paths::settingsFile(), home + QStringLiteral("/.config/Enlumo/Enlumo.ini"));
    }

    void readingThePathCreatesNothing()
    {
        TestSupport::useFreshHome();
        // Asking for the path must not create the folder as a side effect.
        const QString data = Paths::dataDirectory();
        QVERIFY(!QDir(data).exists());
    }

    void settingsLiveInTheIniFile()
    {
        TestSupport::useFreshHome();
        {
            // The handle goes out of scope before the file is checked, so the values must come
            // from disk and not from a pending write.
            auto settings = Settings::open();
            settings->setValue(QStringLiteral("http.port"), 8765);
            settings->setValue(QStringLiteral("charts.lineWidth.v1"), 2.5);
        }
        QVERIFY(QFile::exists(Paths::settingsFile()));
        QCOMPARE(Settings::open()->value(QStringLiteral("http.port")).toInt(), 8765);
        QCOMPARE(Settings::open()->value(QStringLiteral("charts.lineWidth.v1")).toDouble(), 2.5);
    }
};

ENLUMO_TEST(PathsTest)
#include "tst_Paths.moc"
