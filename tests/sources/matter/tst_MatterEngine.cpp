/*
 * Drives the Matter engine through its public calls and compares the events it sends with exact
 * texts, using a scripted backend and a clock that the tests move by hand. Files, identity and
 * script have to be in place before open() and start(), because the engine reads them there.
 * take() empties the event list, so that a later comparison sees just the events of the step under
 * test. After a report, a test waits for the resulting event before it moves the clock; the save
 * then becomes due two seconds after the first unsaved report. A stop() often serves as a fence,
 * since its endpoint list and final state come after everything that was asked for earlier.
 */
#include "EngineFixture.h"
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Expected texts are compared letter by letter with EngineFixture::describe, which starts status
// events with "state " and failures with "error ". This constant holds the message part alone, so
// the tests put "error " in front of it.
const QString prefix = QStringLiteral("Matter-Daten nicht lesbar; unverändert belassen. ");
const QString running = QStringLiteral("state Controller läuft · Geräte werden verbunden [running]");
const QString stopped = QStringLiteral("state Controller gestoppt; Kopplungen bleiben gespeichert");
const QString notStarted = QStringLiteral("state Controller nicht gestartet");
// In decimal this is 18446744004990074879, the largest node id the load accepts; the row "above
// the range" below uses the next number and is refused. The value needs all 64 bits, so a detour
// through double would round it.
constexpr std::uint64_t largestID = 0xFFFFFFEFFFFFFFFFull;

MatterNode node(std::uint64_t id, const QString& name = QStringLiteral("Zähler"))
{
    return MatterNode{id, name, EngineFixture::start.addDays(-3)};
}

// One node with a descriptor of endpoint 0 (no energy) and endpoint 1 (both clusters).
void meterNode(EngineFixture& f, std::uint64_t id, QList<std::uint32_t> clusters = {144, 145})
{
    f.backend.edit([&](ScriptedMatter::Script& script) {
        // Assigning replaces whatever was scripted for this node before. Cluster 144 delivers the
        // power value and 145 the energy counters, as reportsUpdateTheirEndpoint shows.
        script.descriptors[id] = {ScriptedMatter::serverList(0, {29, 40, 31}),
                                  ScriptedMatter::serverList(1, clusters)};
        // A start with stored nodes is refused when the backend knows no fabric (see
        // refusedStarts), so one has to be listed.
        script.fabrics = QList<std::uint64_t>{1};
    });
}

// Opens with a stored identity, fresh trust and the nodes, starts, and waits
// for the scans' endpoint events.
void running_(EngineFixture& f, const QList<MatterNode>& nodes)
{
    // The three writes come before open(), which loads the files; the trust is 60 seconds old and
    // so well within the seven-day limit.
    f.writeTrust(60);
    f.writeNodes(nodes);
    f.storeIdentity();
    f.open();
    f.take();
    f.engine->start();
    // One list is awaited for each node. Without this wait a test could send a report before the
    // scan has made the subscription that should receive it.
    f.takeEndpointLists(int(nodes.size()));
}

// Looks in the last endpoint list of the batch, as that one holds the newest state. The batch must
// contain at least one list, because last() needs a non-empty QList. An unknown id gives a default
// endpoint instead of a failure.
MatterEndpoint endpointOf(const QList<MatterEvent::Any>& events, const QString& id)
{
    const auto lists = EngineFixture::only<MatterEvent::Endpoints>(events);
    for (const MatterEndpoint& endpoint : lists.last().endpoints) {
        if (endpoint.id() == id)
            return endpoint;
    }
    return {};
}

// Reads one day's records under a key such as Matter/history-2026-01-14.jsonl, through a database
// object of its own rather than the engine's. Each record ends in a line break, so the tests count
// '\n' to count records.
QByteArray history(EngineFixture& f, const QString& day)
{
    return HistoryDatabase(f.data.path())
        .read(QStringLiteral("Matter/history-") + day + QStringLiteral(".jsonl"));
}

} // namespace

// QtTest runs each private slot as a test and calls a slot ending in _data first to get the rows
// for its namesake. Every test builds a new EngineFixture, so engine, script and clock start
// afresh.
class MatterEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void loadWithoutFolder()
    {
        EngineFixture f;
        f.open();
        // The stop acts as a fence: everything before it came from the load.
        f.engine->stop();
        // The first two events come from the load, which reports empty lists when there is nothing
        // to read; the last two come from the stop. No trust event appears, as no trust is stored.
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(4)),
                 (QStringList{QStringLiteral("nodes 0"), QStringLiteral("endpoints []"),
                              QStringLiteral("endpoints []"), stopped}));
        // Neither loading nor stopping may create the folder as a side effect.
        QVERIFY(!QDir(f.folder).exists());
    }

    void loadKeepsExactIdentifiersAndMarksLatestValues()
    {
        EngineFixture f;
        f.writeNodes({node(largestID), node(1)});
        // The endpoint carries the largest id as well, so both files have to keep all 64 bits. The
        // negative power checks that the sign survives too.
        MatterEndpoint stored(largestID, 3, {144});
        stored.watts = MatterValue{-250.5, EngineFixture::start.addSecs(-30)};
        stored.status = QStringLiteral("Verbunden · aktuelle Berichte");
        f.writeFile(QStringLiteral("latest.json"), MatterFiles::encodeEndpoints({stored}));
        f.writeTrust(100, 3);
        f.open();
        // The load sends three events here: nodes, endpoints and trust. Taking them earlier could
        // split the batch.
        QTRY_VERIFY_WITH_TIMEOUT(f.count() >= 3, 30000);
        const QList<MatterEvent::Any> events = f.take();
        QCOMPARE(EngineFixture::describe(events),
                 (QStringList{QStringLiteral("nodes 2"), QStringLiteral("endpoints [18446744004990074879:3]"),
                              QStringLiteral("trust 3")}));
        QCOMPARE(EngineFixture::only<MatterEvent::Nodes>(events).first().nodes.first().id, largestID);
        const MatterEndpoint loaded =
            EngineFixture::only<MatterEvent::Endpoints>(events).first().endpoints.first();
        // The stored status said "connected", which cannot be true right after a load, so it is
        // replaced. The value keeps both its number and its time.
        QCOMPARE(loaded.status, QStringLiteral("Lokaler Datenstand · noch nicht verbunden"));
        QCOMPARE(loaded.watts, stored.watts);
    }

    void failedLoadTouchesNothingAndBlocksStarts_data()
    {
        QTest::addColumn<QByteArray>("nodes");
        QTest::addColumn<QString>("description");
        QTest::newRow("repeated id")
            << QByteArray(R"([{"added":1,"id":7,"name":"a"},{"added":2,"id":7,"name":"b"}])")
            << QStringLiteral("Ungültiges Matter-Geräteverzeichnis.");
        QTest::newRow("zero id") << QByteArray(R"([{"added":1,"id":0,"name":"a"}])")
                                 << QStringLiteral("Ungültiges Matter-Geräteverzeichnis.");
        QTest::newRow("above the range")
            << QByteArray(R"([{"added":1,"id":18446744004990074880,"name":"a"}])")
            << QStringLiteral("Ungültiges Matter-Geräteverzeichnis.");
        // An empty description means that just the fixed prefix is checked, as the rest of the
        // text for broken JSON is left open.
        QTest::newRow("not JSON") << QByteArray("[{") << QString();
    }
    void failedLoadTouchesNothingAndBlocksStarts()
    {
        QFETCH(QByteArray, nodes);
        QFETCH(QString, description);
        EngineFixture f;
        f.writeFile(QStringLiteral("devices.json"), nodes);
        // This file is valid on its own. It must still stay byte for byte as it is, because a
        // failed load of devices.json blocks later writes to the folder.
        const QByteArray latest = R"([{"clusters":[144],"endpoint":1,"nodeID":7,"status":"x"}])";
        f.writeFile(QStringLiteral("latest.json"), latest);
        f.writeTrust(10);
        const QByteArray trust = f.readFile(QStringLiteral("trust.json"));
        f.open();
        // Both calls follow a failed load: the start has to be refused before it reaches the
        // backend, and the install must not open the way for it.
        f.engine->start();
        f.engine->installTrust(MatterTrust{EngineFixture::start, {QByteArray("x")}});
        const QList<MatterEvent::Any> events = f.takeAtLeast(4);
        const QStringList texts = EngineFixture::describe(events);
        QVERIFY2(texts.first().startsWith(QStringLiteral("error ") + prefix), qPrintable(texts.first()));
        if (!description.isEmpty())
            QCOMPARE(texts.first(), QStringLiteral("error ") + prefix + description);
        // The refused start also ends the store's "starting" status.
        QCOMPARE(texts.mid(1, 2),
                 (QStringList{
                     QStringLiteral("error Lokale Matter-Dateien zuerst prüfen; Controller bleibt gestoppt."),
                     notStarted}));
        // No call at all, not even a stop, unlike the starts in refusedStarts, which do reach the
        // backend.
        QVERIFY(f.backend.calls().isEmpty());
        QCOMPARE(f.readFile(QStringLiteral("devices.json")), nodes);
        QCOMPARE(f.readFile(QStringLiteral("latest.json")), latest);
        Q_UNUSED(trust);
    }

    void firstStartMakesAndStoresAnIdentity()
    {
        EngineFixture f;
        f.writeTrust(60, 2);
        f.open();
        f.take();
        f.engine->start();
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(1)), QStringList{running});
        const std::optional<QByteArray> stored = MatterKeychain().read(QStringLiteral("identity"));
        QVERIFY(stored);
        const MatterIdentity identity = MatterIdentity::decode(*stored);
        // Without a stored identity and without nodes the engine may make a new one, and the
        // backend is told to create a new fabric for it.
        QCOMPARE(f.backend.calls(), (QStringList{QStringLiteral("start"), QStringLiteral("create new")}));
        QCOMPARE(f.backend.paaCertificates(), (QList<QByteArray>{"der-0", "der-1"}));
        // The values handed to the backend must equal those in the keychain. If they differed, the
        // next start would come up with other keys than the ones the fabric was made with.
        const auto startup = f.backend.lastStartup();
        QCOMPARE(startup->fabricID, identity.fabric);
        QCOMPARE(startup->ipk, identity.ipk);
        QCOMPARE(startup->vendorID, std::uint16_t(0xFFF1));
        QCOMPARE(startup->nocSigner->privateKey(), identity.root);

        // A start while running does nothing; the stop after it is all that follows.
        f.engine->start();
        f.engine->stop();
        // An exact match of two events shows that the second start sent nothing; a second
        // "running" state would come first in this list.
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)),
                 (QStringList{QStringLiteral("endpoints []"), stopped}));
        QCOMPARE(f.backend.calls().count(QStringLiteral("start")), 1);

        // The next start uses the stored identity and the fabric the storage knows.
        f.backend.edit(
            [&](ScriptedMatter::Script& script) { script.fabrics = QList<std::uint64_t>{identity.fabric}; });
        f.engine->start();
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(1)), QStringList{running});
        // With the fabric listed by the storage, the same identity now leads to "create existing",
        // and the keychain entry stays unchanged.
        QCOMPARE(f.backend.calls().last(), QStringLiteral("create existing"));
        QCOMPARE(MatterKeychain().read(QStringLiteral("identity")), stored);
    }

    void refusedStarts_data()
    {
        QTest::addColumn<bool>("withNodes");
        QTest::addColumn<bool>("withIdentity");
        QTest::addColumn<int>("fabrics"); // -1: unreadable
        QTest::addColumn<QString>("error");
        // Nodes were paired under certain keys. If these are gone, a new identity could not reach
        // them, so the start fails instead of making one.
        QTest::newRow("nodes without identity")
            << true << false << 1
            << QStringLiteral(
                   "Controller-Schlüssel fehlen. Gespeicherte Geräte benötigen ihre ursprünglichen "
                   "Schlüssel; keine neue Fabric erzeugt.");
        QTest::newRow("nodes without fabric")
            << true << true << 0
            << QStringLiteral(
                   "Gespeicherte Geräte vorhanden, aber die Controller-Fabric fehlt im Schlüsselbund. Keine "
                   "neue Fabric erzeugt.");
        // Here no nodes are stored, yet the start fails: an unreadable list must not be taken for
        // an empty one, which would allow a new fabric.
        QTest::newRow("unreadable fabrics")
            << false << true << -1
            << QStringLiteral("Gespeicherte Matter-Fabrics konnten nicht gelesen werden.");
    }
    void refusedStarts()
    {
        QFETCH(bool, withNodes);
        QFETCH(bool, withIdentity);
        QFETCH(int, fabrics);
        QFETCH(QString, error);
        EngineFixture f;
        f.writeTrust(60);
        if (withNodes)
            f.writeNodes({node(5)});
        if (withIdentity)
            f.storeIdentity();
        // A negative number becomes nullopt, for a list that cannot be read. Otherwise the list
        // holds that many entries of 9: 0 gives an empty list and 1 gives {9}.
        f.backend.edit([&](ScriptedMatter::Script& script) {
            script.fabrics = fabrics < 0
                                 ? std::nullopt
                                 : std::optional<QList<std::uint64_t>>(QList<std::uint64_t>(fabrics, 9));
        });
        f.open();
        f.take();
        f.engine->start();
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)),
                 (QStringList{notStarted, QStringLiteral("error ") + error}));
        // A refused start must neither store a new identity nor delete the present one.
        QCOMPARE(MatterKeychain().read(QStringLiteral("identity")).has_value(), withIdentity);
        // The backend is stopped again after the refusal, so nothing half started stays behind.
        QCOMPARE(f.backend.calls().last(), QStringLiteral("stop"));
    }

    void trustAgeBounds_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("starts");
        // A negative age means that the trust is dated in the future. 299 seconds ahead is still
        // tolerated as clock difference, 301 is not.
        QTest::newRow("299 s ahead") << qint64(-299) << 1 << true;
        QTest::newRow("301 s ahead") << qint64(-301) << 1 << false;
        QTest::newRow("604799 s old") << qint64(604799) << 1 << true;
        // Seven days are 7 × 86400 = 604800 seconds. The limit itself is already too old; one
        // second less still starts.
        QTest::newRow("604800 s old") << qint64(604800) << 1 << false;
        // Age 0 is fine, so the missing certificates alone cause this refusal.
        QTest::newRow("empty list") << qint64(0) << 0 << false;
    }
    void trustAgeBounds()
    {
        QFETCH(qint64, age);
        QFETCH(int, count);
        QFETCH(bool, starts);
        EngineFixture f;
        f.writeTrust(age, count);
        f.open();
        f.take();
        f.engine->start();
        if (starts)
            QCOMPARE(EngineFixture::describe(f.takeAtLeast(1)), QStringList{running});
        else
            QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)),
                     (QStringList{
                         notStarted,
                         QStringLiteral(
                             "error Bitte zuerst die CSA-Zertifikate aktualisieren (maximal 7 Tage alt).")}));
    }

    void missingTrustFailsTheStart()
    {
        EngineFixture f;
        f.open();
        f.take();
        f.engine->start();
        const QStringList texts = EngineFixture::describe(f.takeAtLeast(2));
        QCOMPARE(texts.first(), notStarted);
        // The wording after "error " is left open here; what counts is that the state comes first
        // and a reason follows.
        QVERIFY(texts.at(1).startsWith(QStringLiteral("error ")));
    }

    void installTrustWritesAndReports()
    {
        EngineFixture f;
        f.open();
        f.take();
        const MatterTrust trust{EngineFixture::start, {QByteArray("a"), QByteArray("b")}};
        f.engine->installTrust(trust);
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)),
                 (QStringList{QStringLiteral("trust 2"),
                              QStringLiteral(
                                  "state CSA-Zertifikate gespeichert. Controller kann gestartet werden.")}));
        // Decoding the written file and comparing it with the input checks the time and the
        // certificates in one step.
        QCOMPARE(MatterTrust::decode(f.readFile(QStringLiteral("trust.json"))), trust);

        // A folder that cannot be made: the error, then a state that ends the "loading" status.
        QFile::remove(f.folder + QStringLiteral("/trust.json"));
        QDir(f.folder).removeRecursively();
        // An ordinary file now takes the folder's path, so no directory can be created there and
        // the write has to fail.
        QFile blocker(f.folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.engine->installTrust(trust);
        const QStringList texts = EngineFixture::describe(f.takeAtLeast(2));
        QVERIFY(texts.first().startsWith(QStringLiteral("error ")));
        QCOMPARE(texts.at(1), QStringLiteral("state Zertifikate nicht aktualisiert"));
    }

    void stopWhileStoppedKeepsEverything()
    {
        EngineFixture f;
        MatterEndpoint stored(4660, 1, {144});
        stored.watts = MatterValue{3, EngineFixture::start};
        f.writeFile(QStringLiteral("latest.json"), MatterFiles::encodeEndpoints({stored}));
        f.writeNodes({node(4660)});
        f.open();
        f.take();
        f.engine->stop();
        const QList<MatterEvent::Any> events = f.takeAtLeast(2);
        QCOMPARE(EngineFixture::describe(events),
                 (QStringList{QStringLiteral("endpoints [4660:1]"), stopped}));
        const MatterEndpoint after = endpointOf(events, QStringLiteral("4660:1"));
        // A stop rewrites the status even if the controller never ran, but leaves the value and
        // its time alone, so the last reading stays visible.
        QCOMPARE(after.status, QStringLiteral("Gestoppt · letzter gespeicherter Wert"));
        QCOMPARE(after.watts, stored.watts);
        QVERIFY(QFile::exists(f.folder + QStringLiteral("/devices.json")));
    }

    void scanFindsEnergyEndpointsAndSubscribesInOrder()
    {
        EngineFixture f;
        meterNode(f, 4660);
        f.backend.edit([](ScriptedMatter::Script& script) {
            // Node 77 has an energy cluster on endpoint 2 only, and node 88 has none at all. This
            // covers a partial match and a node without any match.
            script.descriptors[77] = {ScriptedMatter::serverList(2, {145})};
            script.descriptors[88] = {ScriptedMatter::serverList(0, {29, 40})};
        });
        f.writeTrust(60);
        f.writeNodes({node(4660), node(77, QStringLiteral("Wallbox")), node(88, QStringLiteral("Bridge"))});
        f.storeIdentity();
        f.open();
        f.take();
        f.engine->start();
        // Three lists for three nodes: the scan of node 88 also ends in a list, although it adds
        // no endpoint.
        const QStringList texts = EngineFixture::describe(f.takeEndpointLists(3));
        const QStringList calls = f.backend.calls();
        // One subscription is made for each pair of endpoint and energy cluster, so node 4660 gets
        // two. Clusters such as 29, 40 and 31 on endpoint 0 lead to none.
        QCOMPARE(calls.filter(QStringLiteral("subscribe")),
                 (QStringList{QStringLiteral("subscribe 4660:1:144 5-60s keep=true resubscribe=true"),
                              QStringLiteral("subscribe 4660:1:145 5-60s keep=true resubscribe=true"),
                              QStringLiteral("subscribe 77:2:145 5-60s keep=true resubscribe=true")}));
        QVERIFY(calls.contains(QStringLiteral("read 4660 */29/1")));
        QCOMPARE(texts.last(), QStringLiteral("endpoints [4660:1,77:2]"));
        QVERIFY(texts.contains(QStringLiteral("error Bridge: Keine zugänglichen standardisierten "
                                              "Energie-Cluster gefunden. HomeKit-only-Geräte und reine "
                                              "Home-Zentralen liefern hier keine Messwerte.")));

        // A reconnect sets the statuses again but makes no second subscription.
        f.backend.clearCalls();
        f.engine->reconnect();
        const QList<MatterEvent::Any> again = f.takeAtLeast(4);
        QCOMPARE(endpointOf(again, QStringLiteral("4660:1")).status,
                 QStringLiteral("Verbunden · Energieattribute werden gelesen"));
        QVERIFY(f.backend.calls().filter(QStringLiteral("subscribe")).isEmpty());
    }

    void scanFailureAndScanInFlight()
    {
        EngineFixture f;
        f.backend.edit([](ScriptedMatter::Script& script) {
            script.fabrics = QList<std::uint64_t>{1};
            script.descriptorFailures[9] = QStringLiteral("Zeitüberschreitung.");
            // Holding the answer keeps the scan open, so the reconnect and the stop below both
            // arrive while it is in flight.
            script.holdDescriptors = true;
        });
        f.writeTrust(60);
        f.writeNodes({node(9, QStringLiteral("Keller"))});
        f.storeIdentity();
        f.open();
        f.take();
        f.engine->start();
        f.engine->reconnect(); // the scan is still in flight: no second read
        f.engine->stop();
        f.takeAtLeast(3);
        QCOMPARE(f.backend.calls().filter(QStringLiteral("read")).size(), 1);
        // The held answer belongs to the stopped controller and changes nothing.
        f.backend.releaseDescriptors();
        f.backend.edit([](ScriptedMatter::Script& script) { script.holdDescriptors = false; });
        f.engine->start();
        const QStringList texts = EngineFixture::describe(f.takeAtLeast(2));
        QCOMPARE(texts,
                 (QStringList{running, QStringLiteral(
                                           "error Keller: Verbindung nicht möglich – Zeitüberschreitung.")}));
    }

    void reportsUpdateTheirEndpoint()
    {
        EngineFixture f;
        meterNode(f, 4660);
        running_(f, {node(4660)});
        f.take();
        // Sends reports to one subscription and returns the endpoint as the engine shows it
        // afterwards. A missing key ends the run through qFatal, because QVERIFY returns without a
        // value and cannot be used in a lambda that returns one.
        const auto deliver = [&](const QString& key, QList<MatterAttributeReport> reports) {
            if (!f.backend.report(key, std::move(reports)))
                qFatal("no subscription %s", qPrintable(key));
            return endpointOf(f.takeAtLeast(1), QStringLiteral("4660:1"));
        };
        MatterEndpoint now =
            deliver(QStringLiteral("4660:1:144"),
                    {ScriptedMatter::attribute(1, 144, 8, MatterDataValue::unsignedInteger(2300))});
        // Power arrives in thousandths of a watt: 2300 / 1000 = 2.3 W. The time is that of the
        // fixture's clock, which has not moved yet.
        QCOMPARE(now.watts, (MatterValue{2.3, EngineFixture::start}));
        QCOMPARE(now.status, QStringLiteral("Verbunden · aktuelle Berichte"));
        now = deliver(QStringLiteral("4660:1:145"),
                      {ScriptedMatter::attribute(1, 145, 2, ScriptedMatter::energy(12345678)),
                       ScriptedMatter::attribute(1, 145, 1, ScriptedMatter::energy(2500000))});
        // Attribute 2 is the exported and 1 the imported energy, both divided by a million:
        // 12345678 gives 12.345678 kWh and 2500000 gives 2.5 kWh.
        QCOMPARE(now.exportedKWh->value, 12.345678);
        QCOMPARE(now.importedKWh->value, 2.5);
        // Another attribute of the cluster, and an endpoint no scan found, change nothing.
        const MatterEndpoint before = now;
        now = deliver(QStringLiteral("4660:1:144"),
                      {ScriptedMatter::attribute(1, 144, 4, MatterDataValue::unsignedInteger(1)),
                       ScriptedMatter::attribute(7, 144, 8, MatterDataValue::unsignedInteger(1))});
        QCOMPARE(now, before);
        // An error clears the value.
        now = deliver(QStringLiteral("4660:1:144"),
                      {ScriptedMatter::attribute(1, 144, 8, std::nullopt, QStringLiteral("Nicht lesbar"))});
        QVERIFY(!now.watts);
        QCOMPARE(now.status, QStringLiteral("Attribut nicht lesbar"));
        // A failed subscription frees its key for the next scan.
        QVERIFY(f.backend.report(QStringLiteral("4660:1:145"), {}, QStringLiteral("Sitzung beendet.")));
        QCOMPARE(endpointOf(f.takeAtLeast(1), QStringLiteral("4660:1")).status,
                 QStringLiteral("Verbindung unterbrochen: Sitzung beendet."));
        f.backend.clearCalls();
        f.engine->reconnect();
        f.takeAtLeast(1);
        // The subscription for cluster 144 is still alive and keeps its key, so the reconnect
        // renews just the failed one.
        QCOMPARE(f.backend.calls().filter(QStringLiteral("subscribe")),
                 QStringList{QStringLiteral("subscribe 4660:1:145 5-60s keep=true resubscribe=true")});

        // After a stop, late reports of the old controller change nothing.
        f.engine->stop();
        f.takeAtLeast(2);
        // The scripted backend still accepts the report, so it is up to the engine to drop it. If
        // taken, it would show as 99 W; the earlier error left the value empty, and it must stay
        // so.
        QVERIFY(f.backend.report(
            QStringLiteral("4660:1:144"),
            {ScriptedMatter::attribute(1, 144, 8, MatterDataValue::unsignedInteger(99000))}));
        // The second stop is the fence: once its events are here, the late report has been dealt
        // with.
        f.engine->stop();
        const QList<MatterEvent::Any> last = f.takeAtLeast(2);
        QCOMPARE(EngineFixture::describe(last).last(), stopped);
        QVERIFY(!endpointOf(last, QStringLiteral("4660:1")).watts);
    }

    void endpointsSortAsText()
    {
        EngineFixture f;
        meterNode(f, 9);
        meterNode(f, 10);
        f.backend.edit([](ScriptedMatter::Script& script) {
            script.descriptors[10].append(ScriptedMatter::serverList(2, {144}));
        });
        running_(f, {node(9), node(10)});
        f.engine->stop();
        // Ids are compared as text, character by character, so "10:1" comes before "9:1". Sorting
        // by number would put node 9 first.
        QCOMPARE(EngineFixture::describe(f.takeAtLeast(2)).first(),
                 QStringLiteral("endpoints [10:1,10:2,9:1]"));
    }

    void burstGivesOneSaveAndHistoryFollowsItsRule()
    {
        EngineFixture f;
        meterNode(f, 4660);
        running_(f, {node(4660)});
        f.take();
        // The reports arrive at 0, 100, up to 900 ms and carry 1000 to 1009 mW. The clock stands
        // at 1000 ms after the loop, before any save is due.
        for (int i = 0; i < 10; ++i) {
            QVERIFY(f.backend.report(
                QStringLiteral("4660:1:144"),
                {ScriptedMatter::attribute(1, 144, 8, MatterDataValue::unsignedInteger(1000 + i))}));
            f.takeAtLeast(1); // processed at this moment of the clock
            f.timing->advance(100ms);
        }
        // Ten reports share one timer, started by the first of them.
        QCOMPARE(f.timing->pendingTimers(), 1);
        QVERIFY(!QFile::exists(f.folder + QStringLiteral("/latest.json")));
        // The clock reaches 2100 ms. A timer restarted by each report would be due at 900 + 2000 =
        // 2900 ms, and the file would still be missing here.
        f.timing->advance(1100ms); // past 2.0 s after the first report
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.folder + QStringLiteral("/latest.json")), 30000);
        const QList<MatterEndpoint> latest =
            MatterFiles::decodeEndpoints(f.readFile(QStringLiteral("latest.json")));
        QCOMPARE(latest.size(), 1);
        // The save takes the values present when it runs, so the last report of the burst wins:
        // 1009 mW is 1.009 W.
        QCOMPARE(latest.first().watts->value, 1.009);
        // Pins the stored format: compact JSON with its keys in this order and the node id as a
        // number, not as text.
        QVERIFY(f.readFile(QStringLiteral("latest.json"))
                    .startsWith(R"([{"clusters":[144,145],"endpoint":1,"nodeID":4660,"status":)"));
        const QString day = Dates::key(f.timing->now());
        QTRY_COMPARE_WITH_TIMEOUT(history(f, day).count('\n'), 1, 30000);

        // 59 s after that record a newer value is not due; at 60 s it is.
        const auto reportAndSave = [&](std::uint64_t milliwatts, std::chrono::milliseconds wait) {
            QVERIFY(f.backend.report(
                QStringLiteral("4660:1:144"),
                {ScriptedMatter::attribute(1, 144, 8, MatterDataValue::unsignedInteger(milliwatts))}));
            f.takeAtLeast(1);
            f.timing->advance(wait);
        };
        const QDateTime firstRecord = f.timing->now();
        f.timing->advance(55000ms);
        reportAndSave(2000, 4000ms); // the save runs 59 s after the first record
        QTRY_COMPARE_WITH_TIMEOUT(
            MatterFiles::decodeEndpoints(f.readFile(QStringLiteral("latest.json"))).first().watts->value, 2.0,
            30000);
        // latest.json follows with every save, while the history takes a new record only after 60
        // seconds, so it still has one line.
        QCOMPARE(history(f, day).count('\n'), 1);
        // This sets the clock back from 59 to 58 seconds after the first record. The report then
        // comes at 58 s and its save at 60 s, exactly on the limit.
        f.timing->setNow(firstRecord.addSecs(58));
        reportAndSave(3000, 2000ms); // 60 s
        QTRY_COMPARE_WITH_TIMEOUT(history(f, day).count('\n'), 2, 30000);
    }

    void unchangedValuesAreNotRecordedAgain()
    {
        EngineFixture f;
        meterNode(f, 4660);
        running_(f, {node(4660)});
        f.take();
        QVERIFY(
            f.backend.report(QStringLiteral("4660:1:144"),
                             {ScriptedMatter::attribute(1, 144, 8, MatterDataValue::unsignedInteger(1000))}));
        f.takeAtLeast(1);
        f.timing->advance(2000ms);
        const QString day = Dates::key(f.timing->now());
        QTRY_COMPARE_WITH_TIMEOUT(history(f, day).count('\n'), 1, 30000);
        // A report of another attribute: a save, but no newer value.
        f.timing->advance(100000ms);
        QVERIFY(
            f.backend.report(QStringLiteral("4660:1:144"),
                             {ScriptedMatter::attribute(1, 144, 4, MatterDataValue::unsignedInteger(1))}));
        f.takeAtLeast(1);
        f.timing->advance(2000ms);
        // The stop makes sure that the earlier save is finished before the records are counted.
        f.engine->stop();
        f.takeAtLeast(2);
        QCOMPARE(history(f, day).count('\n'), 1);
    }

    void historyDayIsTheDayOfTheSave_data()
    {
        QTest::addColumn<QDateTime>("save");
        QTest::addColumn<QString>("day");
        // Brussels is UTC+1 in winter.
        QTest::newRow("23:59:59") << QDateTime(QDate(2026, 1, 14), QTime(22, 59, 59), Qt::UTC)
                                  << QStringLiteral("2026-01-14");
        QTest::newRow("00:00:01") << QDateTime(QDate(2026, 1, 14), QTime(23, 0, 1), Qt::UTC)
                                  << QStringLiteral("2026-01-15");
    }
    void historyDayIsTheDayOfTheSave()
    {
        QFETCH(QDateTime, save);
        QFETCH(QString, day);
        EngineFixture f;
        meterNode(f, 4660);
        running_(f, {node(4660)});
        f.take();
        // In the second row the report comes at 23:59:31 local time on the 14th, but its record
        // belongs to the 15th, the day of the save.
        f.timing->setNow(save.addSecs(-30)); // the value is older than the save
        QVERIFY(
            f.backend.report(QStringLiteral("4660:1:144"),
                             {ScriptedMatter::attribute(1, 144, 8, MatterDataValue::unsignedInteger(1000))}));
        f.takeAtLeast(1);
        // From two seconds before the target, the advance below brings the clock exactly to the
        // wanted moment of the save.
        f.timing->setNow(save.addMSecs(-2000));
        f.timing->advance(2000ms);
        QTRY_COMPARE_WITH_TIMEOUT(history(f, day).count('\n'), 1, 30000);
        QVERIFY(history(f, day).contains(R"("nodeID":4660)"));
    }

    void failedSaveKeepsValuesAndTriesAgain()
    {
        EngineFixture f;
        meterNode(f, 4660);
        running_(f, {node(4660)});
        f.take();
        // latest.json as a folder: the atomic replace must fail.
        QVERIFY(QDir().mkpath(f.folder + QStringLiteral("/latest.json/x")));
        QVERIFY(
            f.backend.report(QStringLiteral("4660:1:144"),
                             {ScriptedMatter::attribute(1, 144, 8, MatterDataValue::unsignedInteger(1000))}));
        f.takeAtLeast(1);
        f.timing->advance(2000ms);
        const QStringList texts = EngineFixture::describe(f.takeAtLeast(1));
        QVERIFY2(texts.first().startsWith(
                     QStringLiteral("error Matter-Messwerte konnten nicht gespeichert werden: ")),
                 qPrintable(texts.first()));
        QDir(f.folder + QStringLiteral("/latest.json")).removeRecursively();
        // This attribute changes no value but does trigger another save. The 1.0 W found in the
        // file below can therefore only come from the value kept in memory after the failure.
        QVERIFY(
            f.backend.report(QStringLiteral("4660:1:144"),
                             {ScriptedMatter::attribute(1, 144, 4, MatterDataValue::unsignedInteger(1))}));
        f.takeAtLeast(1);
        f.timing->advance(2000ms);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(f.folder + QStringLiteral("/latest.json")).isFile(), 30000);
        QCOMPARE(MatterFiles::decodeEndpoints(f.readFile(QStringLiteral("latest.json"))).first().watts->value,
                 1.0);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it;
// without that its meta-object code would be missing when linking.
ENLUMO_TEST(MatterEngineTest)
#include "tst_MatterEngine.moc"
