/*
 * Runs the broadcast search for Tapo devices against a responder that records the probes and
 * answers for made-up devices. The first class needs a namespace with a small local network and
 * checks targets, rounds, filtering, cancelling and duration; the second needs one without a
 * network and checks the early error. Most searches use short windows, while the cancel test takes
 * the default ones so that the cancel falls inside a window. The rules for a single answer are
 * also tested without a socket, through discoveryHost.
 */
#include "sources/tapo/TapoError.h"
#include "sources/tapo/TapoMeterDiscovery.h"
#include "sources/tapo/TapoMeterRules.h"
#include "support/Await.h"
#include "support/NetnsAddresses.h"
#include "support/TapoResponder.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <qcoro/qcorotimer.h>

namespace {

using TestSupport::wait;
namespace Lan = TestSupport::Lan;
using namespace std::chrono_literals;

// Short windows, so a search of three networks takes a moment, not 13 s.
const TapoMeterDiscovery::Timing quick{200ms, 50ms};

// A complete valid answer: 16 bytes of header, then the JSON body. Tests cut it at byte 16 to get
// either part alone.
const QByteArray plug = TapoResponder::answer(QStringLiteral("SMART.TAPOPLUG"), QStringLiteral("KLAP"));

// Returns an empty string when the search succeeds, so a missing error does not match an expected
// sentence.
QString failure(CancelToken cancel = {}, TapoMeterDiscovery::Timing timing = quick)
{
    try {
        wait(TapoMeterDiscovery::scan(std::move(cancel), timing));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

QCoro::Task<> cancelLater(CancelToken cancel, std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    cancel.cancel();
}

// UDP sockets of this namespace other than the responder's (bound to 20002).
int foreignUdpSockets()
{
    QFile table(QStringLiteral("/proc/net/udp"));
    // -1 cannot be mistaken for a count.
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    // Starts at 1 to pass over the table's heading.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // The second field is the local address with its port in hex: 4E22 is 20002. The size
        // check also skips the empty piece after the last line break.
        if (fields.size() > 2 && !fields[1].endsWith(":4E22"))
            ++count;
    }
    return count;
}

} // namespace

// The network search inside the test's own namespace with a small local
// network (in-netns-with-lan), against devices answering broadcasts there.
class TapoDiscoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!Lan::active())
            QFAIL("runs only through tests/support/in-netns-with-lan");
    }

    // Up, broadcast-capable and private or link-local; one target per network.
    void targetsAreThePrivateNetworks() { QCOMPARE(TapoMeterDiscovery::broadcastTargets(), Lan::broadcasts); }

    void threeRoundsOverTheTargetsInTextOrder()
    {
        TapoResponder responder;
        // Without devices the search ends normally with an empty list; finding nothing is not an
        // error.
        QCOMPARE(wait(TapoMeterDiscovery::scan({}, quick)), QStringList());
        QStringList destinations;
        for (const TapoResponder::Probe& probe : responder.probes()) {
            destinations.append(probe.destination.toString());
            QCOMPARE(probe.payload, TapoMeterDiscovery::probe());
        }
        // Each round goes over all targets before the next begins. Three probes in a row to one
        // network would give another order.
        QCOMPARE(destinations, Lan::broadcasts + Lan::broadcasts + Lan::broadcasts);
        QCOMPARE(TapoMeterDiscovery::probe().toHex(), QByteArray("020000010000000000000000463cb5d3"));
    }

    void acceptsKlapPlugsAndSwitchesOnly()
    {
        TapoResponder responder;
        responder.addDevice({Lan::firstDevice, plug});
        // Lower-case type and scheme are accepted too: the comparison ignores case.
        responder.addDevice({Lan::secondDevice, TapoResponder::answer(QStringLiteral("smart.taposwitch"),
                                                                      QStringLiteral("klap"))});
        responder.addDevice({Lan::thirdDevice,
                             TapoResponder::answer(QStringLiteral("SMART.TAPOPLUG"), QStringLiteral("AES"))});
        // Only the header: too short.
        responder.addDevice({Lan::otherNetworkDevice, plug.left(16)});
        // From another port.
        responder.addDevice({Lan::thirdDevice, plug, 20003});
        // The third device answers twice, once with the wrong scheme and once from another port,
        // and neither may bring it into the list.
        const QStringList found = wait(TapoMeterDiscovery::scan({}, quick));
        // Answered in every round, listed once, in text order.
        QCOMPARE(found, (QStringList{Lan::firstDevice.toString(), Lan::secondDevice.toString()}));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("accepted");
        // discoveryHost gets the body without the header.
        const QByteArray body = plug.mid(16);
        QTest::newRow("plug") << body << "192.168.1.20" << true;
        QTest::newRow("public sender") << body << "8.8.8.8" << false;
        QTest::newRow("one byte, not JSON") << QByteArray("x") << "192.168.1.20" << false;
        QTest::newRow("trailing bytes") << body + " x"
                                        << "192.168.1.20" << false;
        QTest::newRow("array") << QByteArray("[]") << "192.168.1.20" << false;
        QTest::newRow("bulb") << TapoResponder::answer("SMART.TAPOBULB", "KLAP").mid(16) << "192.168.1.20"
                              << false;
        QTest::newRow("no scheme") << QByteArray(R"({"result":{"device_type":"SMART.TAPOPLUG"}})")
                                   << "10.0.0.5" << false;
        QTest::newRow("result not an object")
            << QByteArray(R"({"result":"SMART.TAPOPLUG"})") << "10.0.0.5" << false;
        QTest::newRow("encryption not a text")
            << QByteArray(
                   R"({"result":{"device_type":"SMART.TAPOPLUG","mgt_encrypt_schm":{"encrypt_type":1}}})")
            << "10.0.0.5" << false;
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, sender);
        QFETCH(bool, accepted);
        // The accepted host is the sender's address, not something read from the body; a refused
        // answer gives no value.
        QCOMPARE(TapoMeterRules::discoveryHost(body, sender),
                 accepted ? std::optional(sender) : std::nullopt);
    }

    void cancelInsideAWindowEndsTheSearchAndClosesTheSocket()
    {
        TapoResponder responder;
        // Counted before the search, so sockets that were open already do not disturb the
        // comparison afterwards.
        const int before = foreignUdpSockets();
        const CancelToken cancel;
        auto cancelling = cancelLater(cancel, 600ms);
        QElapsedTimer clock;
        clock.start();
        // The real windows: the first one is still open when the cancel comes.
        QCOMPARE(failure(cancel, TapoMeterDiscovery::Timing{}), QStringLiteral("Vorgang abgebrochen."));
        // The cancel comes at 600 ms; 250 more are allowed for noticing it and 200 for a slow
        // machine, 1050 in all.
        QVERIFY2(clock.elapsed() < 600 + 250 + 200, qPrintable(QString::number(clock.elapsed())));
        // One probe went out before the cancel, and no second window was opened.
        QCOMPARE(responder.probes().size(), 1);
        QCOMPARE(foreignUdpSockets(), before);
        wait(std::move(cancelling));

        // Cancelled before it starts: not a single probe.
        TapoResponder quiet;
        // The token stays cancelled, so this search has to stop before its first send.
        QCOMPARE(failure(cancel), QStringLiteral("Vorgang abgebrochen."));
        QVERIFY(quiet.probes().isEmpty());
    }

    void aWholeSearchTakesItsWindows()
    {
        QElapsedTimer clock;
        clock.start();
        wait(TapoMeterDiscovery::scan({}, quick));
        // Three rounds over three networks with 200 ms each make 1800 ms: the search waits out
        // each window even when nobody answers.
        QVERIFY(clock.elapsed() >= 3 * 3 * 200);
    }
};

// The plain namespace: loopback only, so no network to search.
class TapoDiscoveryWithoutNetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void noPrivateNetwork()
    {
        TapoResponder responder;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failure(),
                 QStringLiteral("Kein privates IPv4-Netz für die Suche gefunden. WLAN/Ethernet prüfen "
                                "oder eine Geräte-IP eingeben."));
        // The error comes at once, without waiting through windows that have no target.
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(responder.probes().isEmpty());
        QVERIFY(TapoMeterDiscovery::broadcastTargets().isEmpty());
    }
};

// The two classes need different namespaces, so they cannot both pass in the same run.
ENLUMO_TEST(TapoDiscoveryTest)
ENLUMO_TEST(TapoDiscoveryWithoutNetworkTest)
#include "tst_TapoDiscovery.moc"
