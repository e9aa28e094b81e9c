#pragma once

#include "AppError.h"
#include "CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// Why a device exchange failed; each source words its own message from it.
class DeviceHttpError : public AppError
{
public:
    enum class Kind
    {
        timeout,
        tooLarge,
        certificate,
        connection
    };
    DeviceHttpError(Kind kind, QString message, int status = 0,
                    QNetworkReply::NetworkError networkError = QNetworkReply::NoError)
        : AppError(std::move(message)), m_kind(kind), m_status(status), m_networkError(networkError)
    {
    }
    Kind kind() const { return m_kind; }
    // The answer's HTTP status when one had arrived (an answer refused as too
    // large), else 0.
    int status() const { return m_status; }
    // Qt's own reason for a failed exchange.
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    // The failure as the conventional URL-loading error code: offline -1009,
    // connection lost -1005, refused -1004, name not found -1006, time-out
    // -1001; a refused certificate -1202, other TLS failures -1200, an answer
    // too large -1103, anything else -1.
    int code() const;

private:
    Kind m_kind;
    int m_status;
    QNetworkReply::NetworkError m_networkError;
};

// The HTTP client of every local device and the collector: its own network
// manager (no cookies, no cache, no stored credentials), redirects never
// followed, a time-out for the whole exchange, answers capped while they are
// read, and optionally a pinned certificate checked before the request is
// sent. One instance serves one device session and must outlive the calls
// it runs.
class DeviceHttpClient
{
public:
    // What the other end is, as the failure sentences name it.
    enum class Peer
    {
        device,
        hub,
        cloud,
        server
    };

    struct Options
    {
        int timeoutMs = 10000;             // whole exchange
        qint64 maxBodyBytes = 1024 * 1024; // answers beyond this are cut off and refused
        // Lowercase hex SHA-256 of the peer certificate's DER form; when set,
        // only that certificate is accepted, whoever signed it.
        std::optional<QByteArray> pinnedSha256 = std::nullopt;
        // Extra trust anchors besides the system's (tests use this for their peer).
        QList<QSslCertificate> trustedCertificates = {};
        // Longest wait for the next data of the exchange; 0 leaves only the
        // whole-exchange bound.
        int idleTimeoutMs = 0;
        // Straight to the device, past any proxy the application or the
        // desktop names: a pinned device must meet the client itself.
        bool noProxy = false;
        Peer peer = Peer::device;
    };

    struct Response
    {
        int status = 0;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers; // names as sent
        QUrl url;

        // Case-insensitive; empty when absent.
        QByteArray header(const QByteArray& name) const;
    };

    explicit DeviceHttpClient(Options options);
    DeviceHttpClient();
    ~DeviceHttpClient();

    DeviceHttpClient(const DeviceHttpClient&) = delete;
    DeviceHttpClient& operator=(const DeviceHttpClient&) = delete;

    // Any status is returned as a response (3xx included, never followed);
    // transport failures throw DeviceHttpError. A cancelled token aborts the
    // exchange within a tenth of a second and throws CancelledError.
    QCoro::Task<Response> send(QByteArray verb, QUrl url,
                               QList<std::pair<QByteArray, QByteArray>> headers = {}, QByteArray body = {},
                               std::optional<CancelToken> cancel = std::nullopt);
    QCoro::Task<Response> get(QUrl url, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        return send("GET", std::move(url), std::move(headers));
    }

    struct Download
    {
        int status = 0;
        qint64 bytes = 0;
        QUrl url; // the final address after redirects
    };
    // GET into a file, written as it arrives and never held in memory;
    // redirects are followed, to HTTPS only. Transfer failures throw
    // DeviceHttpError; a cancelled token throws CancelledError.
    QCoro::Task<Download> download(QUrl url, QString path, std::optional<CancelToken> cancel = std::nullopt);

    const Options& options() const { return m_options; }

private:
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
