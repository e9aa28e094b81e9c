/*
 * Fetches, caches and checks the forecast document. fetch() takes the address from endpoint(),
 * downloads through the shared FeedNetwork and hands the answer to checkedAnswer(), while cached()
 * reads the file through SupplyDisk and applies the same validated() rules. A broken rule leaves
 * either path as an exception. save() checks nothing itself and relies on its caller for a valid
 * document.
 */
#include "FusionDisk.h"

#include "core/MeterError.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "supply/SupplyDisk.h"

FusionDisk::FusionDisk(const QString& root) : m_disk(std::make_unique<SupplyDisk>(root)) {}

FusionDisk::~FusionDisk() = default;

QUrl FusionDisk::endpoint()
{
    return ConnectionPreferences::url(QStringLiteral("fusion"),
                                      ConnectionSettings::defaults().value(QStringLiteral("fusion")));
}

QCoro::Task<std::optional<FusionForecast>> FusionDisk::cached()
{
    std::optional<FusionForecast> document = co_await m_disk->read<FusionForecast>(cacheFile);
    if (!document)
        co_return std::nullopt;
    co_return co_await m_executor.run([document = std::move(*document)] {
        document.validated();
        return document;
    });
}

QCoro::Task<FusionForecast> FusionDisk::fetch()
{
    const FeedNetwork::Answer answer =
        co_await FeedNetwork::shared().get(endpoint(), FeedNetwork::defaultTimeout, sizeLimit);
    co_return co_await m_executor.run(
        [answer] { return checkedAnswer(answer.status, answer.body, answer.oversized); });
}

QCoro::Task<void> FusionDisk::save(FusionForecast document)
{
    co_await m_disk->write(std::move(document), cacheFile);
}

FusionForecast FusionDisk::checkedAnswer(std::optional<int> status, const QByteArray& body, bool oversized)
{
    // An absent status also differs from 200, so an answer without one fails here before its body
    // is decoded. A body of exactly 5000000 bytes is refused.
    if (status != 200 || oversized || body.size() >= sizeLimit)
        throw MeterError::invalid(QStringLiteral("Fusion Forecast ist derzeit nicht erreichbar."));
    FusionForecast document = FusionForecast::decode(body);
    document.validated();
    return document;
}
