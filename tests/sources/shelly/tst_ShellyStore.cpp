/*
 * Runs a real ShellyStore against fake Shelly servers and checks what it shows and what it leaves
 * on disk. A test may first write the files the store should find; it then constructs the store,
 * loads it and calls its asynchronous operations through wait(), one after the other. load() has
 * to come first, since connecting, refreshing and reading the history do nothing before it.
 * Results are read from the store's message, devices, latest values, history and errors, and from
 * its files, often compared byte for byte.
 */
#include "FakeShelly.h"
#include "core/ConnectionSecrets.h"
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "platform/AtomicFile.h"
#include "sources/shelly/ShellyCredentials.h"
#include "sources/shelly/ShellyStore.h"
#include "support/Await.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

using TestSupport::wait;
namespace Netns = TestSupport::Netns;

const QString loginMessage = QStringLiteral("Shelly-Anmeldung erforderlich oder abgewiesen. Benutzername und "
                                            "Passwort unter „Messstelle verbinden“ eingeben.");
// Begins with a space because the tests put the name of the device in front of it.
const QString connectedSuffix = QStringLiteral(
    " verbunden. Messwerte werden jede Minute erfasst, solange Enlumo läuft und der Rechner wach ist.");
const QString otherDevice = QStringLiteral(
    "Abruf fehlgeschlagen: Unter dieser IP antwortet ein anderes Gerät. Bitte die Messstelle neu "
    "verbinden.");
const QString pro3emID = QString::fromLatin1(FakeShelly::pro3emID);
const QString plugID = QString::fromLatin1(FakeShelly::plugID);

std::optional<ShellyCredentials> stored(const QString& host)
{
    return wait(ConnectionSecrets::load<ShellyCredentials>(QStringLiteral("Shelly"), host));
}

// Builds the exact bytes expected in devices.json and latest.json, and also writes them before a
// load. Comparing bytes works because QJsonObject keeps its keys sorted and the output is compact;
// the order of the list itself counts.
template <typename T> QByteArray json(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

ShellyDevice listed(const QString& id, const QHostAddress& host, bool enabled = true)
{
    return ShellyDevice{id, host.toString(), QStringLiteral("Zähler ") + id, QStringLiteral("SPEM-003CEBEU"),
                        enabled};
}

ShellySample collected(const QString& device, const QString& channel, const QDateTime& received)
{
    ShellySample value;
    value.device = device;
    value.channel = channel;
    value.received = received;
    value.watts = 321;
    return value;
}

QStringList channels(const QList<ShellySample>& samples)
{
    QStringList result;
    for (const ShellySample& sample : samples)
        result.append(sample.measurementID());
    return result;
}

} // namespace

// The store over real fake Shellys in the test's network namespace, with
// credentials in a Secret Service of the test's own.
class ShellyStoreTest : public QObject
{
    Q_OBJECT

    QString m_root;

    QString file(const QString& name) const { return m_root + QStringLiteral("/Shelly/") + name; }

    // The collector's synchronisation writes Shelly days like this.
    void collect(const ShellySample& sample) const
    {
        // The day in the file name comes from the time of the sample, not from today, so a sample
        // from shortly before midnight goes into the file of its own day.
        HistoryDatabase::record(
            QList<ShellySample>{sample},
            file(QStringLiteral("history-") + Dates::key(sample.received) + QStringLiteral(".jsonl")));
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test functions. Outside the namespace
        // the fakes would lack their addresses.
        if (!Netns::active())
            QFAIL("runs only through in-netns-with-secret-service");
    }

    void init() { m_root = TestSupport::useFreshHome() + QStringLiteral("/data"); }

    void nothingRunsBeforeTheLoad()
    {
        FakeShelly fake(FakeShelly::Kind::plug, Netns::device);
        // An enabled device is on file and a fake is listening, so the absence of requests shows
        // that the store held back, not that there was nothing to read.
        AtomicFile::write(file("devices.json"), json(QList<ShellyDevice>{listed(plugID, Netns::device)}));
        ShellyStore store(m_root);
        wait(store.connectDevice(fake.host(), QString()));
        wait(store.refresh());
        wait(store.readCollectedHistory());
        QVERIFY(fake.requests().isEmpty());
        QVERIFY(store.devices().isEmpty());
        QVERIFY(store.message().isEmpty());
        QVERIFY(!store.ready());

        // The start data is compiled in and decodes (to no device at all).
        QVERIFY(QFile::exists(QStringLiteral(":/Startdaten/shelly-seed.json")));
        QVERIFY(ShellyStore::bundledSeed().isEmpty());
    }

    void failedLoadIsFinalAndNeverOverwritesTheFile()
    {
        FakeShelly fake(FakeShelly::Kind::plug, Netns::device);
        // Two entries with one ID at different addresses: the ID alone makes a duplicate.
        const QByteArray duplicates =
            json(QList<ShellyDevice>{listed(plugID, Netns::device), listed(plugID, Netns::secondDevice)});
        AtomicFile::write(file("devices.json"), duplicates);
        ShellyStore store(m_root, {listed("seed", Netns::homeNetwork)});
        wait(store.load());
        const QString failed = QStringLiteral(
            "Shelly-Daten konnten nicht geladen werden: Doppelte Shelly-Messstellen in der Gerätedatei.");
        QCOMPARE(store.message(), failed);
        QVERIFY(store.ready());
        QVERIFY(!store.writable());

        // load() does not try again, and each later call returns without a request, a new message
        // or a write. The store counts as ready, since loading is over, but not as writable.
        wait(store.load());
        wait(store.setEnabled(plugID, false));
        wait(store.connectDevice(fake.host(), QStringLiteral("Neu")));
        wait(store.refresh());
        wait(store.readCollectedHistory());
        QCOMPARE(store.message(), failed);
        QVERIFY(fake.requests().isEmpty());
        QCOMPARE(AtomicFile::read(file("devices.json")), duplicates);
        // Saving the devices keeps the old file under this name, so its absence shows that nothing
        // was saved.
        QVERIFY(!QFileInfo::exists(file("devices.backup.json")));
    }

    void unreadableHistoryLeavesRecordingOn()
    {
        FakeShelly fake(FakeShelly::Kind::plug, Netns::device);
        AtomicFile::write(file("devices.json"), json(QList<ShellyDevice>{listed(plugID, Netns::device)}));
        ShellySample broken = collected(plugID, QStringLiteral("meters:0"), QDateTime::currentDateTimeUtc());
        // validate() refuses negative counters. The bad sample goes into the history file, so the
        // fault only turns up when the store reads it back.
        broken.forwardKWh = -1;
        collect(broken);

        ShellyStore store(m_root);
        wait(store.load());
        QCOMPARE(store.message(),
                 QStringLiteral("Shelly-Verlauf konnte nicht geladen werden: Ungültige Shelly-Messwerte."));
        // Unlike a bad devices file, unreadable history does not block the store: the device is
        // loaded, and the refresh below reads the plug with two requests and writes latest.json.
        QVERIFY(store.writable());
        QVERIFY(store.history().isEmpty());
        QCOMPARE(store.devices().size(), 1);

        wait(store.refresh());
        QCOMPARE(fake.requests().size(), 2);
        QCOMPARE(channels(store.latest()), QStringList{plugID + "/meters:0"});
        QCOMPARE(AtomicFile::read(file("latest.json")), json(store.latest()));
    }

    void connectStoresCredentialsOnlyOnceTheDeviceAcceptedThem()
    {
        FakeShelly fake(FakeShelly::Kind::pro3em, Netns::device, FakeShelly::Login::digestSHA256);
        ShellyStore store(m_root);
        wait(store.load());
        QSignalSpy busy(&store, &ShellyStore::busyChanged);

        wait(store.connectDevice(fake.host(), QStringLiteral("Hausanschluss"), QStringLiteral("admin"),
                                 QStringLiteral("falsch")));
        QCOMPARE(store.message(), QStringLiteral("Verbindung fehlgeschlagen: ") + loginMessage);
        QCOMPARE(stored(fake.host()), std::nullopt);
        QVERIFY(store.devices().isEmpty());
        // One signal when the work starts and one when it ends, after a refused login too, so the
        // store does not stay busy.
        QCOMPARE(busy.count(), 2);
        QVERIFY(!store.busy());

        // Address and name are passed with blanks and line breaks around them; the record and the
        // message below hold the trimmed forms.
        wait(store.connectDevice(QStringLiteral(" ") + fake.host() + QStringLiteral("\n"),
                                 QStringLiteral("  Hausanschluss \n"), QStringLiteral("admin"),
                                 QStringLiteral("secret")));
        QCOMPARE(store.message(), QStringLiteral("Hausanschluss") + connectedSuffix);
        QCOMPARE(stored(fake.host()), (ShellyCredentials{"admin", "secret"}));
        QCOMPARE(store.devices(), (QList<ShellyDevice>{ShellyDevice{pro3emID, fake.host(), "Hausanschluss",
                                                                    "SPEM-003CEBEU", true}}));
        // Connecting already takes a first reading: latest and history hold em:0 although
        // refresh() has not been called.
        QCOMPARE(channels(store.latest()), QStringList{pro3emID + "/em:0"});
        QCOMPARE(channels(store.history()), QStringList{pro3emID + "/em:0"});
        QCOMPARE(AtomicFile::read(file("devices.json")), json(store.devices()));

        // Later reads use the stored credentials.
        const QDateTime first = store.latest().first().received;
        // Without a pause both readings could fall in the same millisecond and carry the same
        // time, and the strict comparison below would fail.
        QTest::qWait(5);
        wait(store.refresh());
        QVERIFY(store.errors().isEmpty());
        QCOMPARE(fake.acceptedLogins(), 2);
        QVERIFY(store.latest().first().received > first);
        QCOMPARE(fake.digestComplaints(), QStringList());
    }

    void connectWithoutPasswordStoresNothing()
    {
        FakeShelly fake(FakeShelly::Kind::plug, Netns::homeNetwork);
        ShellyStore store(m_root);
        wait(store.load());
        wait(store.connectDevice(fake.host(), QString()));
        QCOMPARE(store.message(), QStringLiteral("SHPLG-S") + connectedSuffix);
        QCOMPARE(stored(fake.host()), std::nullopt);
        for (const auto& request : fake.requests())
            QVERIFY(!request.headers.contains("authorization"));
    }

    void reconnectingReplacesTheRecordOfThatDevice()
    {
        // Held by pointer so that this fake can be shut down in the middle of the test, while the
        // meter lives until the end.
        auto plug = std::make_unique<FakeShelly>(FakeShelly::Kind::plug, Netns::otherPrivate);
        FakeShelly meter(FakeShelly::Kind::pro3em, Netns::secondDevice);
        ShellyStore store(m_root);
        wait(store.load());
        wait(store.connectDevice(plug->host(), QStringLiteral("Kühlschrank")));
        wait(store.connectDevice(meter.host(), QString()));
        // Switched off so that the expected true further down can only come from connecting again.
        wait(store.setEnabled(plugID, false));

        // The plug moved to another address; a blank name keeps its name, and
        // connecting switches it on again.
        plug.reset();
        FakeShelly moved(FakeShelly::Kind::plug, Netns::linkLocal);
        wait(store.connectDevice(moved.host(), QStringLiteral(" ")));
        // The plug was connected first but now stands after the meter: its old record, found by ID
        // although the address differs, is gone and the new one comes last.
        QCOMPARE(store.devices(), (QList<ShellyDevice>{
                                      ShellyDevice{pro3emID, meter.host(), "Pro3EM", "SPEM-003CEBEU", true},
                                      ShellyDevice{plugID, moved.host(), "Kühlschrank", "SHPLG-S", true},
                                  }));
        QCOMPARE(store.message(), QStringLiteral("Kühlschrank") + connectedSuffix);
    }

    void nameRejectedOnlyWhenTheDevicesFileIsSaved()
    {
        FakeShelly fake(FakeShelly::Kind::pro3em, Netns::linkLocal, FakeShelly::Login::digestMD5, "geheim");
        ShellyStore store(m_root);
        wait(store.load());
        wait(store.connectDevice(fake.host(), QString(121, QLatin1Char('n')), QStringLiteral("admin"),
                                 QStringLiteral("geheim")));
        QCOMPARE(store.message(),
                 QStringLiteral("Verbindung fehlgeschlagen: Ungültige Shelly-Messstelle. Bitte "
                                "lokale IPv4-Adresse und Namen prüfen."));
        // The order of steps shows here: the device accepts the login, the credentials are stored,
        // and only then is the record validated for saving. The refusal of the name, one character
        // over the limit of 120, therefore leaves the credentials in place but no devices file.
        QCOMPARE(stored(fake.host()), (ShellyCredentials{"admin", "geheim"}));
        QVERIFY(store.devices().isEmpty());
        QVERIFY(!QFileInfo::exists(file("devices.json")));
    }

    void aPassReadsEnabledDevicesAndKeepsGoingPastFailures()
    {
        // At the plug's address another device answers now.
        FakeShelly stranger(FakeShelly::Kind::pro3em, Netns::homeNetwork);
        FakeShelly meter(FakeShelly::Kind::pro3em, Netns::device);
        // The device called paused is enabled at first, and nothing answers at its address. It
        // stands before the others, so the pass has to get past its failure to reach them.
        AtomicFile::write(
            file("devices.json"),
            json(QList<ShellyDevice>{listed("paused", Netns::secondDevice),
                                     listed(plugID, Netns::homeNetwork), listed(pro3emID, Netns::device)}));
        ShellyStore store(m_root);
        wait(store.load());
        wait(store.refresh());
        QCOMPARE(store.errors().keys(), (QStringList{"paused", plugID}));
        QVERIFY(store.errors().value("paused").startsWith(QLatin1String("Abruf fehlgeschlagen: ")));
        QCOMPARE(store.errors().value(plugID), otherDevice);
        QCOMPARE(channels(store.latest()), QStringList{pro3emID + "/em:0"});

        // A paused device is skipped and keeps its entry.
        const QString pausedError = store.errors().value("paused");
        wait(store.setEnabled(QStringLiteral("paused"), false));
        QCOMPARE(store.message(), QStringLiteral("Abruf pausiert. Vorhandene Messhistorie bleibt erhalten."));
        wait(store.refresh());
        QCOMPARE(store.errors().value("paused"), pausedError);
        // Two requests in each of two passes: an error does not take a device out of the next
        // pass.
        QCOMPARE(stranger.requests().size(), 4);
        QCOMPARE(meter.requests().size(), 4);
        QVERIFY(store.message().startsWith(QLatin1String("Abruf pausiert.")));
    }

    void switchingKeepsThePreviousDevicesFile()
    {
        AtomicFile::write(file("devices.json"), json(QList<ShellyDevice>{listed(pro3emID, Netns::device)}));
        const QByteArray original = AtomicFile::read(file("devices.json"));
        ShellyStore store(m_root);
        wait(store.load());

        // An unknown ID changes nothing, so no save takes place and no backup appears.
        wait(store.setEnabled(QStringLiteral("unknown"), false));
        QVERIFY(!QFileInfo::exists(file("devices.backup.json")));

        wait(store.setEnabled(pro3emID, false));
        QCOMPARE(store.message(), QStringLiteral("Abruf pausiert. Vorhandene Messhistorie bleibt erhalten."));
        QVERIFY(!store.devices().first().enabled);
        // The backup holds the bytes from before the latest save, one step back and no further:
        // after the next save it holds the paused version.
        QCOMPARE(AtomicFile::read(file("devices.backup.json")), original);

        // The same value again still rewrites the file.
        const QByteArray paused = AtomicFile::read(file("devices.json"));
        wait(store.setEnabled(pro3emID, false));
        QCOMPARE(AtomicFile::read(file("devices.backup.json")), paused);

        wait(store.setEnabled(pro3emID, true));
        QCOMPARE(store.message(), QStringLiteral("Automatischer Abruf aktiviert."));
        // Off and on again returns the very bytes of the start, since the file was first written
        // in the compact form that the store uses too.
        QCOMPARE(AtomicFile::read(file("devices.json")), original);
    }

    void collectedSamplesReplaceOnlyOlderLatestValues()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const ShellySample current = collected(pro3emID, QStringLiteral("em:0"), now.addSecs(-100));
        AtomicFile::write(file("devices.json"), json(QList<ShellyDevice>{listed(pro3emID, Netns::device)}));
        AtomicFile::write(file("latest.json"), json(QList<ShellySample>{current}));
        ShellyStore store(m_root);
        wait(store.load());
        // Nothing answers at the address: an error entry.
        wait(store.refresh());
        QVERIFY(store.errors().contains(pro3emID));

        // The same time does not replace; an unknown device never enters.
        ShellySample sameTime = current;
        sameTime.watts = 999;
        collect(sameTime);
        collect(collected(QStringLiteral("stranger"), QStringLiteral("em:0"), now));
        wait(store.readCollectedHistory());
        // Both collected samples enter the history, the one with 999 W and the one from the
        // stranger. The latest value stays at 321 W, because an equal time is not newer, and it
        // also survived the failed refresh.
        QCOMPARE(store.history().size(), 2);
        QCOMPARE(store.latest(), QList<ShellySample>{current});

        // Newer but stale: it replaces, and the error stays.
        const ShellySample stale = collected(pro3emID, QStringLiteral("em1:0"), now.addSecs(-1000));
        collect(stale);
        wait(store.readCollectedHistory());
        QCOMPARE(store.latest(), (QList<ShellySample>{current, stale}));
        QVERIFY(store.errors().contains(pro3emID));

        // Newer and fresh: it replaces the channel's value and clears the error.
        const ShellySample fresh = collected(pro3emID, QStringLiteral("em:0"), now.addSecs(-10));
        collect(fresh);
        wait(store.readCollectedHistory());
        QCOMPARE(store.latest(), (QList<ShellySample>{stale, fresh}));
        QVERIFY(store.errors().isEmpty());
        // The latest file waits for the next recorded read.
        QCOMPARE(AtomicFile::read(file("latest.json")), json(QList<ShellySample>{current}));
    }
};

ENLUMO_TEST(ShellyStoreTest)
#include "tst_ShellyStore.moc"
