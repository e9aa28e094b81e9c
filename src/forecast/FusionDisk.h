#pragma once

#include "FusionForecast.h"
#include "platform/SerialExecutor.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class SupplyDisk;

// The forecast's file and network service: the fetch from the "fusion"
// address and the cache "fusion-forecast.json" with its previous version.
// Every document it hands out is validated. Called and awaited from the GUI
// thread; decoding runs on its own thread.
class FusionDisk
{
public:
    static inline const QString cacheFile = QStringLiteral("fusion-forecast.json");
    // Answers of this size or more are refused.
    static constexpr qint64 sizeLimit = 5000000;

    explicit FusionDisk(const QString& root);
    ~FusionDisk();

    FusionDisk(const FusionDisk&) = delete;
    FusionDisk& operator=(const FusionDisk&) = delete;

    // The configured "fusion" address, read anew for every fetch.
    static QUrl endpoint();

    // Absent without a file; throws on a read, decoding or validation failure.
    QCoro::Task<std::optional<FusionForecast>> cached();
    // One GET; throws NetworkError, MeterError, JsonError or DataError. Writes nothing.
    QCoro::Task<FusionForecast> fetch();
    // Keeps the previous bytes as "fusion-forecast.backup.json", then replaces the file.
    QCoro::Task<void> save(FusionForecast document);

    // The checks of a received answer: `status` absent when it was no HTTP
    // answer, `oversized` when it reached the limit while it arrived.
    static FusionForecast checkedAnswer(std::optional<int> status, const QByteArray& body, bool oversized);

private:
    std::unique_ptr<SupplyDisk> m_disk;
    SerialExecutor m_executor;
};
