/*
 * Checks the desktop entry that starts the application at login: its text, when it counts as
 * switched on, the quoting of its program and the opening of its folder. Every test gets a fresh
 * home, so the entry starts out missing and no real autostart folder is touched. The tests compare
 * the written file itself as well as the answer of enabled(), which is also tried on entries
 * written by hand.
 */
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/Autostart.h"
#include "platform/Paths.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QString entryText()
{
    return QString::fromUtf8(AtomicFile::read(Autostart::entryPath()));
}

// Returns every match instead of the first, so comparing with a list of one also fails when a key
// appears twice.
QStringList linesStartingWith(const QString& text, const QString& prefix)
{
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

} // namespace

class AutostartTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void entryIsWrittenAndRemoved()
    {
        QCOMPARE(Autostart::entryPath(), Paths::configHome() + QStringLiteral("/autostart/enlumo.desktop"));
        QVERIFY(!Autostart::enabled());

        Autostart::setEnabled(true, QStringLiteral("/home/anna/.local/opt/Enlumo/bin/enlumo"));
        QVERIFY(Autostart::enabled());
        const QString text = entryText();
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QCOMPARE(linesStartingWith(text, QStringLiteral("Exec=")),
                 QStringList{QStringLiteral("Exec=\"/home/anna/.local/opt/Enlumo/bin/enlumo\"")});
        QCOMPARE(linesStartingWith(text, QStringLiteral("Name=")),
                 QStringList{QStringLiteral("Name=Enlumo")});
        QVERIFY(!text.contains(QStringLiteral("Hidden")));
        // The entry is alone in its folder: neither a temporary file nor a backup may stay, since
        // a desktop could take other files there for entries.
        QCOMPARE(QDir(Autostart::folder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"enlumo.desktop"});

        // Writing again replaces the entry with the new program.
        Autostart::setEnabled(true, QStringLiteral("/opt/Enlumo/bin/enlumo"));
        // Exactly one Exec line shows that the old text was replaced and not added to.
        QCOMPARE(linesStartingWith(entryText(), QStringLiteral("Exec=")),
                 QStringList{QStringLiteral("Exec=\"/opt/Enlumo/bin/enlumo\"")});

        // Switching off needs no program, so the path is empty.
        Autostart::setEnabled(false, QString());
        QVERIFY(!QFile::exists(Autostart::entryPath()));
        QVERIFY(!Autostart::enabled());
        Autostart::setEnabled(false, QString()); // already off
    }

    void hiddenEntriesCountAsOff_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=enlumo\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=enlumo\nHidden=true\n") << false;
        // Spaces around the equals sign do not change the meaning, so a search for the exact text
        // Hidden=true would get this row wrong.
        QTest::newRow("hidden with spaces") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
        QTest::newRow("not hidden") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
        // Only the key in the group [Desktop Entry] counts. The one here belongs to an action, so
        // the entry stays on.
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=enlumo\n[Desktop Action x]\nHidden=true\n") << true;
    }
    void hiddenEntriesCountAsOff()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, enabled);
        // Written past setEnabled, as another program would do it; the write also creates the
        // missing folder.
        AtomicFile::write(Autostart::entryPath(), entry);
        QCOMPARE(Autostart::enabled(), enabled);
        // Switching on writes our own entry, which is not hidden.
        Autostart::setEnabled(true, QStringLiteral("/opt/Enlumo/bin/enlumo"));
        QVERIFY(Autostart::enabled());
    }

    void execIsQuotedByTheDesktopEntryRules_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        // Quoted first (a backslash before each " ` $ and \), then every backslash doubled.
        QTest::newRow("plain") << "/opt/Enlumo/bin/enlumo"
                               << "\"/opt/Enlumo/bin/enlumo\"";
        QTest::newRow("space") << "/home/a b/enlumo"
                               << "\"/home/a b/enlumo\"";
        // In two steps: $ becomes \$ by quoting, then the backslash is doubled, which leaves \\$
        // in the file. The string here shows four because C++ escapes each one again.
        QTest::newRow("dollar") << "/x/$y"
                                << "\"/x/\\\\$y\"";
        QTest::newRow("double quote") << "/x/\"y"
                                      << "\"/x/\\\\\"y\"";
        QTest::newRow("backtick") << "/x/`y"
                                  << "\"/x/\\\\`y\"";
        // One backslash becomes two by quoting and four by doubling.
        QTest::newRow("backslash") << "/x\\y"
                                   << "\"/x\\\\\\\\y\"";
        // A single percent sign would begin a field code such as %f in an Exec line, so it is
        // doubled and gets no backslash.
        QTest::newRow("percent") << "/x/100%"
                                 << "\"/x/100%%\"";
        QTest::newRow("umlaut") << "/home/jürgen/enlumo"
                                << "\"/home/jürgen/enlumo\"";
    }
    void execIsQuotedByTheDesktopEntryRules()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(Autostart::execValue(program), exec);
    }

    void aBlockedFolderGivesTheFileError()
    {
        // A plain file in place of the folder stops the write for root as well, which missing
        // permissions would not.
        AtomicFile::write(Autostart::folder(), "not a folder");
        try {
            Autostart::setEnabled(true, QStringLiteral("/opt/Enlumo/bin/enlumo"));
            QFAIL("no error");
        } catch (const FileError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("enlumo.desktop")), qPrintable(error.message()));
        }
        // Asking for the state must answer "off" here rather than throw.
        QVERIFY(!Autostart::enabled());
    }

    void openingTheSettingsOpensTheFolder()
    {
        // A stand-in for xdg-open that notes what it was asked to open.
        const QString home = TestSupport::useFreshHome();
        const QString bin = home + QStringLiteral("/bin");
        const QString noted = home + QStringLiteral("/opened");
        QDir().mkpath(bin);
        // The script prints its first argument without a line break, so the noted text can be
        // compared with the folder as it is.
        AtomicFile::write(bin + QStringLiteral("/xdg-open"),
                          QStringLiteral("#!/bin/sh\nprintf %s \"$1\" > '%1'\n").arg(noted).toUtf8());
        // Must be executable to be found through PATH, and readable because the shell opens it as
        // a script.
        QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // Put in front, so that this xdg-open is found before an installed one.
        qputenv("PATH", bin.toUtf8() + ':' + path);
        const bool started = Autostart::openSettings();
        // Restored before the first check, since a failed check returns and would leave the
        // changed PATH to the tests that follow.
        qputenv("PATH", path);

        QVERIFY(started);
        QVERIFY(QFileInfo(Autostart::folder()).isDir());
        // The shell creates the file empty before printf fills it, so waiting for its existence
        // alone could read it too early.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(noted) && QFileInfo(noted).size() > 0; }, 5000));
        QCOMPARE(QString::fromUtf8(AtomicFile::read(noted)), Autostart::folder());
    }
};

ENLUMO_TEST(AutostartTest)
#include "tst_Autostart.moc"
