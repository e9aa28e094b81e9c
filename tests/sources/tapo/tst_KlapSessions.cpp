/*
 * Drives KlapSessions against a FakeTapo and checks both ends: what the caller gets back, and what
 * the device saw. The request coroutine is mostly run to its end by ask, while failure turns a
 * thrown AppError into its sentence. Faults, delays, sequence numbers and the clock are set before
 * the read they are meant for. The fake's records then tell whether a session was reused, renewed
 * or dropped: handshakes() counts session starts, requests() and methods() cover the encrypted
 * reads, and exchanges() counts handshake steps as well.
 */
#include "platform/CancelToken.h"
#include "platform/DeviceHttpClient.h"
#include "sources/tapo/KlapSessions.h"
#include "sources/tapo/TapoError.h"
#include "sources/tapo/TapoKlap.h"
#include "support/Await.h"
#include "support/FakeTapo.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <qcoro/qcorotimer.h>

namespace {

using TestSupport::wait;
namespace Netns = TestSupport::Netns;
using Fault = FakeTapo::Fault;
using Step = FakeTapo::Step;

// These sentences are compared as exact text, so a new wording in the sources has to be repeated
// here.
const QString notOk = QStringLiteral("Gerät antwortet nicht mit HTTP 200 (KLAP erforderlich).");
const QString badSignature = QStringLiteral("Ungültige Antwortsignatur.");
const QString refusedRead = QStringLiteral("Tapo hat die Leseanfrage abgelehnt.");

// Blocks until the coroutine has finished and hands its exception on to the caller, which failure
// depends on. The result is the whole JSON answer as bytes, with error_code and result still in
// it.
QByteArray ask(KlapSessions& sessions, const QString& host, TapoReadMethod method = TapoReadMethod::info,
               CancelToken cancel = {}, const QString& password = FakeTapo::defaultPassword)
{
    return wait(sessions.request(host, FakeTapo::defaultUsername, password, method, std::move(cancel)));
}

// An empty string means that the read succeeded, so comparing with a sentence also fails when no
// error came. Exceptions other than AppError pass through and fail the test.
QString failure(KlapSessions& sessions, const QString& host, TapoReadMethod method = TapoReadMethod::info,
                CancelToken cancel = {})
{
    try {
        ask(sessions, host, method, std::move(cancel));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// The token arrives as an argument: a coroutine keeps its arguments, not a
// temporary lambda's captures.
QCoro::Task<> cancelLater(CancelToken cancel, std::chrono::milliseconds delay)
{
    // The task runs up to this point when it is called and continues from the event loop, so a
    // test can start it first and then block in a read. The tests count on copies of a token
    // sharing one state.
    co_await QCoro::sleepFor(delay);
    cancel.cancel();
}

// Oldest first, so last() is the newest request. The query is kept, because the sequence number is
// checked there as text.
QStringList targets(const FakeTapo& fake)
{
    QStringList result;
    for (const FakeTapo::Request& request : fake.requests())
        result.append(QString::fromLatin1(request.target));
    return result;
}

} // namespace

// The KLAP sessions against a fake Tapo at private addresses of the test's
// own network namespace.
class KlapSessionsTest : public QObject
{
    Q_OBJECT

private slots:
    // When this function fails, Qt Test runs none of the test functions, so no read is tried
    // outside the namespace.
    void initTestCase()
    {
        if (!Netns::active())
            QFAIL("runs only through tests/support/in-netns");
    }

    // Three reads with different methods must share one handshake and count the sequence number up
    // by one each time. The starting number is not checked, just the steps from it.
    void answersTheMethodOnAReusedSession()
    {
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        const QJsonObject answer = QJsonDocument::fromJson(ask(sessions, fake.host())).object();
        // The default of -9 keeps a missing or non-numeric error_code from passing as 0.
        QCOMPARE(answer.value("error_code").toInt(-9), 0);
        QCOMPARE(answer.value("result").toObject().value("model").toString(), QStringLiteral("P110"));
        ask(sessions, fake.host(), TapoReadMethod::components);
        ask(sessions, fake.host(), TapoReadMethod::energy);

        QCOMPARE(fake.handshakes(), 1);
        QCOMPARE(fake.methods(), (QStringList{"get_device_info", "component_nego", "get_energy_usage"}));
        const QList<FakeTapo::Request> requests = fake.requests();
        QCOMPARE(requests[1].sequence, requests[0].sequence + 1);
        QCOMPARE(requests[2].sequence, requests[1].sequence + 1);
        QVERIFY(requests[0].cookie.startsWith("TP_SESSIONID="));
        QCOMPARE(fake.complaints(), QStringList());
        // Content type and cookie, set by hand; nothing else of the session travels.
        for (const LocalHttpPeer::Request& exchange : fake.exchanges()) {
            QCOMPARE(exchange.method, QByteArray("POST"));
            QCOMPARE(exchange.headers.value("content-type"), QByteArray("application/octet-stream"));
        }
        // The first exchange is handshake1, sent before the device has issued a cookie.
        QVERIFY(!fake.exchanges().first().headers.contains("cookie"));
    }

    void handshakeRefusals_data()
    {
        // Step and fault travel through the table as int and are cast back in the test function.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("sentence");
        const auto row = [](const char* name, Step step, Fault fault, const QString& sentence) {
            QTest::newRow(name) << int(step) << int(fault) << sentence;
        };
        row("wrong proof", Step::handshake1, Fault::wrongProof,
            QStringLiteral("Tapo-Anmeldung fehlgeschlagen. E-Mail und Passwort prüfen."));
        // 47 and 49 bytes lie one below and one above 48, so the length must match exactly; a mere
        // minimum would let the longer answer through.
        row("47 bytes", Step::handshake1, Fault::shortAnswer,
            QStringLiteral("Dieses Gerät unterstützt keinen KLAP-Handshake."));
        row("49 bytes", Step::handshake1, Fault::longAnswer,
            QStringLiteral("Dieses Gerät unterstützt keinen KLAP-Handshake."));
        row("no cookie", Step::handshake1, Fault::noCookie, QStringLiteral("KLAP-Sitzungscookie fehlt."));
        // The cookie's name is compared with its case: the same cookie in lower case counts as
        // missing.
        row("lower-case cookie", Step::handshake1, Fault::lowerCaseCookie,
            QStringLiteral("KLAP-Sitzungscookie fehlt."));
        row("redirect of handshake1", Step::handshake1, Fault::redirect, notOk);
        row("500 for handshake1", Step::handshake1, Fault::serverError, notOk);
        // A fault in handshake2 comes after a good handshake1, so these two rows expect two
        // exchanges where the rows above expect one.
        row("redirect of handshake2", Step::handshake2, Fault::redirect, notOk);
        row("500 for handshake2", Step::handshake2, Fault::serverError, notOk);
    }
    void handshakeRefusals()
    {
        QFETCH(int, step);
        QFETCH(int, fault);
        FakeTapo fake(Netns::device);
        fake.setFault(Step(step), Fault(fault));
        KlapSessions sessions;
        // QTEST compares with the column of that name in the current row.
        QTEST(failure(sessions, fake.host()), "sentence");
        QVERIFY(!sessions.hasSession(fake.host()));
        // Handshake steps are not listed in requests(), so an empty list means that no read was
        // sent after the failed handshake.
        QVERIFY(fake.requests().isEmpty());
        // Handshake failures are never repeated, and redirects never followed.
        QCOMPARE(fake.exchanges().size(), Step(step) == Step::handshake1 ? 1 : 2);
    }

    void requestRefusals_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("redirect") << int(Fault::redirect) << notOk;
        QTest::newRow("500") << int(Fault::serverError) << notOk;
        // An answer cut to 32 bytes gets the same sentence as one with a wrong signature; it has
        // no error of its own.
        QTest::newRow("32 bytes") << int(Fault::shortAnswer) << badSignature;
        QTest::newRow("wrong signature") << int(Fault::badSignature) << badSignature;
        QTest::newRow("error_code -1") << int(Fault::refused) << refusedRead;
        // An error_code of the wrong JSON type is a refusal. Reading it as a number with a default
        // of 0 would turn it into a success.
        QTest::newRow("error_code as text") << int(Fault::textErrorCode) << refusedRead;
    }
    // On a fresh session nothing is repeated, and no session is left.
    void requestRefusals()
    {
        QFETCH(int, fault);
        FakeTapo fake(Netns::device);
        fake.setFault(Step::request, Fault(fault));
        KlapSessions sessions;
        QTEST(failure(sessions, fake.host()), "sentence");
        QCOMPARE(fake.handshakes(), 1);
        // Handshake1, handshake2 and the request make three. A repetition would bring a second
        // handshake and more exchanges.
        QCOMPARE(fake.exchanges().size(), 3);
        QVERIFY(!sessions.hasSession(fake.host()));
    }

    // A failure on a session that was already in use may just mean that the device has forgotten
    // it, so one new session is tried. Compare requestRefusals, where the session is fresh and the
    // first error is final.
    void aReusedSessionIsRepeatedOnce()
    {
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        ask(sessions, fake.host());
        // The 1 limits the fault to a single request, so the repetition meets a healthy device.
        fake.setFault(Step::request, Fault::serverError, 1);
        ask(sessions, fake.host(), TapoReadMethod::components);
        QCOMPARE(fake.handshakes(), 2);
        // The request answered with 500 is not listed, which is why component_nego stands here
        // once although it was sent twice.
        QCOMPARE(fake.methods(), (QStringList{"get_device_info", "component_nego"}));

        // The repetition's error is the one the caller sees, and it is the only one.
        fake.setFault(Step::request, Fault::refused, 1);
        // Two faults in a row: the reused session is refused, then the new handshake fails. Both
        // are used up after that, so a second repetition would succeed and failure would return an
        // empty string.
        fake.setFault(Step::handshake1, Fault::wrongProof, 1);
        QCOMPARE(failure(sessions, fake.host()),
                 QStringLiteral("Tapo-Anmeldung fehlgeschlagen. E-Mail und Passwort prüfen."));
        // Two handshakes from before plus the failed one: handshakes() counts attempts, not just
        // completed ones.
        QCOMPARE(fake.handshakes(), 3);
        QVERIFY(!sessions.hasSession(fake.host()));
        QCOMPARE(fake.complaints(), QStringList());
    }

    // Uses TapoKlap::request directly, without a KlapSessions object. It returns the result object
    // itself, not the whole answer, and a missing result becomes an empty object instead of an
    // error.
    void answerWithoutResultIsAnEmptyMap()
    {
        FakeTapo fake(Netns::secondDevice);
        fake.setFault(Step::request, Fault::withoutResult);
        QCOMPARE(wait(TapoKlap::request(fake.host(), FakeTapo::defaultUsername, FakeTapo::defaultPassword,
                                        TapoReadMethod::info)),
                 QJsonObject());
        fake.setFault(Step::request, Fault::none);
        QCOMPARE(wait(TapoKlap::request(fake.host(), FakeTapo::defaultUsername, FakeTapo::defaultPassword,
                                        TapoReadMethod::info))
                     .value("type"),
                 QStringLiteral("SMART.TAPOPLUG"));
    }

    // The number counts up as unsigned 32 bits but is written into the address as signed 32 bits.
    // Both forms are checked on each side of the sign change and at the very end of the range.
    void sequenceIsSignedInTheAddressAndNeverWraps()
    {
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        ask(sessions, fake.host());

        // The value set is the last number used, so the next request carries 2147483647 + 1 =
        // 2147483648, which reads as -2147483648 in signed form.
        sessions.setSequence(fake.host(), 2147483647);
        ask(sessions, fake.host());
        QVERIFY(targets(fake).last().endsWith("/app/request?seq=-2147483648"));
        QCOMPARE(fake.requests().last().sequence, 2147483648u);

        // The last usable step: 4294967294 + 1 = 4294967295, written as -1. One more would wrap to
        // 0.
        sessions.setSequence(fake.host(), 4294967294u);
        ask(sessions, fake.host());
        QVERIFY(targets(fake).last().endsWith("/app/request?seq=-1"));
        QCOMPARE(fake.requests().last().sequence, 4294967295u);
        QCOMPARE(fake.handshakes(), 1);

        // Used up: the reused session goes without a word to the device, and
        // the repetition makes a new one.
        const qsizetype sent = fake.exchanges().size();
        // The extra three exchanges are two handshake steps and the read. Had the used-up session
        // been tried on the device first, there would be four.
        ask(sessions, fake.host(), TapoReadMethod::energy);
        QCOMPARE(fake.handshakes(), 2);
        QCOMPARE(fake.exchanges().size(), sent + 3);
        QCOMPARE(fake.methods().last(), QStringLiteral("get_energy_usage"));
        QCOMPARE(fake.complaints(), QStringList()); // every IV and signature matched its number
    }

    void expiry()
    {
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        QDateTime now = QDateTime::currentDateTimeUtc();
        // The clock reads now by reference, so assigning to now moves the sessions' time without
        // any waiting.
        sessions.setClock([&now] { return now; });

        // A session cookie lives exactly one hour; at its end it counts as expired.
        ask(sessions, fake.host());
        QCOMPARE(sessions.expiry(fake.host()), now.addSecs(3600));
        const QDateTime made = now;
        // One millisecond before the hour the session is still reused. This use does not prolong
        // it: at the full hour, counted from its making, the next read needs a second handshake.
        now = made.addMSecs(3599999);
        ask(sessions, fake.host());
        QCOMPARE(fake.handshakes(), 1);
        now = made.addSecs(3600);
        ask(sessions, fake.host());
        QCOMPARE(fake.handshakes(), 2);

        // A shorter Max-Age counts; a longer one is cut to the hour.
        fake.setCookieMaxAge(600);
        // With the highest number marked as used, the next read cannot reuse the session and has
        // to fetch a new cookie with the changed Max-Age.
        sessions.setSequence(fake.host(), 4294967295u); // forces a new session
        // By now the test clock stands an hour ahead, so it is set back to the real time before
        // the Max-Age is measured. The check leaves five seconds on either side of the 600.
        now = QDateTime::currentDateTimeUtc();
        ask(sessions, fake.host());
        const qint64 left = now.secsTo(*sessions.expiry(fake.host()));
        QVERIFY2(left >= 595 && left <= 605, qPrintable(QString::number(left)));
        fake.setCookieMaxAge(86400);
        sessions.setSequence(fake.host(), 4294967295u);
        ask(sessions, fake.host());
        // A Max-Age of 86400 seconds, a whole day, still ends after 3600, counted exactly from the
        // test clock.
        QCOMPARE(sessions.expiry(fake.host()), now.addSecs(3600));
    }

    void expiredSessionsOfOtherHostsArePurged()
    {
        FakeTapo first(Netns::device);
        FakeTapo second(Netns::secondDevice);
        KlapSessions sessions;
        QDateTime now = QDateTime::currentDateTimeUtc();
        sessions.setClock([&now] { return now; });
        ask(sessions, first.host());
        // The first session reaches its end here. Nobody asks for that device again: the read of
        // the second one is what clears it away.
        now = now.addSecs(3600);
        ask(sessions, second.host());
        QVERIFY(!sessions.hasSession(first.host()));
        QVERIFY(sessions.hasSession(second.host()));
    }

    void anotherAccountMakesANewSession()
    {
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        ask(sessions, fake.host());
        // The device takes the new password before the read, so a handshake with it succeeds. A
        // session looked up by host alone would be reused and leave the count at 1. The last check
        // turns this round: the old password must not be served from the new account's session.
        fake.setAccount(FakeTapo::defaultUsername, QStringLiteral("neu"));
        wait(sessions.request(fake.host(), FakeTapo::defaultUsername, QStringLiteral("neu"),
                              TapoReadMethod::info));
        QCOMPARE(fake.handshakes(), 2);
        QCOMPARE(fake.complaints(), QStringList());
        // Exactly as given: a trailing blank is another password.
        QCOMPARE(failure(sessions, fake.host()),
                 QStringLiteral("Tapo-Anmeldung fehlgeschlagen. E-Mail und Passwort prüfen."));
    }

    void readsOfOneDeviceTakeTurnsInArrivalOrder()
    {
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        ask(sessions, fake.host());
        // Drops the records of the read that made the session, so methods() can be compared
        // directly with the three reads below.
        fake.clearRecords();
        fake.setAnswerDelay(300);

        QStringList finished;
        // The coroutines use this lambda's captures, so it has to stay alive until all three reads
        // are done.
        auto read = [&](TapoReadMethod method) -> QCoro::Task<> {
            co_await sessions.request(fake.host(), FakeTapo::defaultUsername, FakeTapo::defaultPassword,
                                      method);
            finished.append(TapoReadMethods::rawValue(method));
        };
        QElapsedTimer clock;
        clock.start();
        // A QCoro task starts when it is called and runs to its first suspension, so the reads
        // arrive in the order a, b, c even before one of them is awaited.
        auto a = read(TapoReadMethod::info);
        auto b = read(TapoReadMethod::components);
        auto c = read(TapoReadMethod::energy);
        wait([&]() -> QCoro::Task<> {
            co_await a;
            co_await b;
            co_await c;
        }());
        // One after another: never two exchanges with the device at once.
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        // Three answers delayed by 300 ms each give the 900 ms above; reads running side by side
        // would be done after about 300.
        QCOMPARE(finished, (QStringList{"get_device_info", "component_nego", "get_energy_usage"}));
        QCOMPARE(fake.methods(), finished);
        QCOMPARE(fake.complaints(), QStringList());
    }

    void otherDevicesDoNotWait()
    {
        FakeTapo slow(Netns::device);
        FakeTapo quick(Netns::secondDevice);
        KlapSessions sessions;
        // Both sessions are made before the delay is set, so the slow device holds up its read
        // alone and no handshake.
        ask(sessions, slow.host());
        ask(sessions, quick.host());
        slow.setAnswerDelay(1500);
        bool slowDone = false;
        // Named, so its captures outlive the coroutine.
        const auto reading = [&]() -> QCoro::Task<> {
            co_await sessions.request(slow.host(), FakeTapo::defaultUsername, FakeTapo::defaultPassword,
                                      TapoReadMethod::info);
            slowDone = true;
        };
        auto slowRead = reading();
        ask(sessions, quick.host());
        // The quick read has finished while the slow one is still waiting for its answer. A single
        // queue for all devices would have set slowDone by now.
        QVERIFY(!slowDone);
        // The running coroutine refers to locals of this function, so it must end before they are
        // destroyed.
        wait(std::move(slowRead));
    }

    void refusedBeforeAnyTraffic_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("public") << "192.0.2.77";
        QTest::newRow("name") << "tapo.local";
        // The blank is not trimmed away: the text is refused as it stands, though the address in
        // it is well formed.
        QTest::newRow("trailing blank") << "10.77.0.3 ";
        QTest::newRow("loopback") << "127.0.0.1";
    }
    void refusedBeforeAnyTraffic()
    {
        QFETCH(QString, host);
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        QCOMPARE(failure(sessions, host), QStringLiteral("Eine lokale IPv4-Adresse ist erforderlich."));
        QVERIFY(fake.exchanges().isEmpty());
    }

    void cancellationIsCheckedWhenTheTurnComes()
    {
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        ask(sessions, fake.host());
        fake.setAnswerDelay(400);
        const CancelToken cancel;
        // Stays empty unless a CancelledError arrives, so a queued read that wrongly succeeds
        // fails the comparison.
        std::optional<QString> second;
        auto first = sessions.request(fake.host(), FakeTapo::defaultUsername, FakeTapo::defaultPassword,
                                      TapoReadMethod::info);
        const auto queued = [&]() -> QCoro::Task<> {
            try {
                co_await sessions.request(fake.host(), FakeTapo::defaultUsername, FakeTapo::defaultPassword,
                                          TapoReadMethod::components, cancel);
            } catch (const CancelledError& error) {
                second = error.message();
            }
        };
        auto waiting = queued();
        // The first read holds the turn for 400 ms, so the cancel surely falls into the waiting
        // time of the second.
        cancel.cancel(); // while it waits for the turn: it still waits
        wait(std::move(first));
        wait(std::move(waiting));
        QCOMPARE(second, QStringLiteral("Vorgang abgebrochen."));
        // The cancelled read never touched the session, so it stays usable, unlike after a cancel
        // in the middle of an exchange.
        QVERIFY(sessions.hasSession(fake.host()));
        // One entry is from the read that made the session and one from first; component_nego
        // never reached the device.
        QCOMPARE(fake.methods(), (QStringList{"get_device_info", "get_device_info"}));
        // The turn was handed on: the next read goes through.
        ask(sessions, fake.host());
        QCOMPARE(fake.handshakes(), 1);
    }

    void cancellationDuringTheExchangeDropsTheSession()
    {
        FakeTapo fake(Netns::device);
        KlapSessions sessions;
        ask(sessions, fake.host());
        fake.setAnswerDelay(3000);
        const CancelToken cancel;
        QElapsedTimer clock;
        clock.start();
        // Has to be started before failure, which blocks until the read ends.
        auto cancelling = cancelLater(cancel, std::chrono::milliseconds(200));
        QCOMPARE(failure(sessions, fake.host(), TapoReadMethod::info, cancel),
                 QStringLiteral("Vorgang abgebrochen."));
        // The answer would take 3000 ms and the cancel comes after 200, so the read must end at
        // the cancel and not wait for the device.
        QVERIFY(clock.elapsed() < 1500);
        QVERIFY(!sessions.hasSession(fake.host()));
        QCOMPARE(fake.handshakes(), 1); // not repeated
        wait(std::move(cancelling));
    }
};

// Q_OBJECT classes defined in a .cpp file need the generated .moc included at its end, or their
// meta-object code is missing.
ENLUMO_TEST(KlapSessionsTest)
#include "tst_KlapSessions.moc"
