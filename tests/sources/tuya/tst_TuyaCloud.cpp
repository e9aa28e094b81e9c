/*
 * These tests run a real TuyaCloud over HTTPS against FakeTuya, a local peer that answers normally
 * unless a test scripts other answers for part of a target. A read fetches a token if none is
 * usable, then the device, its specifications and its status; the tests compare the recorded
 * targets to prove which calls were made, repeated or left out. Errors are checked by type and
 * full message. The peer's address goes through the shared settings, so init() must start the peer
 * and store its endpoint before a client sends anything.
 */
#include "core/JsonError.h"
#include "platform/ObservedSettings.h"
#include "sources/tapo/TapoError.h"
#include "sources/tuya/TuyaCloud.h"
#include "support/Await.h"
#include "support/FakeTuya.h"
#include "support/TestRegistry.h"

#include <QJsonValue>
#include <QTest>
#include <memory>

// Lets a scripted response be a column in a test data table, which stores its values as QVariant.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(LocalHttpPeer::Response)

namespace {

using TestSupport::wait;

const QString socketID = QStringLiteral("bf1234567890abcdefghij");
const QString tokenTarget = QStringLiteral("/v1.0/token?grant_type=1");
// The tests compare whole sentences, so rewording an advice in the client means changing it here
// too.
const QString transientAdvice =
    QStringLiteral("Vorübergehender Tuya-Serverfehler. Die begrenzten Wiederholungen waren erfolglos. Später "
                   "erneut versuchen; Zugangsdaten nicht ändern.");
const QString rejectedAdvice =
    QStringLiteral("Tuya hat den Aufruf abgewiesen. Fehlercode und betroffenen Aufruf im Portal prüfen.");

// These are the credentials the peer signs with, so requests made with them pass its signature
// check.
TuyaCredentials account()
{
    return TuyaCredentials{FakeTuya::clientID, FakeTuya::secret};
}

// The device calls of one read, in the order they are sent. Tests cut this list: mid(0, 2) is a
// read that stopped at the specifications, mid(2) is the status call alone.
QStringList readTargets(const QString& id = socketID)
{
    const QString base = QStringLiteral("/v1.0/devices/") + id;
    return {base, base + QStringLiteral("/specifications"), base + QStringLiteral("/status")};
}

// The message of the error the task ends with, checking its type.
template <typename Error, typename T> QString failure(QCoro::Task<T> task)
{
    // The expected type is caught first, because std::exception would also match it. The two
    // fallback texts differ from every message the tests expect, so a wrong type or a missing
    // error shows up in the comparison.
    try {
        wait(std::move(task));
    } catch (const Error& error) {
        return error.message();
    } catch (const std::exception& other) {
        return QStringLiteral("other error: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("no error");
}

} // namespace

// The signed cloud client against the test's own HTTPS Tuya peer, which
// checks every signature with its own HMAC.
class TuyaCloudTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeTuya> m_fake;
    std::unique_ptr<TuyaCloud> m_cloud;
    qint64 m_clockOffsetMs = 0;

private slots:
    void init()
    {
        m_fake = std::make_unique<FakeTuya>();
        // The readings are raw integers: 12345 is read as 1234.5 W, 2301 as 230.1 V and 1500 as
        // 1.5 A.
        m_fake->addSocket(
            FakeTuya::Socket{socketID, QStringLiteral("Waschmaschine"), true, 12345, 2301, 1500});
        ObservedSettings::shared().setValue(TuyaCloud::endpointKey, m_fake->endpoint());
        m_clockOffsetMs = 0;
        // The peer uses its own certificate, so the client must be given it to accept the
        // connection. The clock is the real time plus an offset that is looked up on each call,
        // which lets a test move time forward under a running client.
        m_cloud = std::make_unique<TuyaCloud>(
            TuyaCloud::Options{.trustedCertificates = {m_fake->identity().certificate}, .clock = [this] {
                                   return QDateTime::currentDateTimeUtc().addMSecs(m_clockOffsetMs);
                               }});
    }
    void cleanup()
    {
        // The client goes first, so that it never outlives the peer it talks to.
        m_cloud.reset();
        m_fake.reset();
    }

    void readSignsEveryRequest()
    {
        const TuyaMeter meter = wait(m_cloud->read(socketID, account()));
        QCOMPARE(m_fake->refusals(), QStringList());
        QCOMPARE(m_fake->targets(), QStringList{tokenTarget} + readTargets());
        const QList<LocalHttpPeer::Request> requests = m_fake->requests();
        // The token request cannot carry a token yet; the requests after it must all carry the one
        // just issued.
        QVERIFY(!requests[0].headers.contains("access_token"));
        for (qsizetype i = 1; i < requests.size(); ++i)
            QCOMPARE(requests[i].headers.value("access_token"), QByteArray("fake-token-1"));
        QCOMPARE(meter.id, socketID);
        QCOMPARE(meter.name, QStringLiteral("Waschmaschine"));
        QCOMPARE(meter.watts, 1234.5);
        QCOMPARE(meter.volts, 230.1);
        QCOMPARE(meter.amps, 1.5);
        QVERIFY(meter.online);
        QCOMPARE(meter.status, TuyaMeter::cloudStatus);
    }

    void tokenIsReusedAndDroppedWithNewCredentials()
    {
        wait(m_cloud->read(socketID, account()));
        wait(m_cloud->read(socketID, account()));
        // Two reads make seven requests: one for the token and twice three for the device.
        QCOMPARE(m_fake->tokensIssued(), 1);
        QCOMPARE(m_fake->targets(), QStringList{tokenTarget} + readTargets() + readTargets());

        // The old token has not expired, yet another secret asks for a new one.
        m_fake->clearRequests();
        // The token belongs to the credentials it was fetched with. The request with the wrong
        // secret stops at the token call, so no device call goes out with the old token.
        const QString refused =
            failure<TuyaAPIError>(m_cloud->read(socketID, TuyaCredentials{FakeTuya::clientID, "other"}));
        QCOMPARE(refused,
                 QStringLiteral("Tuya · Anmeldung · API-Code 1004: API-Zugang oder Signatur abgewiesen. "
                                "Access ID, Access Secret und Datenzentrum prüfen."));
        QCOMPARE(m_fake->targets(), QStringList{tokenTarget});
        wait(m_cloud->read(socketID, account()));
        // Going back to the first account needs a second token, since the first one was not kept
        // aside. The refused request does not count as issued.
        QCOMPARE(m_fake->tokensIssued(), 2);
    }

    void expiredTokenIsRenewedOnce()
    {
        // Code 1010 on the last call makes the client fetch a new token and start the whole read
        // again, not just the status call. That gives eight requests: 1 + 3 + 1 + 3.
        m_fake->script("/status", FakeTuya::failure(1010));
        wait(m_cloud->read(socketID, account()));
        QCOMPARE(m_fake->targets(),
                 QStringList{tokenTarget} + readTargets() + QStringList{tokenTarget} + readTargets());
        QCOMPARE(m_fake->refusals(), QStringList());

        m_fake->clearRequests();
        // The client still holds the renewed token, so this read begins without a token call. The
        // first 1011 leads to one renewal and the second ends the read, which keeps a token that
        // is refused again and again from causing an endless loop.
        m_fake->script("/specifications", FakeTuya::failure(1011));
        m_fake->script("/specifications", FakeTuya::failure(1011));
        QCOMPARE(
            failure<TuyaAPIError>(m_cloud->read(socketID, account())),
            QStringLiteral("Tuya · Gerätemodell · API-Code 1011: Zugriffstoken abgelaufen oder ungültig. "
                           "Verbindung erneut aktualisieren."));
        QCOMPARE(m_fake->targets(),
                 QStringList{readTargets().mid(0, 2)} + QStringList{tokenTarget} + readTargets().mid(0, 2));
        // The expiry was reset, so the next call asks for a token first.
        m_fake->clearRequests();
        wait(m_cloud->read(socketID, account()));
        QCOMPARE(m_fake->targets().value(0), tokenTarget);
    }

    void transientFailuresAreRetriedTwice()
    {
        // Three failures use up the first attempt and both retries; with only two the read would
        // succeed.
        for (int i = 0; i < 3; ++i)
            m_fake->script("/v1.0/token", FakeTuya::status(503));
        QCOMPARE(failure<TuyaAPIError>(m_cloud->read(socketID, account())),
                 QStringLiteral("Tuya · Anmeldung · HTTP 503: ") + transientAdvice);
        // Only lower bounds are checked, because a busy machine can lengthen a pause but not
        // shorten it. The second pause must be clearly longer than the first.
        const QList<qint64> arrivals = m_fake->arrivals();
        QCOMPARE(arrivals.size(), 3);
        // Coarse timers may fire up to 5 % early.
        QVERIFY2(arrivals[1] - arrivals[0] >= 900, qPrintable(QString::number(arrivals[1] - arrivals[0])));
        QVERIFY2(arrivals[2] - arrivals[1] >= 2800, qPrintable(QString::number(arrivals[2] - arrivals[1])));

        m_fake->clearRequests();
        // An HTTP status 500 and an API code 500 inside a normal answer are both transient. The
        // third status call gets the regular answer, so the read succeeds. Only the failed call is
        // repeated; the token and the two earlier answers stay in use.
        m_fake->script("/status", FakeTuya::status(500));
        m_fake->script("/status", FakeTuya::failure(500));
        QCOMPARE(wait(m_cloud->read(socketID, account())).watts, 1234.5);
        QCOMPARE(m_fake->targets(),
                 QStringList{tokenTarget} + readTargets() + readTargets().mid(2) + readTargets().mid(2));
    }

    void refusalsAreNotRetried_data()
    {
        QTest::addColumn<LocalHttpPeer::Response>("answer");
        QTest::addColumn<QString>("message");
        // The redirect names a target that could be requested, so the single recorded target
        // proves that the client does not follow it.
        LocalHttpPeer::Response redirect = FakeTuya::status(302);
        redirect.headers.append(std::pair<QByteArray, QByteArray>("Location", "/v1.0/elsewhere"));
        QTest::newRow("redirect") << redirect
                                  << QStringLiteral("Tuya · Anmeldung · HTTP 302: ") + rejectedAdvice;
        QTest::newRow("HTTP 403") << FakeTuya::status(403)
                                  << QStringLiteral(
                                         "Tuya · Anmeldung · HTTP 403: Projekt hat für diesen Aufruf keine "
                                         "Berechtigung. Gerätezuordnung und autorisierte APIs prüfen.");
        // A missing code, letters and 13 digits are all reported as unknown, so text from the
        // server that is not a plausible code never reaches the message. An eight-digit code is
        // still shown, as the last row proves.
        QTest::newRow("no code") << FakeTuya::failure(QJsonValue::Undefined)
                                 << QStringLiteral("Tuya · Anmeldung · API-Code unbekannt: ") +
                                        rejectedAdvice;
        QTest::newRow("letters") << FakeTuya::failure("abc")
                                 << QStringLiteral("Tuya · Anmeldung · API-Code unbekannt: ") +
                                        rejectedAdvice;
        QTest::newRow("13 digits") << FakeTuya::failure("1234567890123")
                                   << QStringLiteral("Tuya · Anmeldung · API-Code unbekannt: ") +
                                          rejectedAdvice;
        // The code may also arrive as a JSON string and is then treated like the number.
        QTest::newRow("code as text")
            << FakeTuya::failure("429")
            << QStringLiteral("Tuya · Anmeldung · API-Code 429: Zu viele Anfragen. "
                              "Abfrageintervall verlängern und später erneut versuchen.");
        QTest::newRow("large code") << FakeTuya::failure(28841101)
                                    << QStringLiteral(
                                           "Tuya · Anmeldung · API-Code 28841101: Diese API ist für das "
                                           "Projekt nicht abonniert/freigegeben. Die IoT-Core-Verlängerung "
                                           "allein schaltet zusätzliche Statistik-APIs nicht frei.");
    }
    void refusalsAreNotRetried()
    {
        QFETCH(LocalHttpPeer::Response, answer);
        // Only one answer is scripted. A retry would get a regular token, and the read would end
        // without an error.
        m_fake->script("/v1.0/token", answer);
        QTEST(failure<TuyaAPIError>(m_cloud->read(socketID, account())), "message");
        QCOMPARE(m_fake->targets(), QStringList{tokenTarget});
    }

    void malformedAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Each body is sent with HTTP 200 as the answer to the status call, after the token and
        // the other two calls have worked. The checks go from outside to inside: the answer must
        // be an object, it must hold a usable result, and for the status that result must be a
        // list.
        QTest::newRow("result true") << QByteArray(R"({"success":true,"result":true})")
                                     << QStringLiteral("Tuya-Ergebnis fehlt.");
        QTest::newRow("result missing")
            << QByteArray(R"({"success":true})") << QStringLiteral("Tuya-Ergebnis fehlt.");
        QTest::newRow("top array") << QByteArray(R"([1])") << QStringLiteral("Ungültige Tuya-Antwort.");
        QTest::newRow("status not a list") << QByteArray(R"({"success":true,"result":{"a":1}})")
                                           << QStringLiteral("Tuya-Geräteantwort unvollständig.");
    }
    void malformedAnswers()
    {
        QFETCH(QByteArray, body);
        m_fake->script("/status", LocalHttpPeer::Response{200, body, {}});
        QTEST(failure<TapoError>(m_cloud->read(socketID, account())), "message");
    }

    void notJsonIsTheReadersError()
    {
        m_fake->script("/status", LocalHttpPeer::Response{200, "{success", {}});
        QVERIFY(failure<JsonError>(m_cloud->read(socketID, account())) != QStringLiteral("no error"));
        QVERIFY(!failure<JsonError>(m_cloud->read(socketID, account())).startsWith("other"));
    }

    void sizeLimit()
    {
        // The limit is exclusive: an answer padded to 1999999 passes and one of 2000000 is
        // refused.
        m_fake->script("/v1.0/token", FakeTuya::paddedToken(1999999));
        QCOMPARE(wait(m_cloud->read(socketID, account())).id, socketID);

        // The read above left a valid token in the old client, which would not ask for another. A
        // new client has none and must fetch the oversized answer.
        m_cloud = std::make_unique<TuyaCloud>(TuyaCloud::Options{{m_fake->identity().certificate}, {}});
        m_fake->script("/v1.0/token", FakeTuya::paddedToken(2000000));
        QCOMPARE(failure<TapoError>(m_cloud->read(socketID, account())),
                 QStringLiteral("Tuya-Antwort überschreitet die zulässige Größe."));

        // The status is judged before the size.
        LocalHttpPeer::Response large = FakeTuya::paddedToken(2000000);
        large.status = 404;
        // The refused answer left no token behind, so the same client asks again here.
        m_fake->script("/v1.0/token", large);
        QCOMPARE(failure<TuyaAPIError>(m_cloud->read(socketID, account())),
                 QStringLiteral("Tuya · Anmeldung · HTTP 404: ") + rejectedAdvice);
    }

    void tokenLifetime()
    {
        // The client takes 60 seconds off the lifetime it is told. With 60 nothing is left and the
        // token counts as invalid; with 61 it can be used for one second.
        m_fake->setExpireTime(60);
        QCOMPARE(failure<TapoError>(m_cloud->read(socketID, account())),
                 QStringLiteral("Tuya-Zugriffstoken fehlt oder ist ungültig."));
        m_fake->setExpireTime(61);
        wait(m_cloud->read(socketID, account()));
        wait(m_cloud->read(socketID, account()));
        // The count is taken here instead of assumed, because the second of real time may already
        // have run out between the two reads. Moving the clock by 1500 ms passes that second for
        // certain, so exactly one more token is due.
        const int issued = m_fake->tokensIssued();
        m_clockOffsetMs = 1500;
        wait(m_cloud->read(socketID, account()));
        QCOMPARE(m_fake->tokensIssued(), issued + 1);
    }

    void statisticsPaths_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month"); // 0: the whole year
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("period");
        const QString base = QStringLiteral("/v1.0/devices/") + socketID + QStringLiteral("/statistics/");
        // The query parameters are in alphabetical order in every row, and both ends of the period
        // are included: a whole year runs from month 01 to month 12.
        QTest::newRow("year") << 2024 << 0 << base + "months?code=add_ele&end_month=202412&start_month=202401"
                              << "2024";
        // The last day follows the calendar: 29 for February 2024, 28 for February 2023.
        QTest::newRow("leap February")
            << 2024 << 2 << base + "days?code=add_ele&end_day=20240229&start_day=20240201&stat_type=sum"
            << "202402";
        QTest::newRow("common February")
            << 2023 << 2 << base + "days?code=add_ele&end_day=20230228&start_day=20230201&stat_type=sum"
            << "202302";
        // The last month that is accepted, as the year 2101 is refused below. Its end must be
        // found without needing a date in 2101.
        QTest::newRow("December 2100")
            << 2100 << 12 << base + "days?code=add_ele&end_day=21001231&start_day=21001201&stat_type=sum"
            << "210012";
    }
    void statisticsPaths()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QString, target);
        QFETCH(QString, period);
        // The table holds plain integers, so 0 stands for no month and is turned into an empty
        // optional here.
        const TuyaStatistics record = wait(
            m_cloud->statistics(socketID, year, month ? std::optional<int>(month) : std::nullopt, account()));
        // Statistics are fetched after a complete read of the device, so five requests are
        // expected, the statistics call last.
        QCOMPARE(m_fake->targets(), QStringList{tokenTarget} + readTargets() + QStringList{target});
        QCOMPARE(m_fake->refusals(), QStringList());
        QCOMPARE(record.period, period);
        QCOMPARE(record.kind, month ? QStringLiteral("days") : QStringLiteral("months"));
        // Values are keyed by the full period. For February 2024 the key is 20240202 with 1.75,
        // for the year 2024 it is 202401 with 12.5.
        QCOMPARE(record.values.value(month ? period + "02" : period + "01"), month ? 1.75 : 12.5);
    }

    void badPeriodsSendNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("year");
        // Unlike in statisticsPaths, 0 is itself a value to test here, so -1 stands for no month.
        QTest::addColumn<int>("month"); // -1: none
        QTest::newRow("1999") << socketID << 1999 << -1;
        QTest::newRow("2101") << socketID << 2101 << -1;
        QTest::newRow("month 13") << socketID << 2024 << 13;
        QTest::newRow("month 0") << socketID << 2024 << 0;
        // A bad id passed to statistics() gives the same message as a bad period, while read() has
        // its own message for it.
        QTest::newRow("bad id") << QStringLiteral("bf-1") << 2024 << -1;
    }
    void badPeriodsSendNothing()
    {
        QFETCH(QString, id);
        QFETCH(int, year);
        QFETCH(int, month);
        QCOMPARE(failure<TapoError>(m_cloud->statistics(
                     id, year, month >= 0 ? std::optional<int>(month) : std::nullopt, account())),
                 QStringLiteral("Ungültiger Statistikzeitraum."));
        QCOMPARE(failure<TapoError>(m_cloud->read(QStringLiteral("bf 1"), account())),
                 QStringLiteral("Ungültige Geräte-ID."));
        QCOMPARE(failure<TapoError>(m_cloud->read(socketID, TuyaCredentials{"id-with-dash", "x"})),
                 QStringLiteral("Tuya Access ID und Access Secret fehlen."));
        // All four checks come before any traffic: not even a token is requested.
        QCOMPARE(m_fake->targets(), QStringList());
    }

    void errorDescriptions_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("http");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<bool>("retryable");
        const QString permission = QStringLiteral("Projekt hat für diesen Aufruf keine Berechtigung. "
                                                  "Gerätezuordnung und autorisierte APIs prüfen.");
        const QString token =
            QStringLiteral("Zugriffstoken abgelaufen oder ungültig. Verbindung erneut aktualisieren.");
        const QString signature = QStringLiteral(
            "API-Zugang oder Signatur abgewiesen. Access ID, Access Secret und Datenzentrum prüfen.");
        // The number alone does not decide. 500 is retried as an API code, but 503 only as an HTTP
        // status, so the http flag has to be passed correctly.
        QTest::newRow("HTTP 504") << "504" << true << transientAdvice << true;
        QTest::newRow("API 500") << "500" << false << transientAdvice << true;
        QTest::newRow("API 503") << "503" << false << rejectedAdvice << false;
        QTest::newRow("quota") << "28841002" << true
                               << QStringLiteral(
                                      "Das Cloud-Testkontingent ist deaktiviert oder abgelaufen. Laufzeit "
                                      "und Ressourcenkontingent im Tuya-Portal prüfen.")
                               << false;
        QTest::newRow("API 1114") << "1114" << false << permission << false;
        // As an HTTP status, 403 gives the permission advice, as refusalsAreNotRetried shows; as
        // an API code it gets the general one.
        QTest::newRow("API 403") << "403" << false << rejectedAdvice << false;
        QTest::newRow("HTTP 401") << "401" << true << token << false;
        QTest::newRow("API 1012") << "1012" << false << token << false;
        // 1010 means an expired token only as an API code, whereas 1007 below gives the signature
        // advice even as an HTTP status.
        QTest::newRow("HTTP 1010") << "1010" << true << rejectedAdvice << false;
        QTest::newRow("HTTP 1007") << "1007" << true << signature << false;
        QTest::newRow("API 1001") << "1001" << false << signature << false;
        // The advice is to try again later, but the client does not do so itself: more requests
        // would only add to the excess.
        QTest::newRow("HTTP 429") << "429" << true
                                  << QStringLiteral(
                                         "Zu viele Anfragen. Abfrageintervall verlängern und später erneut "
                                         "versuchen.")
                                  << false;
        QTest::newRow("other") << "400" << true << rejectedAdvice << false;
    }
    void errorDescriptions()
    {
        QFETCH(QString, code);
        QFETCH(bool, http);
        QFETCH(QString, advice);
        const TuyaAPIError error(code, QStringLiteral("Tagesstatistik"), http);
        QCOMPARE(error.message(), QStringLiteral("Tuya · Tagesstatistik · ") +
                                      (http ? QStringLiteral("HTTP ") : QStringLiteral("API-Code ")) + code +
                                      QStringLiteral(": ") + advice);
        QTEST(error.retryable(), "retryable");
        // In this table only API code 1012 asks for a new token. HTTP 401 shows the same advice
        // but does not trigger the renewal.
        QCOMPARE(error.tokenExpired(), !http && code == QLatin1String("1012"));
    }

    // These names form the middle part of the error messages. The query does not affect the
    // result, and a device path without a known ending gets the general device name.
    void operationNames()
    {
        QCOMPARE(TuyaCloud::operation("/v1.0/token?grant_type=1"), QStringLiteral("Anmeldung"));
        QCOMPARE(TuyaCloud::operation("/v1.0/devices/x/statistics/days?code=add_ele"),
                 QStringLiteral("Tagesstatistik"));
        QCOMPARE(TuyaCloud::operation("/v1.0/devices/x/statistics/months?x"),
                 QStringLiteral("Monatsstatistik"));
        QCOMPARE(TuyaCloud::operation("/v1.0/devices/x/specifications"), QStringLiteral("Gerätemodell"));
        QCOMPARE(TuyaCloud::operation("/v1.0/devices/x/status"), QStringLiteral("Aktuelle Messwerte"));
        QCOMPARE(TuyaCloud::operation("/v1.0/devices/x"), QStringLiteral("Geräteinformationen"));
    }

    void endpointMustBeHttps()
    {
        ObservedSettings::shared().remove(TuyaCloud::endpointKey);
        // Without a stored setting the client falls back to the European data centre.
        QCOMPARE(TuyaCloud::endpoint(), QUrl(QStringLiteral("https://openapi.tuyaeu.com")));
        // The client was created in init() with a valid address and still fails, so the setting is
        // read on each call. The bad value stays in the shared settings until the next init()
        // replaces it.
        ObservedSettings::shared().setValue(TuyaCloud::endpointKey, QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(failure<TapoError>(m_cloud->read(socketID, account())),
                 QStringLiteral("Die eingestellte Tuya-Adresse ist keine gültige https-Adresse."));
    }
};

ENLUMO_TEST(TuyaCloudTest)
#include "tst_TuyaCloud.moc"
