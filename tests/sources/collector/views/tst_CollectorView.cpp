/*
 * Runs the whole collector page against a fake collector and checks three sides of each action:
 * the widgets, the store and the requests that arrived. A test fills the fake collector, connects
 * through the controls or with connectStore(), opens the page with shownPage() and clicks. Clicks
 * start asynchronous work, so settle() or a wait for a message comes before the results are read.
 * The page is a local in each test and refers to the stores, so it is destroyed before cleanup()
 * takes them down.
 */
#include "CollectorViewFixture.h"
#include "FakeCollector.h"
#include "core/ConnectionSecrets.h"
#include "sources/collector/CollectorStore.h"
#include "sources/collector/views/CollectorChart.h"
#include "sources/collector/views/CollectorSourceEditor.h"
#include "sources/collector/views/CollectorView.h"
#include "sources/shelly/ShellyCredentials.h"
#include "sources/shelly/ShellyStore.h"
#include "support/Await.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <memory>

using CollectorFixture::child;
using CollectorFixture::record;
using CollectorFixture::texts;
using TestSupport::wait;

namespace {

const QString token = QString::fromLatin1(FakeCollector::token);
const QString saved = QStringLiteral("Pi-Quellen gespeichert. Änderungen gelten ab dem nächsten Abruf.");
// Compared with endsWith(), so the message may have other text in front of it.
const QString synchronised = QStringLiteral("Verlauf ist synchronisiert.");

// The interval is left at its default of 60, which the captions "alle 60 s" rely on.
CollectorSource source(const QString& name, const QString& kind, const QString& host, bool enabled = true)
{
    CollectorSource value;
    value.name = name;
    value.kind = kind;
    value.host = host;
    value.enabled = enabled;
    return value;
}

ShellyDevice shellyDevice(const QString& id, const QString& host, const QString& name, bool enabled)
{
    return ShellyDevice{id, host, name, QStringLiteral("SPEM-003CEBEU"), enabled};
}

// The texts come in the order of the object tree, not by position on the screen, so the expected
// lists depend on the order of the rows in that tree.
QStringList buttonTexts(const QWidget* parent, const QString& name)
{
    QStringList result;
    for (const QPushButton* button : parent->findChildren<QPushButton*>(name))
        result.append(button->text());
    return result;
}

// Tests look the buttons up again for each click and do not keep the list, so they do not depend
// on row widgets surviving a refresh.
QList<QPushButton*> buttons(const QWidget* parent, const QString& name)
{
    return parent->findChildren<QPushButton*>(name);
}

// A mouse click on a disabled button does nothing and reports nothing. Checking first makes the
// test fail here and not in some later wait.
void click(QPushButton* button)
{
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // mkpath() also succeeds when the folder exists, so repeated runs just overwrite the pictures.
    QDir().mkpath(folder);
    // Lay out what was just opened before the picture is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // save() takes the format from the file suffix and returns false if it cannot write, which
    // fails the test.
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name));
}

} // namespace

// The page over a real store, a fake collector in the test's own network
// namespace and a Secret Service of the test's own.
class CollectorViewTest : public QObject
{
    Q_OBJECT

    QString m_root;
    std::unique_ptr<FakeCollector> m_collector;
    std::unique_ptr<CollectorStore> m_store;
    // Created only by the tests that hand device stores to the page; in the others it stays null
    // and its reset in cleanup() does nothing.
    std::unique_ptr<ShellyStore> m_shelly;

    // Without device stores the page has no import controls. The page refers to the store, so the
    // caller must let go of it before cleanup().
    std::unique_ptr<CollectorView> shownPage(std::optional<CollectorDeviceStores> devices = std::nullopt)
    {
        auto page = std::make_unique<CollectorView>(*m_store, devices);
        page->resize(960, 900);
        page->show();
        // The store becomes ready on the event loop, so this has to wait. The lambda is there
        // because the macro's plain return does not fit a function that returns a page.
        [&] { QTRY_VERIFY(m_store->ready()); }();
        return page;
    }

    // Connected as a run after an earlier connection starts.
    void connectStore()
    {
        const CollectorConfiguration configuration = m_collector->configuration();
        QFile file(m_root + QStringLiteral("/collector.json"));
        // Opening a QFile does not create missing folders, and the fresh home may not have this
        // one yet.
        QDir().mkpath(m_root);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(configuration.toJson()).toJson());
        // Closing writes out the buffer; the store has to find the complete file when it loads.
        file.close();
        // The token is filed under the collector's host, so this has to use the same host as the
        // configuration. It also has to come before load(), which takes up the saved connection.
        wait(ConnectionSecrets::save(token, QStringLiteral("Collector"), configuration.host));
        wait(m_store->load());
        wait(m_store->connectCollector());
        wait(m_store->synchronize());
        QVERIFY(m_store->message().endsWith(synchronised));
    }

    // The full requests are returned so that tests can decode the bodies: last() is the newest
    // save, first() the first one.
    QList<LocalHttpPeer::Request> puts() const
    {
        QList<LocalHttpPeer::Request> result;
        for (const LocalHttpPeer::Request& request : m_collector->requests("/v1/sources")) {
            if (request.method == "PUT")
                result.append(request);
        }
        return result;
    }

    // Waits for the store to finish what a click started.
    void settle()
    {
        // Gives the event loop one turn, so that work queued by the click can begin. Otherwise
        // busy() might still be false and the wait below would end at once.
        QTest::qWait(0);
        QTRY_VERIFY(!m_store->busy());
    }

private slots:
    void initTestCase() { QVERIFY2(TestSupport::Netns::active(), "runs only inside tests/support/in-netns"); }
    void init()
    {
        // Kept in a member because the tests put files there and the Shelly store uses the same
        // folder.
        m_root = TestSupport::useFreshHome() + QStringLiteral("/data");
        m_collector = std::make_unique<FakeCollector>(QHostAddress(QStringLiteral("10.77.0.2")));
        // Unlike in the editor's save tests, the store gets no configuration here: each test
        // starts before any connection.
        m_store = std::make_unique<CollectorStore>(m_root, QString());
    }
    void cleanup()
    {
        // Operations still under way would outlive their stores.
        QTRY_VERIFY(!m_store->busy());
        // Lets the event loop run a little longer for work that busy() does not report.
        QTest::qWait(50);
        // The stores go before the collector they may be talking to.
        m_shelly.reset();
        m_store.reset();
        m_collector.reset();
    }

    void setsUpTheCollectorThroughTheControls()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_collector->setSources({source("Werkstatt", "shelly", "192.168.1.30"),
                                 source("Keller", "shelly", "192.168.1.31", false),
                                 source("Funk", "zigbee", "192.168.1.32")});
        // Four records make three points. The two Aquarium readings share a source and a device,
        // and the newer one, 123.4, is displayed. The Büro reading is 2000 seconds old and appears
        // as "Veraltet". The Carport reading is recent but has no power value, so it appears as a
        // dash.
        QList<CollectorRecord> records{
            record("Tapo", "plug-1", now.addSecs(-90), 120.0, "Aquarium"),
            record("Tapo", "plug-1", now.addSecs(-30), 123.4, "Aquarium"),
            record("Tuya", "socket-1", now.addSecs(-2000), 50.0, "Büro"),
            record("Feed", "house", now.addSecs(-60), std::nullopt, "Carport"),
        };
        m_collector->setRecords(records);
        const auto page = shownPage();

        // Before any connection.
        QCOMPARE(child<QLabel>(page.get(), "collectorMqtt")->text(),
                 QStringLiteral("MQTT wartet auf eine Broker-Verbindung"));
        QVERIFY(child<QPushButton>(page.get(), "collectorConnect")->isEnabled());
        QVERIFY(!child<QPushButton>(page.get(), "collectorSynchronize")->isEnabled());
        QVERIFY(!child<QPushButton>(page.get(), "collectorPause")->isEnabled());
        QVERIFY(child<QLabel>(page.get(), "collectorNoRecords"));
        // The fake collector already holds records, but none have been fetched, so there is
        // nothing to chart.
        QVERIFY(!page->chart());
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("collectorImport")));

        auto* host = child<QLineEdit>(page.get(), "collectorHost");
        // Selects the current text so that the typed host replaces it.
        host->selectAll();
        QTest::keyClicks(host, m_collector->host());
        child<QSpinBox>(page.get(), "collectorPort")->setValue(m_collector->port());
        QTest::keyClicks(child<QLineEdit>(page.get(), "collectorToken"), token);
        QTest::keyClicks(child<QLineEdit>(page.get(), "collectorFingerprint"), m_collector->fingerprint());
        // The fields write to the store while they are edited, before "connect" is pressed. The
        // configuration still stays disabled until the connection succeeds.
        QCOMPARE(m_store->configuration().host, m_collector->host());
        QCOMPARE(m_store->configuration().port, m_collector->port());
        QCOMPARE(m_store->token(), token);
        QVERIFY(!m_store->configuration().enabled);

        click(child<QPushButton>(page.get(), "collectorConnect"));
        // There is no wait between the click and these two checks: the progress bar has to appear
        // and the button has to be locked by the time the click returns, so that a second click
        // cannot start another connection.
        QVERIFY(child<QProgressBar>(page.get(), "collectorBusy")->isVisibleTo(page.get()));
        QVERIFY(!child<QPushButton>(page.get(), "collectorConnect")->isEnabled());
        QTRY_VERIFY(m_store->message().endsWith(synchronised));
        settle();
        QCOMPARE(child<QLabel>(page.get(), "collectorMessage")->text(), m_store->message());
        QVERIFY(m_store->configuration().enabled);
        // Connecting also puts the typed token into the keychain, filed under the host, where a
        // later run can load it.
        QCOMPARE(wait(ConnectionSecrets::load<QString>(QStringLiteral("Collector"), m_collector->host())),
                 token);
        QVERIFY(child<QPushButton>(page.get(), "collectorSynchronize")->isEnabled());
        QVERIFY(child<QPushButton>(page.get(), "collectorPause")->isEnabled());
        QCOMPARE(child<QLabel>(page.get(), "collectorMqtt")->text(),
                 QStringLiteral("MQTT verbunden · Home-Assistant-Erkennung aktiv"));

        // The sources, with the collector's own status text.
        QCOMPARE(texts(page.get(), "collectorSourceRowName"), (QStringList{"Werkstatt", "Keller", "Funk"}));
        // A paused source shows "pausiert" in place of its interval, and a kind without a label of
        // its own is shown by its raw name.
        QCOMPARE(texts(page.get(), "collectorSourceRowCaption"),
                 (QStringList{"Shelly · alle 60 s", "Shelly · pausiert", "zigbee · alle 60 s"}));
        // The button names what a click will do, not the present state, so the paused source
        // offers "Aktivieren".
        QCOMPARE(buttonTexts(page.get(), "collectorSourceToggle"),
                 (QStringList{"Pausieren", "Aktivieren", "Pausieren"}));
        QCOMPARE(texts(page.get(), "collectorSourceRowStatus"), (QStringList{"OK", "OK", "OK"}));

        // The newest value of every point, by name; the chart shows the first.
        QCOMPARE(buttonTexts(page.get(), "collectorPointButton"),
                 (QStringList{"Aquarium · Tapo", "Büro · Tuya", "Carport · Feed"}));
        QCOMPARE(texts(page.get(), "collectorPointValue"), (QStringList{"123,4 W", "Veraltet", "—"}));
        QVERIFY(page->chart());
        QCOMPARE(page->chart()->title(), QStringLiteral("Aquarium"));
        QCOMPARE(CollectorChart::points(m_store->records()).size(), 3);
        // Index 1 is Büro in the order by name. A point is identified by source and device joined
        // with a colon.
        click(buttons(page.get(), "collectorPointButton")[1]);
        QCOMPARE(page->selected(), QStringLiteral("Tuya:socket-1"));
        QCOMPARE(page->chart()->title(), QStringLiteral("Büro"));

        // Pausing switches synchronisation off; connecting stays possible.
        click(child<QPushButton>(page.get(), "collectorPause"));
        // Read without a wait, since pausing takes effect within the click.
        QCOMPARE(child<QLabel>(page.get(), "collectorMessage")->text(),
                 QStringLiteral("Synchronisierung pausiert. Der Pi sammelt weiter."));
        QVERIFY(!child<QPushButton>(page.get(), "collectorSynchronize")->isEnabled());
        QVERIFY(!child<QPushButton>(page.get(), "collectorPause")->isEnabled());
        QVERIFY(child<QPushButton>(page.get(), "collectorConnect")->isEnabled());
    }

    // Opened while the launch's load still waits for the keychain: the page's
    // own load waits for it, so the start key is handed over once and the
    // first synchronisation reports the address the client refuses.
    void openedWhileTheLaunchLoads()
    {
        const QString key(30, QLatin1Char('s'));
        QDir().mkpath(m_root);
        // The fingerprint has 64 hex digits, the length of a SHA-256 value, and the configuration
        // is enabled, so that the address is what the synchronisation trips over.
        const CollectorConfiguration refused{QStringLiteral("127.0.0.1"), 8786, QString(64, QLatin1Char('a')),
                                             true};
        QFile file(m_root + QStringLiteral("/collector.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(refused.toJson()).toJson(QJsonDocument::Compact));
        file.close();
        QFile startKey(m_root + QStringLiteral("/.collector-token"));
        QVERIFY(startKey.open(QIODevice::WriteOnly));
        // The file ends in a line break that must not become part of the token; the check below
        // compares with the bare key.
        startKey.write(key.toUtf8() + "\n");
        startKey.close();

        // The task is started but not awaited: it runs up to its first suspension and is still
        // under way when the page opens and begins its own load.
        QCoro::Task<> launch = m_store->load();
        const auto page = shownPage();
        // The ordinary hint is still displayed, so two overlapping loads left no error behind.
        QCOMPARE(child<QLabel>(page.get(), "collectorMessage")->text(),
                 QStringLiteral("Der Pi sammelt Messwerte auch bei ausgeschaltetem Rechner."));
        // The page's load can only be done once the launch's load is. By then the key has reached
        // the store and its file is gone.
        QVERIFY(launch.isReady());
        QVERIFY(!startKey.exists());
        QCOMPARE(m_store->token(), key);

        wait(m_store->synchronize());
        QCOMPARE(child<QLabel>(page.get(), "collectorMessage")->text(),
                 QStringLiteral(
                     "Pi-Synchronisierung: Lokale Pi-Adresse, Port und SHA-256-Zertifikat-Fingerabdruck "
                     "erforderlich."));
    }

    void editsAndSavesSources()
    {
        const CollectorSource werkstatt = source("Werkstatt", "shelly", "192.168.1.30");
        const CollectorSource keller = source("Keller", "tapo", "192.168.1.31", false);
        m_collector->setSources({werkstatt, keller});
        connectStore();
        const auto page = shownPage();
        QCOMPARE(buttons(page.get(), "collectorSourceEdit").size(), 2);

        // "Bearbeiten" loads the row into the form; saving replaces it by id.
        click(buttons(page.get(), "collectorSourceEdit")[1]);
        // The paused source is loaded with all its values, so a later save does not activate it.
        QCOMPARE(page->editor().editing(), keller);
        auto* name = child<QLineEdit>(page.get(), "collectorSourceName");
        QCOMPARE(name->text(), QStringLiteral("Keller"));
        // The cursor is at the end of the loaded text, so the keys extend "Keller" to "Keller
        // Nord".
        QTest::keyClicks(name, QStringLiteral(" Nord"));
        click(child<QPushButton>(page.get(), "collectorSourceSave"));
        settle();
        QCOMPARE(m_store->message(), saved);
        // The expected source is a copy with just the name changed, so a lost id or a changed flag
        // fails the comparison. Each save sends the complete list, including the source that was
        // not edited.
        CollectorSource renamed = keller;
        renamed.name = QStringLiteral("Keller Nord");
        QCOMPARE(CollectorSource::decodeList(puts().last().body),
                 (QList<CollectorSource>{werkstatt, renamed}));
        QCOMPARE(texts(page.get(), "collectorSourceRowName"), (QStringList{"Werkstatt", "Keller Nord"}));

        // "Aktivieren" sends the row with the flag inverted.
        click(buttons(page.get(), "collectorSourceToggle")[1]);
        settle();
        // Builds on the save before: the new name has to be in this request as well.
        renamed.enabled = true;
        QCOMPARE(CollectorSource::decodeList(puts().last().body),
                 (QList<CollectorSource>{werkstatt, renamed}));
        QCOMPARE(texts(page.get(), "collectorSourceRowCaption"),
                 (QStringList{"Shelly · alle 60 s", "Tapo · alle 60 s"}));

        // Removing is also a PUT, with the list that remains, so one source is left in the body.
        click(buttons(page.get(), "collectorSourceRemove")[0]);
        settle();
        QCOMPARE(CollectorSource::decodeList(puts().last().body), QList<CollectorSource>{renamed});
        QCOMPARE(texts(page.get(), "collectorSourceRowName"), QStringList{"Keller Nord"});
    }

    void importsThisComputersConnections_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("saved") << true;
        QTest::newRow("refused") << false;
    }
    // Three devices cover the cases. Device a is new and has a saved login. Device b has the host
    // of the existing source, so it is skipped in spite of its different name. Device c is new,
    // switched off and without a login. With the existing source that makes 1 + 2 = 3 sources. The
    // request is the same whether the collector accepts or refuses it.
    void importsThisComputersConnections()
    {
        QFETCH(bool, accepted);
        const CollectorSource existing = source("Zähler", "shelly", "192.168.1.40");
        m_collector->setSources({existing});
        m_collector->setSaved(accepted);
        m_shelly = std::make_unique<ShellyStore>(
            m_root, QList<ShellyDevice>{shellyDevice("a", "192.168.1.30", "Werkstatt", true),
                                        shellyDevice("b", "192.168.1.40", "Zähler neu", true),
                                        shellyDevice("c", "192.168.1.31", "Keller", false)});
        wait(m_shelly->load());
        wait(ConnectionSecrets::save(ShellyCredentials{QStringLiteral("admin"), QStringLiteral("geheim")},
                                     QStringLiteral("Shelly"), QStringLiteral("192.168.1.30")));
        connectStore();
        const auto page = shownPage(CollectorDeviceStores{m_shelly.get()});
        QVERIFY(child<QLabel>(page.get(), "collectorImportNote"));

        click(child<QPushButton>(page.get(), "collectorImport"));
        // Logins have to be read from the keychain before anything is sent, so the PUT is awaited
        // before the store is expected to be idle.
        QTRY_COMPARE(puts().size(), 1);
        settle();
        const QList<CollectorSource> sent = CollectorSource::decodeList(puts().first().body);
        QCOMPARE(sent.size(), 3);
        // The existing source stays first and unchanged; the import does not rename it to "Zähler
        // neu".
        QCOMPARE(sent[0], existing);
        QCOMPARE(sent[1].name, QStringLiteral("Werkstatt"));
        QCOMPARE(sent[1].host, QStringLiteral("192.168.1.30"));
        QCOMPARE(sent[1].username, QStringLiteral("admin"));
        QCOMPARE(sent[1].password, QStringLiteral("geheim"));
        QVERIFY(sent[1].enabled);
        QCOMPARE(sent[2].name, QStringLiteral("Keller"));
        // A device without a login is still imported, with both fields absent, and it stays
        // switched off.
        QVERIFY(!sent[2].username && !sent[2].password && !sent[2].enabled);

        QCOMPARE(child<QLabel>(page.get(), "collectorMessage")->text(),
                 accepted ? saved : QStringLiteral("Quellen nicht gespeichert."));
        // After a refusal the page must keep showing the old list, not the one it tried to save.
        QCOMPARE(texts(page.get(), "collectorSourceRowName"),
                 (accepted ? QStringList{"Zähler", "Werkstatt", "Keller"} : QStringList{"Zähler"}));
    }

    void importStopsAtAnUnreadableLoginAndWhilePaused()
    {
        m_shelly = std::make_unique<ShellyStore>(
            m_root, QList<ShellyDevice>{shellyDevice("a", "192.168.1.30", "Werkstatt", true)});
        wait(m_shelly->load());
        // Stored as raw bytes, so reading the login back as credentials fails.
        wait(ConnectionSecrets::saveData("kein JSON", QStringLiteral("Shelly"),
                                         QStringLiteral("192.168.1.30")));
        connectStore();
        const auto page = shownPage(CollectorDeviceStores{m_shelly.get()});

        click(child<QPushButton>(page.get(), "collectorImport"));
        QTRY_VERIFY(m_store->message().startsWith(CollectorImport::failurePrefix));
        // There has to be a reason after the prefix.
        QVERIFY(m_store->message().size() > CollectorImport::failurePrefix.size());
        // One unreadable login stops the import before anything is sent, so no partial list
        // arrives.
        QVERIFY(puts().isEmpty());

        // Paused: the button is off, and the store call does nothing either.
        click(child<QPushButton>(page.get(), "collectorPause"));
        const QString message = m_store->message();
        QVERIFY(!child<QPushButton>(page.get(), "collectorImport")->isEnabled());
        // Calls the store directly, past the disabled button. The unchanged message shows that the
        // call returned early, without even reporting a failure.
        wait(m_store->importConnections(CollectorConnections::known({m_shelly.get()})));
        QCOMPARE(m_store->message(), message);
        QVERIFY(puts().isEmpty());
    }

    void rendersThePage()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_collector->setSources(
            {source("Werkstatt", "shelly", "192.168.1.30"), source("Keller", "tapo", "192.168.1.31", false)});
        QList<CollectorRecord> records;
        // An hour of a plug, with a gap of five minutes and one reading without power.
        for (int minute = 60; minute >= 1; --minute) {
            if (minute > 30 && minute <= 35)
                continue;
            const std::optional<double> watts =
                minute == 45 ? std::nullopt : std::optional<double>(80 + 40 * std::sin(minute / 6.0));
            records.append(record("Tapo", "plug-1", now.addSecs(-60 * minute), watts, "Aquarium"));
        }
        records.append(record("Tuya", "socket-1", now.addSecs(-120), 12.5, "Büro"));
        m_collector->setRecords(records);
        connectStore();
        m_shelly = std::make_unique<ShellyStore>(m_root, QList<ShellyDevice>{});
        const auto page = shownPage(CollectorDeviceStores{m_shelly.get()});
        QVERIFY(page->chart());
        // Aquarium comes first by name, so it is the point in the chart. Its readings form three
        // unbroken runs, at minutes 60 to 46, 44 to 36 and 30 to 1, and the chart has as many
        // series, so that no line bridges a gap.
        QCOMPARE(page->chart()->chartView()->chart()->series().size(), 3);
        // The toggle is looked up as a plain QWidget, so it is switched through its property and
        // the test need not know its class.
        child<QWidget>(page.get(), "collectorEditorToggle")->setProperty("checked", true);
        saveScreenshot(page.get(), QStringLiteral("collector.png"));
        // Stretches the content to its full height, so the second picture includes what the
        // viewport cuts off.
        page->widget()->resize(page->viewport()->width(), page->widget()->sizeHint().height());
        saveScreenshot(page->widget(), QStringLiteral("collector-full.png"));
    }

    void withoutDeviceStoresThereIsNoImport()
    {
        // No device stores are passed, so the import button and its note must not be created at
        // all, not just hidden. The source form does not depend on them and stays.
        const auto page = shownPage();
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("collectorImport")));
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("collectorImportNote")));
        QVERIFY(child<QWidget>(page.get(), "collectorSourceEditor"));
    }
};

ENLUMO_TEST(CollectorViewTest)
#include "tst_CollectorView.moc"
