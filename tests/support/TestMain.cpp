/*
 * Runs the registered test classes inside a temporary home. Static initialisers fill the registry
 * before main starts; main then prepares mounts, sandbox, environment and application in that
 * order, and runs one named class or all of them. The helpers for homes and mounts read state that
 * main sets, so they are meant for use while tests run.
 */
#include "TestEnvironment.h"
#include "TestRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A local static is built on first use, so a registration from any source file finds the map
// ready, whatever order the files are initialised in.
std::map<std::string, TestSupport::TestFactory>& registry()
{
    static std::map<std::string, TestSupport::TestFactory> tests;
    return tests;
}

QTemporaryDir*& sandbox()
{
    static QTemporaryDir* dir = nullptr;
    return dir;
}

int homeCounter = 0;
// True only if the namespace was made and its mounts were set private; with shared propagation, a
// mount could still reach the parent namespace.
bool ownMounts = false;

} // namespace

namespace TestSupport {

bool registerTest(const char* name, TestFactory factory)
{
    // emplace keeps the first factory when a name is registered twice.
    registry().emplace(name, std::move(factory));
    return true;
}

QString sandboxRoot()
{
    return sandbox()->path();
}

QString useFreshHome()
{
    // The counter makes each home new: main takes home-1, a test's first call gets home-2.
    const QString home = sandboxRoot() + QStringLiteral("/home-%1").arg(++homeCounter);
    for (const char* sub : {"", "/.local/share", "/.config", "/.cache"})
        QDir().mkpath(home + QLatin1String(sub));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    return home;
}

bool privateMounts()
{
    return ownMounts;
}

QByteArray fixture(const QString& relativePath)
{
    // The folder macro must be a string literal, as it is joined to the slash at compile time.
    QFile file(QStringLiteral(ENLUMO_TESTS_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Fixture fehlt: %s", qPrintable(file.fileName()));
    return file.readAll();
}

} // namespace TestSupport

int main(int argc, char* argv[])
{
    // Before any thread exists: a namespace made later would hold the
    // calling thread only. Mounts made in it stay inside this process.
    if (::geteuid() == 0)
        ownMounts =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // Before the application object exists, so Qt reads the sandboxed folders.
    sandbox() = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/enlumo-test-XXXXXX"));
    if (!sandbox()->isValid()) {
        std::fprintf(stderr, "cannot create the test sandbox\n");
        return 2;
    }
    TestSupport::useFreshHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Enlumo"));
    QApplication::setApplicationName(QStringLiteral("Enlumo"));

    // argv[1] names a class when it does not look like an option of QTest.
    QStringList args = QApplication::arguments();
    QString only;
    if (args.size() > 1 && !args[1].startsWith(QLatin1Char('-'))) {
        only = args[1];
        // QTest would take a leftover class name for the name of a test function.
        args.removeAt(1);
    }
    if (!only.isEmpty() && !registry().count(only.toStdString())) {
        std::fprintf(stderr, "unknown test class %s\n", qPrintable(only));
        return 2;
    }

    int failures = 0;
    // The map is sorted, so classes run in order of name, not of registration.
    for (const auto& [name, factory] : registry()) {
        if (!only.isEmpty() && only.toStdString() != name)
            continue;
        std::unique_ptr<QObject> test = factory();
        failures += QTest::qExec(test.get(), args);
    }
    delete sandbox();
    // An exit status keeps only eight bits, so 256 failures returned as a count would read as
    // success.
    return failures == 0 ? 0 : 1;
}
