#pragma once

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "services/snapshot/PowerSnapshot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QWidget>

// Snapshot files in the test's own shared container, as the application
// writes them.
namespace SnapshotFiles {

inline QString container()
{
    QDir().mkpath(Paths::groupContainer());
    return Paths::groupContainer();
}

inline void writeBytes(const QByteArray& bytes)
{
    container();
    AtomicFile::write(PowerSnapshot::filePath(), bytes);
}

inline void write(const PowerSnapshot& snapshot)
{
    writeBytes(snapshot.toJson());
}

inline void remove()
{
    QFile::remove(PowerSnapshot::filePath());
}

inline QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// A whole snapshot generated at `generated`, PV measured 2 min earlier.
inline PowerSnapshot full(const QDateTime& generated)
{
    PowerSnapshot snapshot;
    snapshot.generated = generated;
    snapshot.day = QStringLiteral("2025-03-14");
    snapshot.pvWatts = 2500;
    snapshot.pvMeasured = generated.addSecs(-120);
    snapshot.todayKWh = 12.34;
    snapshot.todayComplete = false;
    snapshot.bufferKWh = 1234.56;
    snapshot.meterDay = QStringLiteral("2025-03-10");
    snapshot.sources = {
        PowerSource{QStringLiteral("house"), QStringLiteral("PV Haus"), -3200, generated, true}};
    return snapshot;
}

inline void savePng(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name);
}

} // namespace SnapshotFiles
