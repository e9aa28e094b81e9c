#pragma once

#include "TuyaMeter.h"
#include "platform/AppError.h"
#include "platform/DeviceHttpClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// A call the Tuya cloud refused, at HTTP level or with "success" not true.
// Its message names the call and tells the user what to check.
class TuyaAPIError : public AppError
{
public:
    // A code of 1 to 12 decimal digits is kept; any other becomes "unbekannt".
    TuyaAPIError(const QString& code, const QString& operation, bool http = false);

    const QString& code() const { return m_code; }
    const QString& operation() const { return m_operation; }
    bool http() const { return m_http; }
    // A transient server failure worth another attempt.
    bool retryable() const;
    // The cloud no longer accepts the token (API codes 1010 to 1012).
    bool tokenExpired() const;

    static QString describe(const QString& code, const QString& operation, bool http);

private:
    QString m_code;
    QString m_operation;
    bool m_http;
};

// The Tuya OpenAPI of the project's data centre, read with signed HTTPS GETs.
// Holds the access token and the credentials it belongs to, in memory only;
// the credentials come with every call. Lives on the GUI thread; the calls
// of one store run one after another. Shows and logs nothing: every failure
// goes to the caller (TapoError, TuyaAPIError, DeviceHttpError, JsonError).
class TuyaCloud
{
public:
    using Clock = std::function<QDateTime()>;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    // The base address, an https address; the central-Europe data centre
    // unless the setting names another (tests name their own peer).
    static inline const QString endpointKey = QStringLiteral("tuya.endpoint");
    static inline const QString defaultEndpoint = QStringLiteral("https://openapi.tuyaeu.com");
    static constexpr qint64 maxAnswerBytes = 1999999;

    struct Options
    {
        // Extra trust anchors besides the system's (a test's own peer).
        QList<QSslCertificate> trustedCertificates = {};
        Clock clock = {};
    };

    TuyaCloud();
    explicit TuyaCloud(Options options);

    TuyaCloud(const TuyaCloud&) = delete;
    TuyaCloud& operator=(const TuyaCloud&) = delete;

    // Device information, model and status, one after another, as
    // one reading; one token renewal when the cloud calls the token expired.
    QCoro::Task<TuyaMeter> read(QString id, TuyaCredentials account);
    // The "add_ele" energy of a year by month (no month) or of a month by
    // day, after a full read of the socket; the period is checked before
    // anything is sent.
    QCoro::Task<TuyaStatistics> statistics(QString id, int year, std::optional<int> month,
                                           TuyaCredentials account);

    // The envelope of an answer body: "result" (an object or an array) as
    // compact JSON when "success" is true, else the cloud's refusal as a
    // TuyaAPIError of the path's call. Throws TapoError or JsonError for a
    // body that is no such answer.
    static QByteArray result(const QByteArray& body, const QString& path);
    // The German name of the call a path makes.
    static QString operation(const QString& path);
    // The configured base address; TapoError when it is no https address.
    static QUrl endpoint();

private:
    QCoro::Task<QByteArray> request(QString path, TuyaCredentials account, QString token);
    QCoro::Task<QByteArray> requestOnce(QString path, TuyaCredentials account, QString token);
    QCoro::Task<> authenticate(TuyaCredentials account);
    QCoro::Task<TuyaMeter> readAuthenticated(QString id, TuyaCredentials account);
    QDateTime now() const;

    Clock m_clock;
    QString m_token;
    QDateTime m_expires; // invalid: long past
    std::optional<TuyaCredentials> m_credentials;
    DeviceHttpClient m_http;
};
