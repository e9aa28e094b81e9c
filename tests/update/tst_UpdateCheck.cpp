/*
 * Checks how the service judges a feed: which releases count as newer, which answers are refused,
 * when a request is repeated and how a check is cancelled. check() builds a service for one
 * configuration and waits for its result. The retry tests call retryConnection() directly with an
 * operation that counts its runs, because the result of a check does not tell how many attempts it
 * took. One peer serves the tests, and its request log is cleared before each of them so that a
 * count belongs to a single run.
 */
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"
#include "update/UpdateService.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

// The feed check against an HTTPS peer on port 443 of a private address
// inside the test's own network namespace.
namespace {

const QString host = QStringLiteral("10.77.0.3");

// Builds a feed by joining text. extra goes in as raw JSON before the closing brace, so it has to
// start with a comma. The digest has the right length for SHA-256 in hex, and no archive is served
// for it to be compared with.
QByteArray feed(const QString& version, const QString& build, const QByteArray& extra = {})
{
    return "{\"version\":\"" + version.toUtf8() + "\",\"build\":\"" + build.toUtf8() +
           "\",\"size\":1000,\"sha256\":\"" + QByteArray(64, 'b') + "\",\"download_url\":\"https://" +
           host.toUtf8() + "/updates/Enlumo/Enlumo-" + version.toUtf8() + ".tar.xz\"" + extra + "}";
}

UpdateService::Configuration configurationFor(const LocalHttpPeer& peer, const QString& address = host)
{
    // Starts from the defaults and changes only what leads to the peer. Another address can be
    // given to leave the peer out, while the trusted certificate stays the same.
    UpdateService::Configuration configuration = UpdateService::defaults();
    configuration.host = address;
    configuration.feedURL = QUrl(QStringLiteral("https://%1/updates/Enlumo/appcast.json").arg(address));
    configuration.trustedCertificates = {peer.identity().certificate};
    return configuration;
}

// A feed of exactly this many bytes, padded in its release notes.
QByteArray feedOfSize(qsizetype size)
{
    // The feed is measured once with empty notes, and the difference is filled with one-byte
    // characters. If the base has 300 bytes, a size of 1000 gets 700 of them. The size asked for
    // must not be below that of the base.
    const QByteArray base = feed(QStringLiteral("99.0"), QStringLiteral("1"), ",\"release_notes\":\"\"");
    QByteArray padded = feed(QStringLiteral("99.0"), QStringLiteral("1"),
                             ",\"release_notes\":\"" + QByteArray(size - base.size(), 'x') + '"');
    return padded;
}

} // namespace

class UpdateCheckTest : public QObject
{
    Q_OBJECT

private:
    LocalHttpPeer* m_peer = nullptr;

    UpdateCheckResult check(const UpdateService::Configuration& configuration,
                            std::optional<CancelToken> cancel = std::nullopt)
    {
        // The service is a local that stays alive until wait() returns, as the coroutine runs on
        // it.
        UpdateService service(configuration);
        return TestSupport::wait(service.check(cancel));
    }

private slots:
    void initTestCase()
    {
        if (!TestSupport::Netns::active())
            QFAIL("runs only through tests/support/in-netns");
        m_peer = new LocalHttpPeer(LocalHttpPeer::Options{.address = QHostAddress(host), .port = 443});
    }
    void cleanupTestCase() { delete m_peer; }
    // Qt Test calls init() before each data row as well, so the request count in failures() starts
    // from zero for every row.
    void init() { m_peer->clearRequests(); }

    void releasesComparedWithTheRunningCopy_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("available");
        const QString current = UpdateService::currentVersion();
        // The rows are worked out from the running copy, so they hold for whatever version is
        // being built: with build 12 running, the newer one is 13.
        const qint64 build = UpdateService::currentBuild().toLongLong();
        QTest::newRow("newer version") << "99.0"
                                       << "1" << true;
        QTest::newRow("same version, newer build") << current << QString::number(build + 1) << true;
        QTest::newRow("same version and build") << current << QString::number(build) << false;
        // A trailing ".0" must not make the release look older. With 1.4 running, 1.4.0 with the
        // next build is still offered.
        QTest::newRow("same version written longer, newer build")
            << current + ".0" << QString::number(build + 1) << true;
        // The version is judged before the build, so a high build number does not lift an old
        // version.
        QTest::newRow("older version, newer build") << "0.0.1"
                                                    << "999" << false;
    }
    void releasesComparedWithTheRunningCopy()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(bool, available);
        m_peer->serve("/updates/Enlumo/appcast.json", 200, feed(version, build));
        const UpdateCheckResult result = check(configurationFor(*m_peer));
        if (available) {
            QCOMPARE(result.kind, UpdateCheckResult::Kind::updateAvailable);
            // The version is compared in the feed's own spelling, so the longer form with ".0" has
            // to come through unchanged.
            QCOMPARE(result.info->version, version);
        } else {
            QCOMPARE(result, UpdateCheckResult::upToDate(UpdateService::currentVersion()));
        }
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("304") << 304 << QByteArray() << "Der Updatefeed antwortet mit HTTP-Status 304.";
        QTest::newRow("404") << 404 << QByteArray("nicht da")
                             << "Der Updatefeed antwortet mit HTTP-Status 404.";
        // The status is judged before the size.
        QTest::newRow("large 500") << 500 << feedOfSize(1000000)
                                   << "Der Updatefeed antwortet mit HTTP-Status 500.";
        // The feed is well formed, so its size alone is the reason for the refusal. One byte less
        // is accepted, as answerOf999999BytesIsDecoded() shows.
        QTest::newRow("1,000,000 bytes")
            << 200 << feedOfSize(1000000) << "Der Update-Server hat eine unerwartete Antwort geliefert.";
        QTest::newRow("not a feed")
            << 200 << QByteArray("{\"version\":\"2.0\"}")
            << "Der Updatefeed enthält kein gültiges appcast.json: \"download_url\" fehlt.";
        // The path occurs once in the feed, in the download address, so the rest stays valid and
        // only the address is judged.
        QTest::newRow("untrusted address")
            << 200 << QByteArray(feed("99.0", "1").replace("/updates/Enlumo/", "/elsewhere/"))
            << "Die Update-Adresse muss ein HTTPS-Archiv unter updates.home.arpa/updates/Enlumo/ sein.";
        // The comma goes together with the member, which keeps the JSON readable. A missing build
        // is thus refused by the release check, with the same text as a wrong address, and not by
        // the parser.
        QTest::newRow("no build")
            << 200 << QByteArray(feed("99.0", "1").replace("\"build\":\"1\",", ""))
            << "Die Update-Adresse muss ein HTTPS-Archiv unter updates.home.arpa/updates/Enlumo/ sein.";
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        m_peer->serve("/updates/Enlumo/appcast.json", status, body);
        QCOMPARE(check(configurationFor(*m_peer)), UpdateCheckResult::failed(message));
        // An HTTP status is an answer, not a brief network failure: one request.
        QCOMPARE(m_peer->requests().size(), 1);
    }

    void answerOf999999BytesIsDecoded()
    {
        const QByteArray body = feedOfSize(999999);
        // Checks the helper first: with a body of another length the test would say nothing about
        // the limit.
        QCOMPARE(body.size(), 999999);
        m_peer->serve("/updates/Enlumo/appcast.json", 200, body);
        QCOMPARE(check(configurationFor(*m_peer)).kind, UpdateCheckResult::Kind::updateAvailable);
    }

    void offlineIsRetriedOnceAfterItsPause()
    {
        // An address without a route stands for being offline.
        UpdateService::Configuration configuration = configurationFor(*m_peer, QStringLiteral("10.99.0.1"));
        int attempts = 0;
        int retries = 0;
        // A coroutine lambda's captures live in the lambda object and not in the coroutine's own
        // frame, so the operation is held in a local that outlives the wait.
        std::function<QCoro::Task<int>()> operation = [&]() -> QCoro::Task<int> {
            ++attempts;
            DeviceHttpClient client;
            co_await client.get(configuration.feedURL);
            co_return 0;
        };
        QElapsedTimer clock;
        clock.start();
        try {
            // The callback is counted apart from the operation: two attempts with one call show
            // that it runs for the repeat and not for the first try.
            TestSupport::wait(UpdateService::retryConnection<int>(
                std::chrono::milliseconds(1000), [&] { ++retries; }, operation));
            QFAIL("reached an address without a route");
        } catch (const DeviceHttpError& error) {
            QCOMPARE(error.code(), -1009);
            QCOMPARE(
                UpdateService::networkMessage(error),
                QStringLiteral("Der Updateserver ist derzeit nicht erreichbar (Netzwerkfehler -1009). Bitte "
                               "später erneut versuchen. Daraus lässt sich keine fehlende Netzwerkfreigabe "
                               "ableiten."));
        }
        QCOMPARE(attempts, 2);
        QCOMPARE(retries, 1);
        // This is a lower bound only, showing that the pause was really waited out; a busy machine
        // may take longer.
        QVERIFY(clock.elapsed() >= 1000);

        // The same failure seen through check() ends in a result with a text and not in an
        // exception.
        const UpdateCheckResult result = check(configuration);
        QVERIFY2(result.text.contains(QStringLiteral("(Netzwerkfehler -1009)")), qPrintable(result.text));
    }

    void refusedConnectionIsRetriedOnce()
    {
        int attempts = 0;
        std::function<QCoro::Task<int>()> operation = [&]() -> QCoro::Task<int> {
            ++attempts;
            DeviceHttpClient client;
            // No peer of this test listens at this address, which differs from the one the peer is
            // bound to.
            co_await client.get(QUrl(QStringLiteral("https://10.77.0.4/updates/Enlumo/appcast.json")));
            co_return 0;
        };
        // The retry callback is left empty here, so a repeat has to work without one. The error of
        // the last attempt reaches the caller.
        QVERIFY_THROWS_EXCEPTION(DeviceHttpError, TestSupport::wait(UpdateService::retryConnection<int>(
                                                      std::chrono::milliseconds(10), {}, operation)));
        QCOMPARE(attempts, 2);
    }

    void tlsFailureIsNotRetried()
    {
        UpdateService::Configuration configuration = configurationFor(*m_peer);
        configuration.trustedCertificates.clear(); // the peer's certificate is not trusted now
        int attempts = 0;
        std::function<QCoro::Task<int>()> operation = [&]() -> QCoro::Task<int> {
            ++attempts;
            DeviceHttpClient client;
            co_await client.get(configuration.feedURL);
            co_return 0;
        };
        try {
            TestSupport::wait(
                UpdateService::retryConnection<int>(std::chrono::milliseconds(10), {}, operation));
            QFAIL("an untrusted certificate was accepted");
        } catch (const DeviceHttpError& error) {
            // Either code passes; what this test pins down is the number of attempts below.
            QVERIFY(error.code() == -1200 || error.code() == -1202);
        }
        // A second try would meet the same certificate, so repeating the request could not help.
        QCOMPARE(attempts, 1);
        QVERIFY(check(configuration)
                    .text.startsWith(QStringLiteral("Der Updateserver ist derzeit nicht erreichbar")));
    }

    void cancellationEndsASlowCheck()
    {
        // The answer is held back for 20 seconds and the cancellation comes after 200 ms. Ending
        // within 15 seconds therefore shows that the check did not wait for the answer.
        m_peer->serve("/updates/Enlumo/appcast.json", {200, feed("99.0", "1"), {}, 20000});
        CancelToken cancel;
        // The timer holds a copy of the token, so copies have to share their state for the
        // cancellation to reach the check. It fires while wait() turns the event loop.
        QTimer::singleShot(200, [cancel] { cancel.cancel(); });
        QElapsedTimer clock;
        clock.start();
        const UpdateCheckResult result = check(configurationFor(*m_peer), cancel);
        QCOMPARE(result, UpdateCheckResult::failed(QStringLiteral("Vorgang abgebrochen.")));
        QVERIFY(clock.elapsed() < 15000);
    }
};

ENLUMO_TEST(UpdateCheckTest)
#include "tst_UpdateCheck.moc"
