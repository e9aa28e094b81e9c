/*
 * Plays a cloud service towards the client under test: the peer hands each incoming request to
 * answer(), which checks its headers and signature, then looks for a scripted reply and otherwise
 * builds one from the registered sockets. The current token is the state that ties requests
 * together: a token request replaces it, and device requests must carry it, so a client has to
 * fetch one first. Tests set up and read the same state from outside, so one mutex guards it.
 * answer() holds that mutex throughout, and the private helpers it calls rely on this and must not
 * lock again.
 */
#include "FakeTuya.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QUrlQuery>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

LocalHttpPeer::Response success(const QJsonValue& result)
{
    // "result" is added separately because it may be an object or, for a socket's status, an
    // array.
    QJsonObject body{{"success", true}, {"t", QDateTime::currentMSecsSinceEpoch()}, {"tid", "fake"}};
    body.insert("result", result);
    return LocalHttpPeer::Response{200, json(body), {{"Content-Type", "application/json"}}};
}

QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()),
         mac, &length);
    // Gives 64 upper-case hex digits. verified() compares them byte for byte, so a lower-case
    // signature does not match.
    return QByteArray(reinterpret_cast<const char*>(mac), static_cast<qsizetype>(length)).toHex().toUpper();
}

QJsonObject schema(const char* code, const char* unit, int scale)
{
    const QJsonObject values{{"unit", unit}, {"min", 0}, {"max", 99999}, {"scale", scale}, {"step", 1}};
    // "values" is JSON text inside a string, not a nested object, so the client has to parse it a
    // second time. With scale 1, a raw reading of 235 means 23.5.
    return QJsonObject{{"code", code}, {"type", "Integer"}, {"values", QString::fromUtf8(json(values))}};
}

} // namespace

FakeTuya::FakeTuya()
{
    // Started before the handler is installed, because answer() reads the clock for every arrival;
    // arrival times therefore count from construction.
    m_clock.start();
    m_peer.setHandler([this](const LocalHttpPeer::Request& request) { return answer(request); });
}

FakeTuya::~FakeTuya() = default;

QString FakeTuya::endpoint() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_peer.port());
}

void FakeTuya::addSocket(const Socket& socket)
{
    QMutexLocker locker(&m_lock);
    // A socket with an id already present replaces the old one, so a test can change readings
    // between requests.
    m_sockets.insert(socket.id, socket);
}

void FakeTuya::setExpireTime(double seconds)
{
    QMutexLocker locker(&m_lock);
    // Affects only tokens announced from now on. The value is merely reported: verified() does not
    // expire a token by age.
    m_expireTime = seconds;
}

void FakeTuya::script(const QString& suffix, LocalHttpPeer::Response response)
{
    QMutexLocker locker(&m_lock);
    m_scripted.append({suffix, std::move(response)});
}

LocalHttpPeer::Response FakeTuya::failure(const QJsonValue& code)
{
    QJsonObject body{{"success", false}, {"msg", "refused"}, {"t", 1}};
    // An undefined code leaves the member out altogether, while a null one is sent as null. The
    // HTTP status is 200 either way, so only the body tells of the refusal.
    if (!code.isUndefined())
        body.insert("code", code);
    return LocalHttpPeer::Response{200, json(body), {}};
}

LocalHttpPeer::Response FakeTuya::status(int status)
{
    return LocalHttpPeer::Response{status, "{\"error\":\"status\"}", {}};
}

LocalHttpPeer::Response FakeTuya::paddedToken(qsizetype size)
{
    const QByteArray head =
        "{\"success\":true,\"result\":{\"access_token\":\"padded-token\",\"expire_time\":7200,"
        "\"pad\":\"";
    const QByteArray tail = "\"}}";
    // The fixed parts take 85 bytes, so `size` must be at least that; 100 gives 15 bytes of
    // padding.
    return LocalHttpPeer::Response{200, head + QByteArray(size - head.size() - tail.size(), 'x') + tail, {}};
}

QStringList FakeTuya::targets() const
{
    QStringList result;
    for (const LocalHttpPeer::Request& request : m_peer.requests())
        result.append(QString::fromUtf8(request.target));
    return result;
}

QStringList FakeTuya::refusals() const
{
    QMutexLocker locker(&m_lock);
    return m_refusals;
}

QList<qint64> FakeTuya::arrivals() const
{
    QMutexLocker locker(&m_lock);
    return m_arrivals;
}

// Counts tokens made by normal() only; a scripted token reply does not raise it.
int FakeTuya::tokensIssued() const
{
    QMutexLocker locker(&m_lock);
    return m_issued;
}

bool FakeTuya::verified(const LocalHttpPeer::Request& request, bool tokenRequest)
{
    // Changes m_refusals under the lock that answer() already holds. Checking stops at the first
    // failure, so a request adds at most one line.
    const auto refuse = [&](const QString& why) {
        m_refusals.append(QString::fromUtf8(request.target) + QStringLiteral(": ") + why);
        return false;
    };
    if (request.method != "GET" || !request.body.isEmpty())
        return refuse(QStringLiteral("not a bare GET"));
    if (request.headers.value("client_id") != clientID.toUtf8())
        return refuse(QStringLiteral("client_id"));
    if (request.headers.value("sign_method") != "HMAC-SHA256" || request.headers.value("lang") != "en")
        return refuse(QStringLiteral("sign_method or lang"));
    const QByteArray t = request.headers.value("t");
    bool number = false;
    const qint64 stamp = t.toLongLong(&number);
    // Thirteen characters means milliseconds; a time in seconds has ten and is refused. The clocks
    // may differ by five minutes either way.
    if (!number || t.size() != 13 || qAbs(stamp - QDateTime::currentMSecsSinceEpoch()) > 300000)
        return refuse(QStringLiteral("t"));
    QByteArray token;
    if (tokenRequest) {
        if (request.headers.contains("access_token"))
            return refuse(QStringLiteral("access_token on the token request"));
    } else {
        token = request.headers.value("access_token");
        // The empty check matters before the first token is issued: m_token is then empty too, and
        // a missing header would otherwise match it.
        if (token.isEmpty() || token != m_token.toUtf8())
            return refuse(QStringLiteral("access_token"));
    }
    const QByteArray emptyBody = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // The token is empty for a token request, so the client id is followed directly by the time.
    // The target is signed as received, query included, so a client must sign its parameters in
    // the order it sends them. The body's part can be constant because a request with a body was
    // refused above.
    const QByteArray toSign = clientID.toUtf8() + token + t + "GET\n" + emptyBody + "\n\n" + request.target;
    if (request.headers.value("sign") != hmac(secret.toUtf8(), toSign))
        return refuse(QStringLiteral("sign"));
    return true;
}

LocalHttpPeer::Response FakeTuya::answer(const LocalHttpPeer::Request& request)
{
    QMutexLocker locker(&m_lock);
    // Recorded before the check, so refused requests have an arrival time too.
    m_arrivals.append(m_clock.elapsed());
    const bool tokenRequest = request.path == "/v1.0/token";
    // Returning here keeps scripted replies for requests that pass the check.
    if (!verified(request, tokenRequest))
        return failure(1004);
    // The first matching entry is used up and the others keep their order. With replies scripted
    // for "status" and then "token", a token request takes the second and leaves the first
    // waiting.
    for (qsizetype i = 0; i < m_scripted.size(); ++i) {
        if (QString::fromUtf8(request.path).endsWith(m_scripted[i].first)) {
            LocalHttpPeer::Response scripted = m_scripted.takeAt(i).second;
            // The padded token must become the current one, or the client's next request with it
            // would be refused. Other scripted token replies leave m_token as it was.
            if (tokenRequest && scripted.status == 200 && scripted.body.contains("padded-token"))
                m_token = QStringLiteral("padded-token");
            return scripted;
        }
    }
    return normal(request);
}

LocalHttpPeer::Response FakeTuya::normal(const LocalHttpPeer::Request& request)
{
    const QString path = QString::fromUtf8(request.path);
    if (path == QLatin1String("/v1.0/token")) {
        if (request.target != "/v1.0/token?grant_type=1")
            return status(400);
        ++m_issued;
        // Overwrites the previous token, which is refused from then on. The first one is
        // "fake-token-1".
        m_token = QStringLiteral("fake-token-%1").arg(m_issued);
        return success(QJsonObject{{"access_token", m_token},
                                   {"expire_time", m_expireTime},
                                   {"refresh_token", "fake-refresh"},
                                   {"uid", "fake-user"}});
    }
    const QString prefix = QStringLiteral("/v1.0/devices/");
    if (!path.startsWith(prefix))
        return status(404);
    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'));
    // An unknown socket is refused in the body with HTTP 200, whereas an unknown path under a
    // known socket ends in a 404 below.
    if (!m_sockets.contains(parts.value(0)))
        return failure(1106);
    const Socket socket = m_sockets.value(parts.value(0));
    // For "abc/statistics/days" the id is "abc" and the rest is "statistics/days".
    const QString rest = parts.mid(1).join(QLatin1Char('/'));
    if (rest.isEmpty())
        return success(QJsonObject{{"id", socket.id},
                                   {"name", socket.name},
                                   {"online", socket.online},
                                   {"product_name", "Smart Plug"},
                                   {"category", socket.category}});
    if (rest == QLatin1String("specifications"))
        return success(
            QJsonObject{{"category", socket.category},
                        {"functions", QJsonArray{}},
                        {"status", QJsonArray{QJsonObject{{"code", "switch_1"}, {"type", "Boolean"}},
                                              schema("cur_current", "mA", 0), schema("cur_power", "W", 1),
                                              schema("cur_voltage", "V", 1)}}});
    if (rest == QLatin1String("status"))
        return success(QJsonArray{QJsonObject{{"code", "switch_1"}, {"value", true}},
                                  QJsonObject{{"code", "cur_current"}, {"value", socket.currentMA}},
                                  QJsonObject{{"code", "cur_power"}, {"value", socket.powerTenthsW}},
                                  QJsonObject{{"code", "cur_voltage"}, {"value", socket.voltageTenthsV}}});
    // The extra one skips the question mark; without a query the remainder is empty.
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.path.size() + 1)));
    if (rest == QLatin1String("statistics/months")) {
        // A start of "202405" gives the keys "202401" to "202403": only the year is taken from the
        // query, and the end of the range is not looked at.
        const QString year = query.queryItemValue("start_month").left(4);
        return success(QJsonObject{
            {"months", QJsonObject{{year + "01", "12.5"}, {year + "02", "10.25"}, {year + "03", "0"}}}});
    }
    if (rest == QLatin1String("statistics/days")) {
        // A start of "20240315" gives the keys "20240301" and "20240302", whatever day was asked
        // for.
        const QString month = query.queryItemValue("start_day").left(6);
        return success(QJsonObject{{"days", QJsonObject{{month + "01", "0.5"}, {month + "02", "1.75"}}}});
    }
    return status(404);
}
