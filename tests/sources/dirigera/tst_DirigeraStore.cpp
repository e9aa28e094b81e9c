/*
 * Drives DirigeraStore through its whole course against a fake hub: probe() fetches the
 * certificate's digest, trust() pins it, beginPairing() and finishPairing() obtain a token, and
 * refresh() reads the meters into the devices file and the history. The steps build on each other
 * through stored state, namely the settings hub.host and hub.pin.<address> and a token kept per
 * address. Tests set this state directly where they need only a later step. Results are judged by
 * the store's message, by the files under m_root and by the requests the fake hub recorded, which
 * also show what was not sent.
 */
#include "core/ConnectionSecrets.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "platform/AtomicFile.h"
#include "platform/DeviceHttpClient.h"
#include "platform/ObservedSettings.h"
#include "platform/Settings.h"
#include "sources/collector/CollectorImport.h"
#include "sources/dirigera/DirigeraImport.h"
#include "sources/dirigera/DirigeraStore.h"
#include "support/Await.h"
#include "support/FakeHub.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <memory>

using TestSupport::wait;
namespace Netns = TestSupport::Netns;

namespace {

// The texts are repeated here in full because the store reports its outcome as a message; a change
// of wording there has to be made here too.
const QString probed = QStringLiteral(
    "Zertifikat empfangen. Diesen Fingerabdruck nur bestätigen, wenn die Adresse zu deinem Hub gehört.");
const QString noCertificate =
    QStringLiteral("Kein Zertifikat empfangen. Hub-Adresse, Netzwerkfreigabe und Erreichbarkeit prüfen.");
const QString localOnly = QStringLiteral("Lokale IPv4-Adresse erforderlich.");
const QString pressButton =
    QStringLiteral("Jetzt die Aktionstaste am DIRIGERA drücken, anschließend Kopplung abschließen.");
const QString paired = QStringLiteral("Gekoppelt. Messgeräte können jetzt geladen werden.");
const QString emptyHub = QStringLiteral("Hub erreichbar; noch keine unterstützten Messgeräte vorhanden.");

// One text serves for refused statuses and differs only in the number, so http(403) gives
// "DIRIGERA HTTP 403: ...".
QString http(int status)
{
    return QStringLiteral("DIRIGERA HTTP %1: Netzwerk, Kopplung oder Zugang prüfen.").arg(status);
}

// Builds one device object without the surrounding brackets; callers add '[' and ']'. The id also
// serves as the name.
QByteArray outlet(const QString& id, double watts, bool reachable = true)
{
    // The first arg() call fills %1, in both places, and %2 together. %3 is then the lowest marker
    // left and takes the watts, so the calls can't be swapped.
    return QStringLiteral(R"({"id":"%1","deviceType":"outlet","isReachable":%2,)"
                          R"("attributes":{"customName":"%1","currentActivePower":%3}})")
        .arg(id, reachable ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(watts)
        .toUtf8();
}

// The settings file as it is now, every key.
QStringList settingKeys()
{
    // Only keys are compared, so this reveals settings that were added or removed, not changed
    // values.
    return Settings::open()->allKeys();
}

} // namespace

// The hub's store against a fake hub at a private address of the test's own
// network namespace, with a Secret Service of the test's own for the token.
class DirigeraStoreTest : public QObject
{
    Q_OBJECT

    QString m_root;
    std::unique_ptr<FakeHub> m_hub;
    // Declared after the hub and therefore destroyed before it, the same order that cleanup()
    // follows.
    std::unique_ptr<DirigeraStore> m_store;

    // Writes the pin straight into the settings, without probe() and trust(). The store finds it
    // because the key is made from the hub's address.
    void pinHub()
    {
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.") + m_hub->host(), m_hub->fingerprint());
    }
    // Pinned and with the hub's token, as after a pairing.
    void pairDirectly()
    {
        pinHub();
        wait(m_store->disk().saveToken(m_hub->token(), m_hub->host()));
    }
    // Reads the history back from disk through a database object of its own, so it shows what was
    // really stored and not what the store holds in memory. The entries are joined in the order in
    // which the database lists them.
    QList<DirigeraMeter> history() const
    {
        QList<DirigeraMeter> meters;
        HistoryDatabase database(m_root);
        for (const HistoryDatabase::Entry& entry : database.entries(QStringLiteral("Dirigera")))
            meters += HistoryLines::decode<DirigeraMeter>(database.read(entry.path));
        return meters;
    }
    QByteArray devicesFile() const
    {
        return AtomicFile::read(m_root + QStringLiteral("/Dirigera/devices.json"));
    }

private slots:
    // The tests listen on fixed addresses that exist only in the prepared network namespace. When
    // initTestCase() fails, QtTest runs none of the test functions.
    void initTestCase() { QVERIFY2(Netns::active(), "runs only inside tests/support/in-netns"); }
    // Runs before each test function and before each row of a table. The fresh home must come
    // first, because the store reads its settings when it is constructed.
    void init()
    {
        m_root = TestSupport::useFreshHome() + QStringLiteral("/data");
        m_hub = std::make_unique<FakeHub>();
        m_store = std::make_unique<DirigeraStore>(m_root);
        m_store->setHost(m_hub->host());
    }
    void cleanup()
    {
        // A running operation may still use the hub and the files, so the event loop is run until
        // the store is idle. Then the store goes before the hub it talks to.
        QTRY_VERIFY(!m_store->busy());
        m_store.reset();
        m_hub.reset();
    }

    void startsWithTheHouseholdAddressOrTheTrustedOne()
    {
        // init() has already called setHost() on another store, yet this one starts with the
        // default address: setting a host alone doesn't save it.
        DirigeraStore fresh(m_root);
        QCOMPARE(fresh.host(), QStringLiteral("192.168.1.40"));
        QCOMPARE(fresh.message(), DirigeraStore::initialMessage);
        QVERIFY(!fresh.trusted() && !fresh.busy() && !fresh.pairing() && fresh.devices().isEmpty());
        QVERIFY(!fresh.lastSuccess());
        ObservedSettings::shared().setValue(QStringLiteral("hub.host"), QStringLiteral("10.77.0.4"));
        // A new store is needed to see the saved address, as it is taken up on construction.
        QCOMPARE(DirigeraStore(m_root).host(), QStringLiteral("10.77.0.4"));
        // A saved address is not enough for automatic reading.
        QVERIFY(!DirigeraStore::automatic());
    }

    // Nothing is contacted, not even by the probe: a listener at the
    // refused address sees no connection at all.
    void refusesAddressesBeforeAnyConnection_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("listening");
        // The second column is where a connection would arrive if the address in the first were
        // accepted after all.
        QTest::newRow("host name") << "dirigera.local"
                                   << "10.77.0.3";
        QTest::newRow("public address") << "192.0.2.77"
                                        << "192.0.2.77";
        QTest::newRow("leading zero") << "10.77.0.03"
                                      << "10.77.0.3";
        // Loopback is local in the everyday sense but not accepted as a hub address.
        QTest::newRow("loopback") << "127.0.0.1"
                                  << "127.0.0.1";
        QTest::newRow("just outside 172.16/12") << "172.32.0.3"
                                                << "172.32.0.3";
    }
    void refusesAddressesBeforeAnyConnection()
    {
        QFETCH(QString, host);
        QFETCH(QString, listening);
        // The fake hub must give up its address and port first, since in some rows the listener
        // binds the same ones.
        m_hub.reset();
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress(listening), FakeHub::port));
        m_store->setHost(host);
        wait(m_store->probe());
        QCOMPARE(m_store->message(), localOnly);
        QVERIFY(m_store->fingerprint().isEmpty());

        // Pinned and with a token, every request is refused as well.
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.") + host, QString(64, QLatin1Char('a')));
        wait(m_store->disk().saveToken(QStringLiteral("t"), host));
        // trusted() looks only at the stored pin. This makes sure that the refusals below come
        // from the address and not from missing trust.
        QVERIFY(m_store->trusted());
        wait(m_store->refresh());
        QCOMPARE(m_store->message(), localOnly);
        wait(m_store->beginPairing());
        QCOMPARE(m_store->message(), localOnly);
        QVERIFY(!m_store->pairing());
        // Gives a late connection time to arrive and lets the event loop handle it; without the
        // wait an empty queue would prove little.
        QTest::qWait(50);
        QVERIFY(!listener.hasPendingConnections());
    }

    void theProbeTakesTheDigestAndStoresNothing()
    {
        const QStringList before = settingKeys();
        QSignalSpy trusted(m_store.get(), &DirigeraStore::trustedChanged);
        wait(m_store->probe());
        QCOMPARE(m_store->fingerprint(), m_hub->fingerprint());
        QCOMPARE(m_store->message(), probed);
        QVERIFY(!m_store->busy());
        QVERIFY(!m_store->trusted());
        QCOMPARE(settingKeys(), before);
        // The digest comes from the TLS handshake alone, so the hub never sees an HTTP request.
        QVERIFY(m_hub->requests().isEmpty());
        QVERIFY(trusted.isEmpty());
    }

    void aProbeWithoutAnswerSaysSo()
    {
        // No hub has been started at the second address here, so there is no certificate to
        // receive.
        m_store->setHost(Netns::secondDevice.toString());
        wait(m_store->probe());
        QCOMPARE(m_store->message(), noCertificate);
        QVERIFY(m_store->fingerprint().isEmpty());
    }

    void trustPinsTheProbedDigestForTheAddress()
    {
        const QString before = m_store->message();
        // Without a probed digest trust() has nothing to pin, and it leaves the message as it was.
        m_store->trust();
        QCOMPARE(m_store->message(), before);
        QVERIFY(!m_store->trusted());

        wait(m_store->probe());
        QSignalSpy trusted(m_store.get(), &DirigeraStore::trustedChanged);
        m_store->trust();
        QVERIFY(m_store->trusted());
        QCOMPARE(trusted.size(), 1);
        QCOMPARE(m_store->message(),
                 QStringLiteral("Hub-Zertifikat fest hinterlegt. Änderungen werden blockiert."));
        QCOMPARE(ObservedSettings::shared().value(QStringLiteral("hub.pin.10.77.0.3")).toString(),
                 m_hub->fingerprint());
        QCOMPARE(ObservedSettings::shared().value(QStringLiteral("hub.host")).toString(), m_hub->host());
        // The pin follows the address typed.
        m_store->setHost(QStringLiteral("10.77.0.4"));
        // There is no pin for this address. The one for the hub stays stored, so going back to it
        // below restores the trust without another probe.
        QVERIFY(!m_store->trusted());
        m_store->setHost(m_hub->host());
        QVERIFY(m_store->trusted());
    }

    // A digest seen at one address must never be pinned for another.
    void anotherAddressDropsTheProbedDigest()
    {
        wait(m_store->probe());
        QVERIFY(!m_store->fingerprint().isEmpty());
        m_store->setHost(QStringLiteral("10.77.0.4"));
        QVERIFY(m_store->fingerprint().isEmpty());
        // The digest was dropped with the change of address, so this call does nothing and no pin
        // appears for 10.77.0.4.
        m_store->trust();
        QVERIFY(DirigeraStore::pinFor(QStringLiteral("10.77.0.4")).isEmpty());
        m_store->setHost(m_hub->host());
        // Going back doesn't bring the digest back either; it takes a new probe.
        QVERIFY(m_store->fingerprint().isEmpty());
        QVERIFY(!m_store->trusted());
    }

    // The full course as a user meets it, with no state set directly. It ends with a check that
    // the list in memory, the devices file and the history fit together.
    void pairsWithTheButtonAndReadsTheMeters()
    {
        wait(m_store->probe());
        m_store->trust();
        // Trust alone doesn't switch on automatic reading; that comes with the finished pairing
        // below.
        QVERIFY(!DirigeraStore::automatic());
        wait(m_store->beginPairing());
        QCOMPARE(m_store->message(), pressButton);
        QVERIFY(m_store->pairing());
        // value(0) gives an empty request if none arrived, so the comparison fails cleanly where
        // first() would be invalid.
        const LocalHttpPeer::Request authorize = m_hub->requests().value(0);
        QCOMPARE(authorize.method, QByteArray("GET"));
        QVERIFY(
            authorize.target.startsWith("/v1/oauth/authorize?audience=homesmart.local&response_type=code&"));

        wait(m_store->finishPairing());
        QCOMPARE(m_store->message(), paired);
        QVERIFY(m_hub->refusals().isEmpty());
        QVERIFY(!m_store->pairing());
        QVERIFY(DirigeraStore::automatic());
        QCOMPARE(wait(m_store->disk().token(m_hub->host())), std::optional<QString>(m_hub->token()));
        // Finishing twice is not possible.
        m_hub->clearRequests();
        // The first success used up the code, so a second call returns without sending anything.
        wait(m_store->finishPairing());
        QVERIFY(m_hub->requests().isEmpty());

        m_hub->setDevices(TestSupport::fixture(QStringLiteral("sources/dirigera/fixtures/devices.json")));
        // Taken before the read, as the lower bound for the time of success.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        wait(m_store->refresh());
        QCOMPARE(m_store->message(), QStringLiteral("3 elektrische Messgeräte geladen."));
        QStringList names;
        for (const DirigeraMeter& meter : m_store->devices())
            names << meter.name;
        QCOMPARE(names, (QStringList{"Waschmaschine", "Kühlschrank", "Wärmepumpe"}));
        QVERIFY(m_store->lastSuccess() && *m_store->lastSuccess() >= before);
        QCOMPARE(DirigeraMeter::decodeList(devicesFile()), m_store->devices());
        // The history gets only the first and third of the three meters, so it isn't simply a copy
        // of the devices file.
        QCOMPARE(history(), (QList<DirigeraMeter>{m_store->devices()[0], m_store->devices()[2]}));
        const LocalHttpPeer::Request read = m_hub->requests("/v1/devices").value(0);
        // The token goes out as a bearer token with the request for the devices.
        QCOMPARE(read.headers.value("authorization"), "Bearer " + m_hub->token().toUtf8());
        QVERIFY(!m_store->message().contains(m_hub->token()));
    }

    void pairingFailuresKeepWhatWasThere()
    {
        pinHub();
        // The hub answers with a code that is a number instead of text. It is not converted, so no
        // pairing begins and finishing it sends no token request.
        m_hub->setCodeAnswer(FakeHub::CodeAnswer::number);
        wait(m_store->beginPairing());
        QCOMPARE(m_store->message(), QStringLiteral("Hub hat keinen Kopplungscode geliefert."));
        QVERIFY(!m_store->pairing());
        wait(m_store->finishPairing());
        QVERIFY(m_hub->requests("/v1/oauth/token").isEmpty());

        m_hub->setCodeAnswer(FakeHub::CodeAnswer::text);
        wait(m_store->beginPairing());
        QVERIFY(m_store->pairing());
        // A token different from the one used so far makes it visible if a failed attempt were to
        // overwrite the stored one.
        m_hub->setToken(QStringLiteral("neues-token-nach-dem-fehler"));
        // Read instead of assumed to be empty, so the check below holds whatever was stored for
        // this address before.
        const std::optional<QString> stored = wait(m_store->disk().token(m_hub->host()));
        m_hub->setTokenAnswer(FakeHub::TokenAnswer::empty);
        wait(m_store->finishPairing());
        QCOMPARE(m_store->message(), QStringLiteral("Kein Zugangstoken erhalten."));
        // A failed exchange keeps the pairing open, so the user can try again without pressing the
        // button anew.
        QVERIFY(m_store->pairing());
        QCOMPARE(wait(m_store->disk().token(m_hub->host())), stored);
        QVERIFY(!DirigeraStore::automatic());
        m_hub->setAnswer(QStringLiteral("oauth/token"), {403, "{}", {}, 0});
        wait(m_store->finishPairing());
        QCOMPARE(m_store->message(), http(403));
        QVERIFY(m_store->pairing());

        // The same code and verifier work once the hub hands out a token.
        m_hub->clearAnswer(QStringLiteral("oauth/token"));
        m_hub->setTokenAnswer(FakeHub::TokenAnswer::token);
        wait(m_store->finishPairing());
        QCOMPARE(m_store->message(), paired);
        // One request for the refused code and one for the good one: neither failed exchange
        // fetched a new code.
        QCOMPARE(m_hub->requests("/v1/oauth/authorize").size(), 2);
        QCOMPARE(wait(m_store->disk().token(m_hub->host())), std::optional<QString>(m_hub->token()));
    }

    void aCodeBelongsToItsAddressAndPin()
    {
        pinHub();
        wait(m_store->beginPairing());
        m_store->setHost(QStringLiteral("10.77.0.4"));
        // The other address gets the same digest as its pin, so only the address differs from the
        // time the code was issued.
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.10.77.0.4"), m_hub->fingerprint());
        const QString message = m_store->message();
        wait(m_store->finishPairing());
        QCOMPARE(m_store->message(), message);
        m_store->setHost(m_hub->host());
        // Now the address is right again and the pin is different.
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.10.77.0.3"),
                                            QString(64, QLatin1Char('b')));
        wait(m_store->finishPairing());
        QCOMPARE(m_store->message(), message);
        QVERIFY(m_hub->requests("/v1/oauth/token").isEmpty());

        // A probe ends the pairing.
        pinHub();
        // Address and pin match once more at this point, so it is the probe alone that makes the
        // last attempt send nothing.
        wait(m_store->probe());
        QVERIFY(!m_store->pairing());
        wait(m_store->finishPairing());
        QVERIFY(m_hub->requests("/v1/oauth/token").isEmpty());
    }

    void aFailingRandomSourceSendsNothing()
    {
        pinHub();
        // Stands for a system that can't supply random bytes. Pairing has to stop there, before
        // the hub gets any request.
        m_store->setRandomSource([](qsizetype) { return std::nullopt; });
        wait(m_store->beginPairing());
        QCOMPARE(m_store->message(), QStringLiteral("Zufallsquelle nicht verfügbar."));
        QVERIFY(m_hub->requests().isEmpty());
    }

    void refusedAnswersGiveTheirTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("message");
        // Two bytes are just enough for the empty list [], so in the short rows the status decides
        // the outcome.
        QTest::newRow("redirect, not followed") << 302 << qsizetype(2) << http(302);
        QTest::newRow("unauthorised") << 401 << qsizetype(2) << http(401);
        QTest::newRow("any 2xx") << 203 << qsizetype(2) << emptyHub;
        // The limit lies between this row and the next: 9999999 bytes are read, 10000000 are
        // refused.
        QTest::newRow("largest body") << 200 << qsizetype(9999999) << emptyHub;
        QTest::newRow("one byte more")
            << 200 << qsizetype(10000000) << QStringLiteral("DIRIGERA-Antwort zu groß.");
        // The status is judged before the size, so an oversized error answer still reports its
        // status.
        QTest::newRow("large refusal") << 500 << qsizetype(10000000) << http(500);
    }
    void refusedAnswersGiveTheirTexts()
    {
        QFETCH(int, status);
        QFETCH(qsizetype, size);
        QFETCH(QString, message);
        pairDirectly();
        // Waits at the address named in the Location header. A redirect that was followed would
        // show up here as a request, possibly with the token.
        FakeHub elsewhere(Netns::secondDevice);
        m_hub->setAnswer(
            QStringLiteral("devices"),
            {status, FakeHub::paddedList(size), {{"Location", "https://10.77.0.4:8443/v1/devices"}}, 0});
        wait(m_store->refresh());
        QCOMPARE(m_store->message(), message);
        QVERIFY(elsewhere.requests().isEmpty());
        // Only an accepted answer sets the time of success; the store is new for each row, so it
        // starts without one.
        QCOMPARE(m_store->lastSuccess().has_value(), message == emptyHub);
    }

    // The pinned hub is replaced: the request ends at the TLS stage, the
    // token never leaves, nothing stored changes; a new probe and trust mend it.
    void anotherCertificateIsRefusedBeforeTheRequest()
    {
        pairDirectly();
        m_hub->setDevices('[' + outlet(QStringLiteral("o1"), 5) + ']');
        wait(m_store->refresh());
        const QList<DirigeraMeter> devices = m_store->devices();
        const QByteArray file = devicesFile();
        const QString pin = DirigeraStore::pinFor(m_hub->host());

        m_hub->swapCertificate();
        // Removes the record of the first, successful read so that the check below sees only what
        // came after the swap.
        m_hub->clearRequests();
        wait(m_store->refresh());
        QCOMPARE(m_store->message(),
                 QStringLiteral(
                     "Das Zertifikat des Hubs stimmt nicht mit dem hinterlegten Fingerabdruck überein."));
        QVERIFY(m_hub->requests().isEmpty());
        // Memory, file, pin and token are compared with their state before the swap; a refused
        // certificate must not cost the user any of them.
        QCOMPARE(m_store->devices(), devices);
        QCOMPARE(devicesFile(), file);
        QCOMPARE(DirigeraStore::pinFor(m_hub->host()), pin);
        QCOMPARE(wait(m_store->disk().token(m_hub->host())), std::optional<QString>(m_hub->token()));

        wait(m_store->probe());
        QCOMPARE(m_store->fingerprint(), m_hub->fingerprint());
        QVERIFY(m_store->fingerprint() != pin);
        m_store->trust();
        wait(m_store->refresh());
        // No new pairing was needed: the token belongs to the address and outlives the change of
        // pin.
        QCOMPARE(m_store->message(), QStringLiteral("1 elektrische Messgeräte geladen."));
    }

    void aReadWithoutPinChangesNothing()
    {
        QSignalSpy busy(m_store.get(), &DirigeraStore::busyChanged);
        wait(m_store->refresh());
        QCOMPARE(m_store->message(), DirigeraStore::initialMessage);
        // The store gives up before it turns busy, so a display bound to that state doesn't
        // flicker.
        QVERIFY(busy.isEmpty());
        QVERIFY(m_hub->requests().isEmpty());
    }

    void aReadWithoutTokenAsksForPairing()
    {
        // The second address is used because no test in this class saves a token for it, so none
        // can be found here, whichever tests ran before.
        FakeHub unpaired(Netns::secondDevice);
        m_store->setHost(unpaired.host());
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.") + unpaired.host(),
                                            unpaired.fingerprint());
        wait(m_store->refresh());
        QCOMPARE(m_store->message(), QStringLiteral("DIRIGERA zuerst koppeln."));
        QVERIFY(unpaired.requests().isEmpty());
        QVERIFY(!QFile::exists(m_root + QStringLiteral("/Dirigera/devices.json")));
    }

    void anEmptyListIsWrittenAndReported()
    {
        pairDirectly();
        wait(m_store->refresh());
        QCOMPARE(m_store->message(), emptyHub);
        // An empty list replaces the file's content like any other list and counts as a success,
        // but adds nothing to the history.
        QCOMPARE(devicesFile(), QByteArray("[]"));
        QVERIFY(history().isEmpty());
        QVERIFY(m_store->lastSuccess());

        // An object instead of a list is the decoder's error, and its text reaches the user
        // unchanged. The earlier time of success stays.
        m_hub->setDevices("{}");
        const QDateTime success = *m_store->lastSuccess();
        wait(m_store->refresh());
        QCOMPARE(m_store->message(), QStringLiteral("DIRIGERA: ungültige Geräteliste"));
        QCOMPARE(*m_store->lastSuccess(), success);
    }

    // The devices file is already the new one; the list and the day follow at the next read.
    void aFailingAppendKeepsTheListAndIsRetried()
    {
        pairDirectly();
        m_hub->setDevices('[' + outlet(QStringLiteral("o1"), 5) + ']');
        // A directory with the name of the database file makes opening it fail, while the devices
        // file can still be written.
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/history.sqlite3")));
        wait(m_store->refresh());
        QVERIFY(!m_store->message().contains(QStringLiteral("geladen")));
        QVERIFY(m_store->devices().isEmpty());
        QVERIFY(!m_store->lastSuccess());
        // The file holds the new meter although the list in memory is still empty, which shows
        // that it is written before the history.
        QCOMPARE(DirigeraMeter::decodeList(devicesFile()).size(), 1);

        QVERIFY(QDir(m_root + QStringLiteral("/history.sqlite3")).removeRecursively());
        wait(m_store->refresh());
        QCOMPARE(m_store->devices().size(), 1);
        QCOMPARE(history(), m_store->devices());
    }

    // A proxy named by the application stays out of the way of both the
    // probe and the requests: the digest shown is the one the requests meet.
    void neverGoesThroughAProxy()
    {
        pairDirectly();
        const QNetworkProxy previous = QNetworkProxy::applicationProxy();
        // The second device runs no proxy here, so a client that uses this setting can't get
        // through.
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, Netns::secondDevice.toString(), 3128));
        wait(m_store->probe());
        wait(m_store->refresh());
        // The proxy is really in the way of a client that follows it.
        DeviceHttpClient following(
            DeviceHttpClient::Options{.pinnedSha256 = m_hub->fingerprint().toLatin1()});
        QVERIFY_THROWS_EXCEPTION(
            DeviceHttpError, wait(following.get(QUrl(QStringLiteral("https://10.77.0.3:8443/v1/devices")))));
        // The application proxy applies to the whole process and would disturb later tests, so it
        // is put back before the comparisons, which leave the function on failure.
        QNetworkProxy::setApplicationProxy(previous);
        QCOMPARE(m_store->fingerprint(), m_hub->fingerprint());
        QCOMPARE(m_store->message(), emptyHub);
    }

    void theCollectorImportTakesTheTrustedHub()
    {
        // Without a pin the hub isn't offered at all.
        CollectorImport::Connections untrusted;
        DirigeraImport::offer(*m_store, untrusted);
        QVERIFY(!untrusted.dirigera);

        pairDirectly();
        CollectorImport::Connections known;
        DirigeraImport::offer(*m_store, known);
        // Starts from an empty list, so the one source that comes back was built from the offered
        // hub.
        const QList<CollectorSource> list = wait(CollectorImport::extendedList({}, known));
        QCOMPARE(list.size(), 1);
        const CollectorSource& hub = list.first();
        QCOMPARE(hub.kind, QStringLiteral("dirigera"));
        QCOMPARE(hub.name, QStringLiteral("IKEA DIRIGERA"));
        QCOMPARE(hub.host, std::optional<QString>(m_hub->host()));
        QCOMPARE(hub.token, std::optional<QString>(m_hub->token()));
        QCOMPARE(hub.fingerprint, std::optional<QString>(m_hub->fingerprint()));
        QVERIFY(hub.enabled);
        QCOMPARE(hub.interval, 60);

        // Trusted but never paired: no hub source.
        FakeHub unpaired(Netns::secondDevice);
        m_store->setHost(unpaired.host());
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.") + unpaired.host(),
                                            unpaired.fingerprint());
        CollectorImport::Connections withoutToken;
        DirigeraImport::offer(*m_store, withoutToken);
        // The offer depends only on trust. The missing token shows in the next step, where
        // extendedList() yields no source for the hub.
        QVERIFY(withoutToken.dirigera);
        QVERIFY(wait(CollectorImport::extendedList({}, withoutToken)).isEmpty());
    }
};

ENLUMO_TEST(DirigeraStoreTest)
#include "tst_DirigeraStore.moc"
