#pragma once

#include "FeedNetwork.h"
#include "HomeSnapshot.h"
#include "LiveReading.h"
#include "Source.h"
#include "platform/SerialExecutor.h"

#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// Fetches current power and the home-appliance snapshot, and keeps the last
// good answer of each byte for byte in the data folder's "Aktuell" folder.
// An actor: decoding and file work run one job at a time on its executor,
// while the requests themselves overlap on the network.
class LiveData
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{15000};

    explicit LiveData(FeedNetwork& network = FeedNetwork::shared());
    static LiveData& shared();

    // The fresh reading, after its live cache file was rewritten. Throws
    // DataError, JsonError, NetworkError or FileError; the file is then untouched.
    QCoro::Task<LiveReading> fetch(Source source);
    // cached: the cache file's snapshot, marked offline, without network.
    QCoro::Task<HomeSnapshot> home(bool cached);
    // The live cache file's reading, else the feed cache file's, marked
    // offline; nothing when the chosen file does not read or decode.
    QCoro::Task<std::optional<LiveReading>> load(Source source);

    static QUrl homeURL();

    // Tests shorten the wait for an answer.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Derived anew on every call, so it follows the data folder.
    static QString folder();
    static QString cacheFile(Source source);
    static QString homeCacheFile();

private:
    FeedNetwork& m_network;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    SerialExecutor m_executor;
};
