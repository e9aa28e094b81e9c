// Hashes a file of a few hundred MB through FileDigest::sha256 (1 MiB reads)
// and, in the same run, the same bytes in memory with one QCryptographicHash
// call; prints both times and their ratio (aim: at most 1.2).
//   bench_file_digest [megabytes, default 300]
#include "platform/FileDigest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    QByteArray bytes(megabytes * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);

    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/archive.tar.xz");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();

    // Best of three each, so a busy machine disturbs the figures less.
    qint64 fileBest = -1;
    qint64 memoryBest = -1;
    QByteArray fromFile;
    QByteArray fromMemory;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        fromFile = FileDigest::sha256(path);
        const qint64 fileTime = clock.nsecsElapsed();
        clock.restart();
        fromMemory = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        const qint64 memoryTime = clock.nsecsElapsed();
        fileBest = fileBest < 0 ? fileTime : std::min(fileBest, fileTime);
        memoryBest = memoryBest < 0 ? memoryTime : std::min(memoryBest, memoryTime);
    }
    if (fromFile != fromMemory)
        return 2;
    std::printf("sha256 of %lld MiB: file %.1f ms, memory %.1f ms, ratio %.2f\n",
                static_cast<long long>(megabytes), fileBest / 1e6, memoryBest / 1e6,
                static_cast<double>(fileBest) / static_cast<double>(memoryBest));
    return 0;
}
