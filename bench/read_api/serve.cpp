// Serves a snapshot through the read API for a load test, on 127.0.0.1 only.
//
//   bench_read_api_serve --snapshot FILE --token-file FILE --bytes-out FILE
//                        [--port N] [--seconds N]
//
// The snapshot is decoded and encoded again, so what is served is exactly
// what the application would publish; those bytes also go to --bytes-out for
// the comparison server. Prints "ready <port>" once listening and ends by
// itself after --seconds (default 300). The token is read from a file so it
// appears on no command line and is printed nowhere.

#include "platform/AtomicFile.h"
#include "services/PowerHTTPServer.h"
#include "services/snapshot/PowerSnapshot.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

QString argument(const QStringList& arguments, const QString& name, const QString& fallback = {})
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "bench_read_api_serve: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString snapshotFile = argument(arguments, QStringLiteral("--snapshot"));
    const QString tokenFile = argument(arguments, QStringLiteral("--token-file"));
    const QString bytesOut = argument(arguments, QStringLiteral("--bytes-out"));
    const int port = argument(arguments, QStringLiteral("--port"), QStringLiteral("0")).toInt();
    const int seconds = argument(arguments, QStringLiteral("--seconds"), QStringLiteral("300")).toInt();
    if (snapshotFile.isEmpty() || tokenFile.isEmpty() || bytesOut.isEmpty() || port < 0 || port > 65535 ||
        seconds <= 0)
        return fail(QStringLiteral("usage: --snapshot FILE --token-file FILE --bytes-out FILE [--port N] "
                                   "[--seconds N]"));

    QByteArray bytes;
    QString token;
    try {
        bytes = PowerSnapshot::fromJson(AtomicFile::read(snapshotFile)).toJson();
        token = QString::fromUtf8(AtomicFile::read(tokenFile)).trimmed();
        AtomicFile::write(bytesOut, bytes);
    } catch (const std::exception& error) {
        return fail(QString::fromUtf8(error.what()));
    }
    if (token.isEmpty())
        return fail(QStringLiteral("the token file is empty"));

    PowerHTTPServer server;
    server.publish(bytes);
    server.start(
        quint16(port), false, token,
        [](quint16 bound) {
            std::printf("ready %u\n", unsigned(bound));
            std::fflush(stdout);
        },
        [](const QString& status) {
            if (status.startsWith(QStringLiteral("HTTP konnte nicht starten")) ||
                status.startsWith(QStringLiteral("HTTP: "))) {
                std::fprintf(stderr, "bench_read_api_serve: %s\n", qPrintable(status));
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
            }
        });
    QTimer::singleShot(std::chrono::seconds(seconds), &app, &QCoreApplication::quit);
    return app.exec();
}
