/*
 * Drives the engine through pairing against a scripted backend and a hand-moved clock, so outcomes
 * that depend on time or on device answers can be produced at will. Tests open a fixture, usually
 * bring a controller up, call pair, feed in backend reports and compare the events as text. Those
 * comparisons depend on order: events left over from an earlier step have to be taken before the
 * next one is checked. Besides the events, the tests look at the recorded backend calls and at the
 * stored nodes file.
 */
#include "EngineFixture.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The expected texts are spelled out in full, with the kind of event in front and the flags in
// brackets behind, so a changed wording or flag fails the comparison.
const QString searching =
    QStringLiteral("state Suche Gerät und stelle sichere Kopplung her … [running] [pairing]");
const QString paired = QStringLiteral("state Gerät gekoppelt · Energieattribute werden geprüft [running]");
const QString stopped = QStringLiteral("state Controller gestoppt; Kopplungen bleiben gespeichert");
const QString notFinished = QStringLiteral("state Kopplung nicht abgeschlossen · Controller neu starten");
// Starts with a space because it is appended directly to the sentence of an error.
const QString hint =
    QStringLiteral(" Geräteattestierung bleibt aktiv. Bei einem abgelaufenen Code in Apple Home einen "
                   "neuen Freigabecode erzeugen.");
const QString code = QStringLiteral("34970112332");

// A running controller on a new fabric, no nodes, trust of the given age.
void runningController(EngineFixture& f, qint64 trustAge = 60)
{
    // The age is in seconds. Taking the events after opening and after starting empties the
    // record, so a test's first comparison sees only what its own calls caused.
    f.writeTrust(trustAge);
    f.open();
    f.take();
    f.engine->start();
    f.takeAtLeast(1);
}

std::uint64_t pendingNode(EngineFixture& f)
{
    // The engine picks the node ID itself, so the tests learn it from the second word of the
    // newest "session" call. With no such call the result is 0, which the range check in
    // successfulCommissioning rejects.
    const QStringList sessions = f.backend.calls().filter(QStringLiteral("session "));
    return sessions.isEmpty() ? 0 : sessions.last().section(u' ', 1, 1).toULongLong();
}

} // namespace

class MatterCommissioningTest : public QObject
{
    Q_OBJECT

private slots:
    void successfulCommissioning()
    {
        EngineFixture f;
        runningController(f);
        f.engine->pair(QStringLiteral("Wärmepumpe"), code);
        const QList<MatterEvent::Any> first = f.takeAtLeast(2);
        QCOMPARE(EngineFixture::describe(first), (QStringList{QStringLiteral("nodes 1"), searching}));
        const std::uint64_t node = pendingNode(f);
        QVERIFY(node >= 1 && node <= 0x00FFFFFFEFFFFFFFull);
        const MatterNode stored = EngineFixture::only<MatterEvent::Nodes>(first).first().nodes.first();
        QCOMPARE(stored.id, node);
        QCOMPARE(stored.name, QStringLiteral("Wärmepumpe"));
        QCOMPARE(stored.added, EngineFixture::start);
        // The node is in the file before any device answered.
        QCOMPARE(MatterFiles::decodeNodes(f.readFile(QStringLiteral("devices.json"))),
                 QList<MatterNode>{stored});
        QVERIFY(f.readFile(QStringLiteral("devices.json")).startsWith(R"([{"added":)"));
        // The pairing code must not be written to disk along with the node.
        QVERIFY(!f.readFile(QStringLiteral("devices.json")).contains(code.toUtf8()));

        // The descriptor has to be scripted before the session is reported, since the engine goes
        // on from there by itself. Endpoint 1 given here is the ":1" in the endpoint list expected
        // below.
        f.backend.edit([&](ScriptedMatter::Script& script) {
            script.descriptors[node] = {ScriptedMatter::serverList(1, {144})};
        });
        f.backend.sessionEstablished();
        // The macro returns from the enclosing function when it times out. Inside the lambda that
        // ends only the wait: the failure is recorded and the lines below still run.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(f.backend.calls().contains(QStringLiteral("commission %1").arg(node)),
                                     30000);
        }();
        f.backend.commissioningComplete(std::nullopt, node);
        QCOMPARE(EngineFixture::describe(f.takeEndpointLists(1)),
                 (QStringList{paired, QStringLiteral("endpoints [%1:1]").arg(node)}));

        // The time-out after a completion does nothing; the stop is all that follows.
        f.timing->advance(120000ms);
        f.engine->stop();
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)).last(), stopped);
        QVERIFY(f.backend.calls().filter(QStringLiteral("cancel")).isEmpty());
    }

    void pairIsDroppedWhileStoppedOrPending()
    {
        EngineFixture f;
        f.writeTrust(60);
        f.open();
        f.take();
        // No controller runs yet, so this call must leave no trace. The stop that follows gives
        // the test something to wait for: had the pair caused an event, it would stand ahead of
        // the stop's two.
        f.engine->pair(QStringLiteral("A"), code);
        f.engine->stop();
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)),
                 (QStringList{QStringLiteral("endpoints []"), stopped}));
        QVERIFY(!QFile::exists(f.folder + QStringLiteral("/devices.json")));

        f.engine->start();
        f.takeAtLeast(1);
        f.engine->pair(QStringLiteral("A"), code);
        f.takeAtLeast(2);
        f.engine->pair(QStringLiteral("B"), code);
        f.engine->cancel(); // the fence: a cancel of the first one
        const QStringList texts = EngineFixture::describe(f.takeAtLeast(3));
        // Had the second pair been accepted, its nodes event would come first here. The single
        // session call and the single stored node confirm that "B" was dropped.
        QCOMPARE(texts.first(), QStringLiteral("endpoints []"));
        QCOMPARE(f.backend.calls().filter(QStringLiteral("session")).size(), 1);
        QCOMPARE(MatterFiles::decodeNodes(f.readFile(QStringLiteral("devices.json"))).size(), 1);
    }

    void refusedCommissionings_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("trustAge");
        QTest::addColumn<QString>("description");
        // In this row the trust is only 160 s old when pair runs (60 + 100), so the code alone is
        // the reason for the refusal.
        QTest::newRow("unparsable code")
            << QStringLiteral("12-34") << qint64(60) << QStringLiteral("Ungültiger Matter-Kopplungscode.");
        QTest::newRow("trust 604800 s old")
            << code << qint64(604800 - 100)
            << QStringLiteral("CSA-Zertifikate aktualisieren und Controller neu starten.");
    }
    void refusedCommissionings()
    {
        QFETCH(QString, code);
        QFETCH(qint64, trustAge);
        QFETCH(QString, description);
        EngineFixture f;
        runningController(f, trustAge);
        // The trust was fine at the start; 100 s later it reaches 604800 s.
        f.timing->setNow(EngineFixture::start.addSecs(100));
        f.engine->pair(QStringLiteral("A"), code);
        // A refusal stops the whole controller and not just the attempt. No nodes event appears
        // and no file exists, so both checks come before the node is stored.
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(3)),
                 (QStringList{QStringLiteral("endpoints []"), stopped, notFinished,
                              QStringLiteral("error ") + description + hint}));
        QVERIFY(!QFile::exists(f.folder + QStringLiteral("/devices.json")));
    }

    // The other side of the limit: 604699 s at the start plus 100 s gives 604799 s, which is still
    // accepted, while 604800 s is refused above.
    void trustOneSecondYoungerIsAccepted()
    {
        EngineFixture f;
        runningController(f, 604799 - 100);
        f.timing->setNow(EngineFixture::start.addSecs(100));
        f.engine->pair(QStringLiteral("A"), code);
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)),
                 (QStringList{QStringLiteral("nodes 1"), searching}));
    }

    void unwritableNodesFileEndsTheCommissioning()
    {
        EngineFixture f;
        runningController(f);
        // A directory with something in it, standing where the file belongs, makes the write fail.
        QVERIFY(QDir().mkpath(f.folder + QStringLiteral("/devices.json/x")));
        f.engine->pair(QStringLiteral("A"), code);
        const QStringList texts = EngineFixture::describe(f.takeAtLeast(4));
        QCOMPARE(texts.mid(0, 3), (QStringList{QStringLiteral("endpoints []"), stopped, notFinished}));
        // The middle of the message is left open, only its start and the appended hint are fixed.
        // No session call may follow, because the node has to be stored before the backend is
        // asked.
        QVERIFY(texts.at(3).startsWith(QStringLiteral("error ")) && texts.at(3).endsWith(hint));
        QVERIFY(f.backend.calls().filter(QStringLiteral("session")).isEmpty());
    }

    void failuresFromTheBackend()
    {
        EngineFixture f;
        runningController(f);
        f.engine->pair(QStringLiteral("A"), code);
        f.takeAtLeast(2);
        f.backend.sessionEstablished(QStringLiteral("Attestierung fehlgeschlagen."));
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(4)),
                 (QStringList{QStringLiteral("endpoints []"), stopped, notFinished,
                              QStringLiteral("error Attestierung fehlgeschlagen.") + hint}));
        // The node stays stored.
        QCOMPARE(MatterFiles::decodeNodes(f.readFile(QStringLiteral("devices.json"))).size(), 1);

        // The fabric now exists in the storage, with a node on it.
        f.backend.edit([](ScriptedMatter::Script& script) { script.fabrics = QList<std::uint64_t>{1}; });
        f.engine->start();
        f.takeAtLeast(1);
        f.engine->pair(QStringLiteral("B"), code);
        f.takeAtLeast(2);
        // Success without a node ID counts as a failure with its own error text.
        f.backend.commissioningComplete(std::nullopt, std::nullopt);
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(4)).last(),
                 QStringLiteral("error Kopplung ohne Geräte-ID beendet.") + hint);
    }

    void otherNodeAndStaleControllerChangeNothing()
    {
        EngineFixture f;
        runningController(f);
        // A stale controller: start, stop, start again.
        f.engine->stop();
        f.takeAtLeast(2);
        f.engine->start();
        f.takeAtLeast(1);
        f.engine->pair(QStringLiteral("A"), code);
        f.takeAtLeast(2);
        const std::uint64_t node = pendingNode(f);
        // Three reports that must be ignored: a completion for a node other than the pending one,
        // then a completion and a session flagged as coming from the stale controller.
        f.backend.commissioningComplete(std::nullopt, node + 1);
        f.backend.commissioningComplete(std::nullopt, node, true);
        f.backend.sessionEstablished(std::nullopt, true);
        // Nothing came of those; the time-out still fires at 120 s.
        f.timing->advance(119000ms);
        // No event marks "nothing happened"; a short grace lets a wrong reaction show.
        QTest::qWait(100);
        QCOMPARE(EngineFixture::describe(f.all()), QStringList{});
        QVERIFY(f.backend.calls().filter(QStringLiteral("commission")).isEmpty());
        // 119000 ms + 1000 ms reaches the limit of 120 s exactly, which also shows that the
        // ignored reports did not restart the countdown.
        f.timing->advance(1000ms);
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(4)),
                 (QStringList{
                     QStringLiteral("endpoints []"), stopped,
                     QStringLiteral("state Kopplung nach 120 Sekunden abgebrochen · Controller neu starten"),
                     QStringLiteral("error Kopplungsfenster, aktuellen Freigabecode und gemeinsames Netzwerk "
                                    "prüfen. Ein eventuell bereits hinzugefügtes Gerät kann über „Erneut "
                                    "verbinden“ gefunden werden.")}));
        QVERIFY(f.backend.calls().contains(QStringLiteral("cancel %1").arg(node)));
    }

    void timeoutAfterStopAndRestartDoesNothing()
    {
        EngineFixture f;
        runningController(f);
        f.engine->pair(QStringLiteral("A"), code);
        f.takeAtLeast(2);
        f.engine->stop();
        f.takeAtLeast(2);
        f.engine->start();
        f.takeAtLeast(1);
        // The full time-out passes in the second run, though the pairing belonged to the first. If
        // it still fired, its events would precede the two from the stop and break the exact
        // comparison.
        f.timing->advance(120000ms);
        f.engine->stop();
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)),
                 (QStringList{QStringLiteral("endpoints []"), stopped}));
    }

    void cancelWithAndWithoutPending()
    {
        EngineFixture f;
        runningController(f);
        // With nothing pending, cancel must not stop the controller.
        f.engine->cancel();
        f.engine->pair(QStringLiteral("A"), code); // still running: the pair goes ahead
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)),
                 (QStringList{QStringLiteral("nodes 1"), searching}));
        f.backend.edit(
            [](ScriptedMatter::Script& script) { script.cancelFailure = QStringLiteral("Kein Vorgang."); });
        f.engine->cancel();
        // A failing cancel in the backend is reported first, but the controller stops all the
        // same. This error carries no hint.
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(4)),
                 (QStringList{QStringLiteral("error Kein Vorgang."), QStringLiteral("endpoints []"), stopped,
                              QStringLiteral(
                                  "state Kopplung abgebrochen · Controller vor erneutem Versuch starten")}));
    }
};

ENLUMO_TEST(MatterCommissioningTest)
#include "tst_MatterCommissioning.moc"
