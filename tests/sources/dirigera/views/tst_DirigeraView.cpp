/*
 * Operates the hub page as a user would, by typing an address and clicking buttons, and compares
 * its labels, boxes and enabled controls with what the store and the hub report. Clicks start
 * operations in DirigeraStore that finish later in the event loop, so the tests wait with QTRY
 * macros until busy() is false before they judge the result. Store and hub are created anew for
 * each test, while pages are local to the tests and go before the store they refer to.
 */
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "platform/Settings.h"
#include "sources/dirigera/DirigeraStore.h"
#include "sources/dirigera/views/DirigeraView.h"
#include "support/Await.h"
#include "support/FakeHub.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using TestSupport::wait;

namespace {

// The refusal expected for an address outside the local network.
const QString localOnly = QStringLiteral("Lokale IPv4-Adresse erforderlich.");

// Searches all descendants. The warning names class and object, so when a caller uses the null
// pointer at once the log still tells which control was not found.
template <typename T> T* child(const QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// isVisibleTo() asks whether the widget would be visible if the page were, so the result does not
// depend on the window itself. A widget that is not found counts as not shown.
bool shown(const QWidget* page, const char* name)
{
    const QWidget* widget = child<QWidget>(page, name);
    return widget && widget->isVisibleTo(page);
}

// Enabled as the user meets it: itself and every parent.
bool usable(const QWidget* widget)
{
    return widget && widget->isEnabled();
}

// A simulated click on a hidden or disabled button would have no effect; the checks beforehand
// report that here and not as a timeout later in the test.
void click(QWidget* page, const char* name)
{
    auto* button = child<QAbstractButton>(page, name);
    QVERIFY(button);
    QVERIFY(button->isVisibleTo(page));
    QVERIFY(usable(button));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Selecting all first lets the typed text replace the old address. The keys arrive one by one, so
// the page handles every partial address on the way.
void type(QWidget* page, const QString& text)
{
    auto* field = child<QLineEdit>(page, "dirigeraHost");
    field->selectAll();
    QTest::keyClicks(field, text);
}

// The attributes are raw JSON put behind the name and therefore begin with a comma, as in
// ,"currentActivePower":3. The three-argument arg() fills all places in one pass, so a percent
// sign in one value cannot be taken for a place of another.
QByteArray device(const QString& id, const QString& attributes, bool reachable = true)
{
    return QStringLiteral(
               R"({"id":"%1","deviceType":"outlet","isReachable":%2,"attributes":{"customName":"%1"%3}})")
        .arg(id, reachable ? QStringLiteral("true") : QStringLiteral("false"), attributes)
        .toUtf8();
}

} // namespace

// The page over a real store, a fake hub in the test's own network namespace
// and a Secret Service of the test's own; the controls are found by name and
// clicked.
class DirigeraViewTest : public QObject
{
    Q_OBJECT

    QString m_root;
    std::unique_ptr<FakeHub> m_hub;
    std::unique_ptr<DirigeraStore> m_store;

    // The page keeps using m_store, so the caller must let it go before cleanup() resets the
    // store.
    std::unique_ptr<DirigeraView> shownPage()
    {
        auto page = std::make_unique<DirigeraView>(*m_store);
        page->resize(900, 800);
        page->show();
        return page;
    }
    // Stores the two things a finished pairing leaves behind, the pinned fingerprint and the
    // token, both filed under the host, without clicking through the steps.
    void pairDirectly()
    {
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.") + m_hub->host(), m_hub->fingerprint());
        wait(m_store->disk().saveToken(m_hub->token(), m_hub->host()));
    }

private slots:
    // A failure here keeps the whole class from running, since the tests need the addresses that
    // exist only in that namespace.
    void initTestCase() { QVERIFY2(TestSupport::Netns::active(), "runs only inside tests/support/in-netns"); }
    void init()
    {
        // The fresh home must be in place before the store is created, so that pins and settings
        // of an earlier test are not found.
        m_root = TestSupport::useFreshHome() + QStringLiteral("/data");
        m_hub = std::make_unique<FakeHub>();
        m_store = std::make_unique<DirigeraStore>(m_root);
    }
    void cleanup()
    {
        // An operation may still be running when a test ends; it must finish while both store and
        // hub exist.
        QTRY_VERIFY(!m_store->busy());
        // The default locale belongs to the process, and showsOneBoxPerMeter() changes it.
        QLocale::setDefault(QLocale::c());
        m_store.reset();
        m_hub.reset();
    }

    void aNewPageShowsTheFirstMessageAndTheNoteBelowIt()
    {
        const auto page = shownPage();
        QCOMPARE(child<QLineEdit>(page.get(), "dirigeraHost")->text(), QStringLiteral("192.168.1.40"));
        QCOMPARE(child<QLineEdit>(page.get(), "dirigeraHost")->width(), 260);
        const QStringList texts = visibleTexts(page.get());
        // value() gives an empty string past the end, so too short a list fails the comparison
        // instead of stopping the program.
        QCOMPARE(texts.value(0), QStringLiteral("IKEA DIRIGERA"));
        QVERIFY(texts.value(1).startsWith(QStringLiteral("Lokale Verbindung über die Community-API.")));
        QCOMPARE(texts.value(2), DirigeraStore::initialMessage);
        QVERIFY(texts.value(3).startsWith(QStringLiteral("Ohne Messsteckdosen bleibt die Liste leer.")));
        QCOMPARE(texts.size(), 4);
        QVERIFY(!shown(page.get(), "dirigeraBusy"));
        QVERIFY(!shown(page.get(), "dirigeraMeters"));
        QVERIFY(!child<QCheckBox>(page.get(), "dirigeraAutomatic")->isChecked());
        QVERIFY(child<QLabel>(page.get(), "dirigeraMessage")->textInteractionFlags() &
                Qt::TextSelectableByMouse);
    }

    // unverified, probed, trusted, pairing, paired and read.
    void walksThroughTheStatesWithTheControls()
    {
        const auto page = shownPage();
        type(page.get(), m_hub->host());
        // The typed address reaches the store without a further confirmation.
        QCOMPARE(m_store->host(), m_hub->host());

        // Without a pin for this address, probing is the only step on offer.
        QVERIFY(usable(child<QPushButton>(page.get(), "dirigeraProbe")));
        QVERIFY(!usable(child<QPushButton>(page.get(), "dirigeraBeginPairing")));
        QVERIFY(!usable(child<QPushButton>(page.get(), "dirigeraRefresh")));
        QVERIFY(!shown(page.get(), "dirigeraFingerprint"));
        QVERIFY(!shown(page.get(), "dirigeraTrust"));
        QVERIFY(!shown(page.get(), "dirigeraFinishPairing"));

        click(page.get(), "dirigeraProbe");
        QTRY_VERIFY(shown(page.get(), "dirigeraFingerprint"));
        // The fingerprint may appear while the probe is still ending. Controls are locked during
        // that time, so the check below would pass for the wrong reason without this wait.
        QTRY_VERIFY(!m_store->busy());
        auto* digest = child<QLabel>(page.get(), "dirigeraFingerprint");
        QCOMPARE(digest->text(), QStringLiteral("SHA-256: ") + m_hub->fingerprint());
        QVERIFY(digest->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(digest->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        // Knowing the fingerprint is not enough: pairing stays locked until the user trusts it.
        QVERIFY(!usable(child<QPushButton>(page.get(), "dirigeraBeginPairing")));

        click(page.get(), "dirigeraTrust");
        // No waiting here: trusting takes effect within the click.
        QVERIFY(usable(child<QPushButton>(page.get(), "dirigeraBeginPairing")));
        QVERIFY(usable(child<QPushButton>(page.get(), "dirigeraRefresh")));

        click(page.get(), "dirigeraBeginPairing");
        QTRY_VERIFY(shown(page.get(), "dirigeraFinishPairing"));
        QTRY_VERIFY(!m_store->busy());
        // Nothing is running any more, yet the address stays locked until the open pairing is
        // finished, because the code belongs to this host.
        QVERIFY(!usable(child<QLineEdit>(page.get(), "dirigeraHost")));
        QCOMPARE(child<QLabel>(page.get(), "dirigeraMessage")->text(), m_store->message());

        click(page.get(), "dirigeraFinishPairing");
        QTRY_VERIFY(!m_store->pairing());
        QTRY_VERIFY(!m_store->busy());
        QCOMPARE(child<QLabel>(page.get(), "dirigeraMessage")->text(),
                 QStringLiteral("Gekoppelt. Messgeräte können jetzt geladen werden."));
        QVERIFY(!shown(page.get(), "dirigeraFinishPairing"));
        QVERIFY(usable(child<QLineEdit>(page.get(), "dirigeraHost")));
        // The switch follows the pairing that set it.
        QVERIFY(child<QCheckBox>(page.get(), "dirigeraAutomatic")->isChecked());

        m_hub->setDevices(
            '[' + device(QStringLiteral("Trockner"), QStringLiteral(R"(,"currentActivePower":12)")) + ']');
        click(page.get(), "dirigeraRefresh");
        // Waits for the box itself; the message must be in place by the time it appears.
        QTRY_COMPARE(page->findChildren<QGroupBox*>(QStringLiteral("dirigeraMeter")).size(), 1);
        QCOMPARE(child<QLabel>(page.get(), "dirigeraMessage")->text(),
                 QStringLiteral("1 elektrische Messgeräte geladen."));
    }

    // A hub that accepts and never answers keeps the probe running.
    void whileAProbeRunsOnlyTheSwitchIsUsable()
    {
        m_hub.reset();
        QTcpServer silent;
        QVERIFY(silent.listen(TestSupport::Netns::device, FakeHub::port));
        m_store->setHost(TestSupport::Netns::device.toString());
        // With a pin stored, refresh and pairing are usable before the probe. That they are locked
        // afterwards is then due to the running probe and not to a lack of trust.
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.10.77.0.3"),
                                            QString(64, QLatin1Char('a')));
        const auto page = shownPage();
        QVERIFY(usable(child<QPushButton>(page.get(), "dirigeraRefresh")));

        click(page.get(), "dirigeraProbe");
        // Checked without waiting, as the store must be busy as soon as the click returns;
        // otherwise a second click could start another operation.
        QVERIFY(m_store->busy());
        for (const char* name : {"dirigeraProbe", "dirigeraBeginPairing", "dirigeraRefresh", "dirigeraHost"})
            QVERIFY2(!usable(child<QWidget>(page.get(), name)), name);
        QVERIFY(shown(page.get(), "dirigeraBusy"));
        auto* automatic = child<QCheckBox>(page.get(), "dirigeraAutomatic");
        QVERIFY(usable(automatic));
        // Clicks 8 pixels from the left edge, on the box itself. The widget may be wider than its
        // box and text, and a click in the empty middle would not toggle it.
        QTest::mouseClick(automatic, Qt::LeftButton, {}, QPoint(8, automatic->height() / 2));
        QVERIFY(DirigeraStore::automatic());

        // The connection must have arrived before it can be dropped. Aborting it ends the probe at
        // once, without waiting for a timeout.
        QTRY_VERIFY(silent.hasPendingConnections());
        while (QTcpSocket* socket = silent.nextPendingConnection())
            socket->abort();
        QTRY_VERIFY(!m_store->busy());
        QVERIFY(!shown(page.get(), "dirigeraBusy"));
        QVERIFY(usable(child<QPushButton>(page.get(), "dirigeraProbe")));
        QCOMPARE(child<QLabel>(page.get(), "dirigeraMessage")->text(),
                 QStringLiteral(
                     "Kein Zertifikat empfangen. Hub-Adresse, Netzwerkfreigabe und Erreichbarkeit prüfen."));
    }

    void anAddressWithAStoredPinIsTrustedAsItIsTyped()
    {
        // Any 64 characters will do as a pin here, as no certificate is ever compared with it.
        ObservedSettings::shared().setValue(QStringLiteral("hub.pin.10.77.0.4"),
                                            QString(64, QLatin1Char('d')));
        const auto page = shownPage();
        QVERIFY(!usable(child<QPushButton>(page.get(), "dirigeraBeginPairing")));
        type(page.get(), QStringLiteral("10.77.0.4"));
        QVERIFY(usable(child<QPushButton>(page.get(), "dirigeraBeginPairing")));
        QVERIFY(usable(child<QPushButton>(page.get(), "dirigeraRefresh")));
        // Leaves "10.77.0.", for which no pin is stored, so the trust is gone with the one
        // character.
        QTest::keyClick(child<QLineEdit>(page.get(), "dirigeraHost"), Qt::Key_Backspace);
        QVERIFY(!usable(child<QPushButton>(page.get(), "dirigeraRefresh")));
        // The trust came from the stored pin alone; typing sent nothing to the hub.
        QVERIFY(m_hub->requests().isEmpty());
    }

    // Numbers with a decimal point and no grouping, though the application speaks German.
    void showsOneBoxPerMeter()
    {
        // With this locale as the default, 1234.56 could come out as "1.234,6", so a label that
        // formats by it would fail below.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_store->setHost(m_hub->host());
        pairDirectly();
        // Covers a power of zero, no power, no energy counter and an unreachable device. Zero is a
        // measured value and must not be shown like an absent one.
        m_hub->setDevices(
            '[' +
            device(QStringLiteral("Null"),
                   QStringLiteral(R"(,"currentActivePower":0,"totalEnergyConsumed":12.345)")) +
            ',' +
            device(QStringLiteral("Ohne Leistung"), QStringLiteral(R"(,"totalEnergyConsumed":1523.75)")) +
            ',' + device(QStringLiteral("Ohne Zähler"), QStringLiteral(R"(,"currentActivePower":1234.56)")) +
            ',' +
            device(QStringLiteral("Weg"),
                   QStringLiteral(R"(,"currentActivePower":230.5,"totalEnergyConsumed":2)"), false) +
            ']');
        const auto page = shownPage();
        click(page.get(), "dirigeraRefresh");
        QTRY_COMPARE(page->findChildren<QGroupBox*>(QStringLiteral("dirigeraMeter")).size(), 4);

        QStringList boxes;
        for (const QGroupBox* box : page->findChildren<QGroupBox*>(QStringLiteral("dirigeraMeter"))) {
            boxes << box->title() + QStringLiteral(": ") + child<QLabel>(box, "dirigeraReachable")->text() +
                         QStringLiteral(" | ") + child<QLabel>(box, "dirigeraPower")->text() +
                         QStringLiteral(" | ") + child<QLabel>(box, "dirigeraEnergy")->text();
        }
        // The expected order is not that of the hub's answer: here the power rises from 0 to
        // 1234.56 W, and the meter without one comes last. Power is rounded to one decimal
        // (1234.56 to 1234.6), energy is padded to three (2 to 2.000). The unreachable meter keeps
        // its readings.
        QCOMPARE(boxes,
                 (QStringList{
                     QStringLiteral("Null: Erreichbar | 0.0 W | 12.345 kWh gesamt"),
                     QStringLiteral("Weg: Nicht erreichbar | 230.5 W | 2.000 kWh gesamt"),
                     QStringLiteral("Ohne Zähler: Erreichbar | 1234.6 W | Kein Energiezähler"),
                     QStringLiteral("Ohne Leistung: Erreichbar | Keine Leistung | 1523.750 kWh gesamt"),
                 }));

        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // Layout changes wait in the event queue; delivering them now gives the picture the final
        // arrangement.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(page->grab().save(folder + QStringLiteral("/dirigera-page.png")));
    }

    void anOperationStartedOnThePageOutlivesIt()
    {
        m_store->setHost(m_hub->host());
        pairDirectly();
        m_hub->setDevices(
            '[' + device(QStringLiteral("Keller"), QStringLiteral(R"(,"currentActivePower":3)")) + ']');
        {
            // The page is destroyed at the end of this block while the refresh is still under way.
            // The operation belongs to the store, so it must finish, fill the devices and write
            // the file.
            const auto page = shownPage();
            click(page.get(), "dirigeraRefresh");
        }
        QTRY_VERIFY(!m_store->busy());
        QCOMPARE(m_store->devices().size(), 1);
        QVERIFY(QFile::exists(m_root + QStringLiteral("/Dirigera/devices.json")));
    }

    // Neither a refused address nor a certificate that lost its pin changes
    // the settings, the keychain or the devices file.
    void refusalsChangeNothingStored()
    {
        const auto page = shownPage();
        // An address from a range reserved for documentation, so it is not a local one.
        type(page.get(), QStringLiteral("192.0.2.77"));
        // Taken after typing, so whatever entering the address stores is already included and only
        // the effect of the click is compared.
        const QStringList keys = Settings::open()->allKeys();
        click(page.get(), "dirigeraProbe");
        QTRY_VERIFY(!m_store->busy());
        QCOMPARE(child<QLabel>(page.get(), "dirigeraMessage")->text(), localOnly);
        QCOMPARE(Settings::open()->allKeys(), keys);

        type(page.get(), m_hub->host());
        pairDirectly();
        // Follows pairDirectly(), so the stored pin is that of the old certificate while
        // fingerprint() now gives the new one.
        m_hub->swapCertificate();
        const QStringList pinned = Settings::open()->allKeys();
        click(page.get(), "dirigeraRefresh");
        QTRY_VERIFY(!m_store->busy());
        // The connection is given up before any request goes out, so the token never reaches a hub
        // with another certificate.
        QVERIFY(m_hub->requests().isEmpty());
        QCOMPARE(Settings::open()->allKeys(), pinned);
        // Equal key lists do not show that the values are unchanged. The pin is still a full 64
        // characters and differs from the new fingerprint, so it was neither cleared nor replaced.
        QCOMPARE(DirigeraStore::pinFor(m_hub->host()).size(), 64);
        QVERIFY(DirigeraStore::pinFor(m_hub->host()) != m_hub->fingerprint());
        QCOMPARE(wait(m_store->disk().token(m_hub->host())), std::optional<QString>(m_hub->token()));
        QVERIFY(!QFile::exists(m_root + QStringLiteral("/Dirigera/devices.json")));
    }
};

ENLUMO_TEST(DirigeraViewTest)
#include "tst_DirigeraView.moc"
