// From the process start to its main window being mapped on the X display,
// for Enlumo and for a bare window with one chart, in turns; then the idle
// resident memory of both. Run it through bench/startup/run, which starts a
// display of its own. Prints its figures; asserts nothing.
//
//   bench_startup <enlumo> <bare window> [runs] [data folder to copy]

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {

struct Run
{
    double mapped = -1; // ms
    double rss = -1;    // MB, after the program has been idle a while
};

double residentMegabytes(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The first window of at least 400 px wide mapped below the root after the start.
Run measure(xcb_connection_t* x, const char* program, const QString& home)
{
    Run run;
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    while (xcb_generic_event_t* stale = xcb_poll_for_event(x))
        std::free(stale);
    char* arguments[] = {const_cast<char*>(program), nullptr};
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0)
        return run;
    while (clock.elapsed() < 20000) {
        xcb_generic_event_t* event = xcb_wait_for_event(x);
        if (!event)
            break;
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
        std::free(event);
        if (!mapped)
            continue;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
        const bool large = geometry && geometry->width >= 400;
        std::free(geometry);
        if (large) {
            run.mapped = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // Idle: the start-up's background work has ended.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    run.rss = residentMegabytes(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <enlumo> <bare window> [runs] [data folder to copy]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 6;
    const QString data = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X display (DISPLAY=%s)\n", qgetenv("DISPLAY").constData());
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    std::vector<double> own, bare, ownRss, bareRss;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        if (!data.isEmpty()) {
            QDir().mkpath(home.path() + "/data/Enlumo");
            std::system(qPrintable(QStringLiteral("cp -a '%1/.' '%2/data/Enlumo/'").arg(data, home.path())));
        }
        const Run enlumo = measure(x, argv[1], home.path());
        QTemporaryDir bareHome;
        const Run window = measure(x, argv[2], bareHome.path());
        std::printf("run %d: Enlumo %.1f ms, %.1f MB; bare window %.1f ms, %.1f MB\n", i + 1, enlumo.mapped,
                    enlumo.rss, window.mapped, window.rss);
        std::fflush(stdout);
        own.push_back(enlumo.mapped);
        bare.push_back(window.mapped);
        ownRss.push_back(enlumo.rss);
        bareRss.push_back(window.rss);
    }
    std::printf("start to mapped window, median of %d: Enlumo %.1f ms, bare window %.1f ms, ratio %.2f\n", runs,
                median(own), median(bare), median(own) / median(bare));
    std::printf("idle resident memory, median: Enlumo %.1f MB, bare window %.1f MB, ratio %.2f\n",
                median(ownRss), median(bareRss), median(ownRss) / median(bareRss));
    xcb_disconnect(x);
    return 0;
}
