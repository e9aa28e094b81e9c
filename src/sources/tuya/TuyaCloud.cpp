/*
 * Reads sockets and energy statistics from the Tuya cloud by signed GETs and turns refusals into
 * German advice. A public call checks its arguments, obtains a token through authenticate, then
 * sends its paths through request, which repeats transient failures around requestOnce; that one
 * signs, sends and unwraps the answer with result. Token, expiry and the credentials they belong
 * to are shared by the calls of one object and change across suspension points, so those calls
 * must not overlap. The unwrapped JSON then goes to TuyaRules or TuyaStatistics, which check its
 * content.
 */
#include "TuyaCloud.h"

#include "TuyaRules.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "platform/ObservedSettings.h"
#include "sources/tapo/TapoError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

const QString transientAdvice =
    QStringLiteral("Vorübergehender Tuya-Serverfehler. Die begrenzten Wiederholungen waren erfolglos. Später "
                   "erneut versuchen; Zugangsdaten nicht ändern.");
const QString permissionAdvice = QStringLiteral(
    "Projekt hat für diesen Aufruf keine Berechtigung. Gerätezuordnung und autorisierte APIs prüfen.");
const QString tokenAdvice =
    QStringLiteral("Zugriffstoken abgelaufen oder ungültig. Verbindung erneut aktualisieren.");

bool isOneOf(const QString& code, std::initializer_list<const char*> codes)
{
    for (const char* candidate : codes) {
        if (code == QLatin1String(candidate))
            return true;
    }
    return false;
}

// The same digits mean different things as HTTP status and as API code, hence the http flag: HTTP
// 403 gives the permission text, while an API code 403 falls through to the general text at the
// end.
QString advice(const QString& code, bool http)
{
    // This condition must stay equal to retryable(), because the text tells the user that the
    // repeats have already failed.
    if (http ? isOneOf(code, {"500", "502", "503", "504"}) : code == QLatin1String("500"))
        return transientAdvice;
    if (code == QLatin1String("28841101"))
        return QStringLiteral("Diese API ist für das Projekt nicht abonniert/freigegeben. Die "
                              "IoT-Core-Verlängerung allein schaltet zusätzliche Statistik-APIs nicht frei.");
    if (code == QLatin1String("28841002"))
        return QStringLiteral("Das Cloud-Testkontingent ist deaktiviert oder abgelaufen. Laufzeit und "
                              "Ressourcenkontingent im Tuya-Portal prüfen.");
    if (isOneOf(code, {"1106", "1114"}) || (http && code == QLatin1String("403")))
        return permissionAdvice;
    if (http ? code == QLatin1String("401") : isOneOf(code, {"1010", "1011", "1012"}))
        return tokenAdvice;
    if (isOneOf(code, {"1001", "1004", "1005", "1007", "1008"}))
        return QStringLiteral(
            "API-Zugang oder Signatur abgewiesen. Access ID, Access Secret und Datenzentrum prüfen.");
    if (code == QLatin1String("429"))
        return QStringLiteral("Zu viele Anfragen. Abfrageintervall verlängern und später erneut versuchen.");
    return QStringLiteral(
        "Tuya hat den Aufruf abgewiesen. Fehlercode und betroffenen Aufruf im Portal prüfen.");
}

// Keeps arbitrary cloud text out of the message: "28841101" passes, while an empty code, "-1" or a
// long text becomes "unbekannt". The range test on the characters also refuses digits of other
// scripts.
QString usableCode(const QString& code)
{
    if (code.isEmpty() || code.size() > 12)
        return QStringLiteral("unbekannt");
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QStringLiteral("unbekannt");
    }
    return code;
}

// The cloud's "code": an integer by its digits (never in exponent form),
// else a text as it stands.
QString codeText(const QJsonValue& code)
{
    if (code.isDouble()) {
        const double value = code.toDouble();
        // Without this branch 28841101 would print as "2.88411e+07" and match none of the known
        // codes. Below 1e15 a double holds whole numbers exactly and the cast cannot overflow.
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
            return QString::number(static_cast<qint64>(value));
        // A fraction such as 1010.5 keeps its point here and therefore ends as "unbekannt" in
        // usableCode.
        return QString::number(value);
    }
    if (code.isString())
        return code.toString();
    // A missing, null or boolean code matches no list, so such a refusal is neither repeated nor
    // taken for an expired token.
    return QStringLiteral("unbekannt");
}

// The client gets the same byte limit that requestOnce tests again on the finished body, and both
// ways of exceeding it end in the same message.
DeviceHttpClient::Options httpOptions(const TuyaCloud::Options& options)
{
    return DeviceHttpClient::Options{.timeoutMs = 40000,
                                     .maxBodyBytes = TuyaCloud::maxAnswerBytes,
                                     .trustedCertificates = options.trustedCertificates,
                                     .idleTimeoutMs = 25000,
                                     .peer = DeviceHttpClient::Peer::cloud};
}

// The result bytes are an object or an array, as requestOnce wrote them.
QJsonDocument parseResult(const QByteArray& bytes)
{
    return Json::parse(bytes);
}

// Announced lifetimes beyond ten years are taken as ten years.
constexpr double longestTokenSeconds = 10.0 * 365 * 24 * 3600;

} // namespace

// The base class is built before m_code exists, so the code is cleaned twice. retryable() and
// tokenExpired() then compare the cleaned code, the one the message shows.
TuyaAPIError::TuyaAPIError(const QString& code, const QString& operation, bool http)
    : AppError(describe(usableCode(code), operation, http)), m_code(usableCode(code)), m_operation(operation),
      m_http(http)
{
}

bool TuyaAPIError::retryable() const
{
    return m_http ? isOneOf(m_code, {"500", "502", "503", "504"}) : m_code == QLatin1String("500");
}

// An HTTP 401 carries the token advice but does not count here, so it causes no renewal in read().
bool TuyaAPIError::tokenExpired() const
{
    return !m_http && isOneOf(m_code, {"1010", "1011", "1012"});
}

// Expects a code that usableCode has already passed. API code 1010 during "Anmeldung" reads "Tuya
// · Anmeldung · API-Code 1010: " followed by the token advice.
QString TuyaAPIError::describe(const QString& code, const QString& operation, bool http)
{
    return QStringLiteral("Tuya · ") + operation + QStringLiteral(" · ") +
           (http ? QStringLiteral("HTTP") : QStringLiteral("API-Code")) + QLatin1Char(' ') + code +
           QStringLiteral(": ") + advice(code, http);
}

TuyaCloud::TuyaCloud() : TuyaCloud(Options{}) {}

// m_clock is declared before m_http, so the clock is moved out of options before httpOptions runs.
// That is harmless as long as httpOptions reads only the certificates.
TuyaCloud::TuyaCloud(Options options) : m_clock(std::move(options.clock)), m_http(httpOptions(options))
{
    // Calling an empty std::function throws, so now() needs a clock in every case.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

QDateTime TuyaCloud::now() const
{
    return m_clock();
}

// Statistics paths carry a query and are therefore searched with contains, whereas the model and
// status paths must end in their word. A plain device path, and whatever else matches nothing,
// falls to the last name.
QString TuyaCloud::operation(const QString& path)
{
    if (path.startsWith(QLatin1String("/v1.0/token")))
        return QStringLiteral("Anmeldung");
    if (path.contains(QLatin1String("/statistics/days")))
        return QStringLiteral("Tagesstatistik");
    if (path.contains(QLatin1String("/statistics/months")))
        return QStringLiteral("Monatsstatistik");
    if (path.endsWith(QLatin1String("/specifications")))
        return QStringLiteral("Gerätemodell");
    if (path.endsWith(QLatin1String("/status")))
        return QStringLiteral("Aktuelle Messwerte");
    return QStringLiteral("Geräteinformationen");
}

QUrl TuyaCloud::endpoint()
{
    // The setting is looked up for each request, so a new address applies from the next one on.
    const QString text = ObservedSettings::shared().value(endpointKey, defaultEndpoint).toString();
    // Strict mode refuses a malformed address instead of repairing it. A query or fragment is
    // refused below because the path is appended as text and would land inside it.
    const QUrl url(text, QUrl::StrictMode);
    // The secret signs every request, so nothing goes out in the clear.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        throw TapoError(QStringLiteral("Die eingestellte Tuya-Adresse ist keine gültige https-Adresse."));
    return url;
}

// One attempt, without any repeat. The parameters are taken by value because a coroutine may
// resume after the caller's originals are gone.
QCoro::Task<QByteArray> TuyaCloud::requestOnce(QString path, TuyaCredentials account, QString token)
{
    // Taken anew for each attempt. The header "t" and the signature must use this same text, or
    // the cloud computes a different signature.
    const QString timestamp = QString::number(now().toMSecsSinceEpoch());
    QString base = endpoint().toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The path goes out exactly as it was signed.
    const QUrl address = QUrl::fromEncoded((base + path).toUtf8(), QUrl::StrictMode);

    QList<std::pair<QByteArray, QByteArray>> headers{
        {"client_id", account.clientID.toUtf8()},
        {"t", timestamp.toUtf8()},
        {"sign_method", "HMAC-SHA256"},
        {"sign", TuyaRules::signature(account.clientID, account.secret, token, timestamp, path).toUtf8()},
        {"lang", "en"}};
    // Only the token request itself comes without a token; its signature then has nothing between
    // client ID and timestamp.
    if (!token.isEmpty())
        headers.append({"access_token", token.toUtf8()});

    DeviceHttpClient::Response response;
    try {
        response = co_await m_http.send("GET", address, headers);
    } catch (const DeviceHttpError& error) {
        // A cut-off answer still tells its status, which decides first.
        if (error.kind() != DeviceHttpError::Kind::tooLarge)
            throw;
        // An oversized 503 thus stays a repeatable refusal, while an oversized 200 ends in the
        // size message and is not repeated.
        if (error.status() != 0 && (error.status() < 200 || error.status() > 299))
            throw TuyaAPIError(QString::number(error.status()), operation(path), true);
        throw TapoError(QStringLiteral("Tuya-Antwort überschreitet die zulässige Größe."));
    }
    // Tested before the range, or a missing status would be reported as HTTP code 0.
    if (response.status <= 0)
        throw TapoError(QStringLiteral("Tuya: keine HTTP-Antwort."));
    if (response.status < 200 || response.status > 299)
        throw TuyaAPIError(QString::number(response.status), operation(path), true);
    if (response.body.size() > maxAnswerBytes)
        throw TapoError(QStringLiteral("Tuya-Antwort überschreitet die zulässige Größe."));

    co_return result(response.body, path);
}

// A 2xx status alone proves nothing, since the cloud reports refusals inside the body. Only the
// inner "result" is written out again, so callers never see the envelope.
QByteArray TuyaCloud::result(const QByteArray& body, const QString& path)
{
    const QJsonDocument document = Json::parse(body);
    if (!document.isObject())
        throw TapoError(QStringLiteral("Ungültige Tuya-Antwort."));
    const QJsonObject answer = document.object();
    if (Json::isTrue(answer.value(QStringLiteral("success")))) {
        const QJsonValue member = answer.value(QStringLiteral("result"));
        if (member.isObject())
            return QJsonDocument(member.toObject()).toJson(QJsonDocument::Compact);
        if (member.isArray())
            return QJsonDocument(member.toArray()).toJson(QJsonDocument::Compact);
        // A bare value such as true or 5 also ends here, because the callers can read only objects
        // and arrays.
        throw TapoError(QStringLiteral("Tuya-Ergebnis fehlt."));
    }
    throw TuyaAPIError(codeText(answer.value(QStringLiteral("code"))), operation(path), false);
}

// Makes at most three attempts, with pauses of 1 s and 3 s. Only TuyaAPIError is caught, so
// transport errors and unreadable answers leave at the first attempt.
QCoro::Task<QByteArray> TuyaCloud::request(QString path, TuyaCredentials account, QString token)
{
    for (int attempt = 0;; ++attempt) {
        // co_await is not allowed inside a catch block, so the error is copied out before the
        // pause.
        std::optional<TuyaAPIError> refused;
        try {
            co_return co_await requestOnce(path, account, token);
        } catch (const TuyaAPIError& error) {
            refused = error;
        }
        // An invalid expiry makes the next authenticate fetch a new token. This also serves the
        // statistics request, which has no renewal of its own.
        if (refused->tokenExpired())
            m_expires = QDateTime();
        if (!refused->retryable() || attempt >= 2)
            throw *refused;
        co_await QCoro::sleepFor(attempt == 0 ? 1s : 3s);
    }
}

// On return m_token belongs to this account and has not passed its expiry. A change of account
// drops the old token before anything is sent, so a failed login cannot leave it in use for the
// new one.
QCoro::Task<> TuyaCloud::authenticate(TuyaCredentials account)
{
    if (!TuyaRules::validID(account.clientID) || account.secret.isEmpty())
        throw TapoError(QStringLiteral("Tuya Access ID und Access Secret fehlen."));
    if (!m_credentials || *m_credentials != account) {
        m_token.clear();
        m_expires = QDateTime();
        m_credentials = account;
    }
    if (!m_token.isEmpty() && m_expires.isValid() && now() <= m_expires)
        co_return;

    const QByteArray bytes = co_await request(QStringLiteral("/v1.0/token?grant_type=1"), account, QString());
    const QJsonDocument document = parseResult(bytes);
    const QJsonObject result = document.object();
    const QJsonValue token = result.value(QStringLiteral("access_token"));
    const QJsonValue expireTime = result.value(QStringLiteral("expire_time"));
    // Written as a negated comparison so that NaN would be refused too. At 60 s or less, nothing
    // would remain after the margin taken off below.
    if (!document.isObject() || !token.isString() || !expireTime.isDouble() || !(expireTime.toDouble() > 60))
        throw TapoError(QStringLiteral("Tuya-Zugriffstoken fehlt oder ist ungültig."));
    m_token = token.toString();
    // The margin renews the token a minute early: 7200 s announced gives 7140 s from the arrival
    // of the answer. The upper bound keeps the conversion to milliseconds within qint64.
    const double lifetime = std::min(expireTime.toDouble() - 60, longestTokenSeconds);
    m_expires = now().addMSecs(static_cast<qint64>(std::llround(lifetime * 1000)));
}

// Needs a token from authenticate and an id that passed validID, since the id goes into the path
// unescaped. If one of the three requests fails, the whole reading is lost; the time is taken
// after the last.
QCoro::Task<TuyaMeter> TuyaCloud::readAuthenticated(QString id, TuyaCredentials account)
{
    const QString base = QStringLiteral("/v1.0/devices/") + id;
    const QByteArray info = co_await request(base, account, m_token);
    const QByteArray deviceModel =
        co_await request(base + QStringLiteral("/specifications"), account, m_token);
    const QByteArray values = co_await request(base + QStringLiteral("/status"), account, m_token);

    const QJsonDocument infoDocument = parseResult(info);
    const QJsonDocument modelDocument = parseResult(deviceModel);
    const QJsonDocument valuesDocument = parseResult(values);
    // result() lets objects and arrays through alike, so the kind each call needs is checked here.
    if (!infoDocument.isObject() || !modelDocument.isObject() || !valuesDocument.isArray() ||
        !Json::isArrayOfObjects(valuesDocument.array()))
        throw TapoError(QStringLiteral("Tuya-Geräteantwort unvollständig."));
    co_return TuyaRules::decode(id, infoDocument.object(), modelDocument.object(), valuesDocument.array(),
                                now());
}

QCoro::Task<TuyaMeter> TuyaCloud::read(QString id, TuyaCredentials account)
{
    if (!TuyaRules::validID(id))
        throw TapoError(QStringLiteral("Ungültige Geräte-ID."));
    // Two passes at most: the first may end in a renewal, and an expired token in the second goes
    // to the caller.
    for (bool renewal = true;; renewal = false) {
        co_await authenticate(account);
        try {
            co_return co_await readAuthenticated(id, account);
        } catch (const TuyaAPIError& error) {
            if (!error.tokenExpired() || !renewal)
                throw;
        }
        // Once: a fresh token and the three reads again.
        m_token.clear();
        m_expires = QDateTime();
    }
}

QCoro::Task<TuyaStatistics> TuyaCloud::statistics(QString id, int year, std::optional<int> month,
                                                  TuyaCredentials account)
{
    // The year range also guarantees four digits, which the period texts and
    // TuyaStatistics::decode rely on.
    if (!TuyaRules::validID(id) || year < 2000 || year > 2100 || (month && (*month < 1 || *month > 12)))
        throw TapoError(QStringLiteral("Ungültiger Statistikzeitraum."));
    // The reading is discarded. It proves that the id is a socket with power measurement and
    // leaves a token that was just accepted.
    co_await read(id, account);

    const QString yearText = QString::number(year);
    QString period = yearText;
    QString kind;
    QString query;
    if (!month) {
        // The word serves twice: as the last path segment and as the member under which
        // TuyaStatistics::decode looks for the values.
        kind = QStringLiteral("months");
        // For 2024 this asks from 202401 to 202412. Tuya signs the query sorted by name and the
        // path is signed as written, so the parameters must stay in alphabetical order.
        query = QStringLiteral("?code=add_ele&end_month=") + yearText + QStringLiteral("12&start_month=") +
                yearText + QStringLiteral("01");
    } else {
        period += QStringLiteral("%1").arg(*month, 2, 10, QLatin1Char('0'));
        kind = QStringLiteral("days");
        const std::optional<QDate> first = Dates::parse(QStringLiteral("%1-%2-01")
                                                            .arg(year, 4, 10, QLatin1Char('0'))
                                                            .arg(*month, 2, 10, QLatin1Char('0')));
        // The cloud wants the real last day: February 2024 has 29 days and gives end_day=20240229.
        const int days = first ? first->daysInMonth() : 0;
        query = QStringLiteral("?code=add_ele&end_day=") + period +
                QStringLiteral("%1").arg(days, 2, 10, QLatin1Char('0')) + QStringLiteral("&start_day=") +
                period + QStringLiteral("01&stat_type=sum");
    }
    const QString path =
        QStringLiteral("/v1.0/devices/") + id + QStringLiteral("/statistics/") + kind + query;
    const QByteArray bytes = co_await request(path, account, m_token);
    co_return TuyaStatistics::decode(bytes, id, period, kind, now());
}
