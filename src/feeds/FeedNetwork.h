#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// The one network session of the feeds. Nothing is cached locally, so every
// request asks the feed host. Lives on, and is used from, the GUI thread;
// waiting for an answer never blocks it.
class FeedNetwork
{
public:
    struct Answer
    {
        std::optional<int> status; // absent when the answer was not an HTTP answer
        QByteArray body;
        QUrl url;               // the final address, after any redirects followed
        bool oversized = false; // the body passed the cap and was cut off (body then empty)
    };

    static constexpr std::chrono::milliseconds defaultTimeout{25000};

    FeedNetwork();
    // The session of the whole application.
    static FeedNetwork& shared();

    // A GET that waits at most timeout() (or the given time) for the whole
    // answer. An answer with any status is returned; no answer at all throws
    // NetworkError.
    // With maxBytes, an answer whose body grows past it is cut off while it
    // arrives and comes back marked oversized. Redirects are followed only
    // to addresses as safe as the first (https stays https).
    QCoro::Task<Answer> get(QUrl url, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                            std::optional<qint64> maxBytes = std::nullopt);

    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Trust used instead of the system's (tests trust their local peer so).
    // Also drops idle connections: a cached connection keeps the trust it
    // was opened with, even towards a new server on the same address.
    void setSslConfiguration(const QSslConfiguration& configuration);

private:
    QNetworkAccessManager m_manager;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    std::optional<QSslConfiguration> m_ssl;
};
