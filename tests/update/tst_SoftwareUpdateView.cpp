/*
 * Checks the update page's widgets against a real controller and service, with a local HTTPS peer
 * handing out the feed and the archive. serve() puts a release on the peer and points the
 * configuration at it; the service is built from that, the controller on the service and the page
 * on the controller. The tests then drive the controller and read the page's widgets by object
 * name. A stored installation result has to be written before the controller is built, as the page
 * is expected to show it from the start. One peer lives from initTestCase() to cleanupTestCase()
 * and is shared by the tests.
 */
#include "UpdateWorld.h"
#include "core/NumberText.h"
#include "platform/Settings.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/views/Style.h"
#include "update/UpdateController.h"
#include "update/views/SoftwareUpdateView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

// The page over a controller whose service talks to an HTTPS peer inside the
// test's own network namespace.
namespace {

const QString host = QStringLiteral("10.77.0.3");
const QByteArray feedPath = "/updates/Enlumo/appcast.json";
const QByteArray archivePath = "/updates/Enlumo/Enlumo-2.0.tar.xz";

// Looks a widget up by type and object name together, so a widget of the right name but another
// type counts as missing. qFatal() ends the program, which is why callers use the result without a
// null check.
template <typename W> W* find(QWidget& page, const QString& name)
{
    W* widget = page.findChild<W*>(name);
    if (!widget)
        qFatal("no %s", qPrintable(name));
    return widget;
}

// A label's text, as long as a screen reader reads the label so too.
QString text(QWidget& page, const QString& name)
{
    // A mismatch is returned as text, so the caller's comparison fails and prints both readings: a
    // label "A" that is read as "B" gives „A“, read as „B“.
    auto* label = find<QLabel>(page, name);
    const QString read = spokenName(label);
    if (read != label->text())
        return QStringLiteral("„%1“, read as „%2“").arg(label->text(), read);
    return label->text();
}

bool shown(QWidget& page, const QString& name)
{
    // isVisibleTo() asks whether the widget would be visible once the page is, so the answer does
    // not hang on the window itself. A hidden parent within the page counts as hidden.
    return find<QWidget>(page, name)->isVisibleTo(&page);
}

QColor colour(QWidget& page, const QString& name)
{
    // WindowText is the palette role a label draws its plain text with.
    return find<QLabel>(page, name)->palette().color(QPalette::WindowText);
}

void saveScreenshot(QWidget& page, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    // A failing QVERIFY returns from this helper only: the test is marked as failed but carries on
    // after the call.
    QVERIFY(page.grab().save(folder + "/" + name));
}

// Shown as a link (in the desktop's link colour), read by its words and
// reached with the keyboard.
bool looksLikeALink(QLabel* label, const QString& title)
{
    if (!label->isVisible() || displayedText(label) != title || spokenName(label) != title ||
        !(label->focusPolicy() & Qt::TabFocus) ||
        !(label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard))
        return false;
    // The palette alone would not prove what is painted, so the label is drawn and its pixels are
    // searched for the link colour.
    const QImage drawn = label->grab().toImage();
    const QColor link = label->palette().color(QPalette::Link);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor at = drawn.pixelColor(x, y);
            // The three channel differences are added up, which leaves room for smoothed edges.
            // With a link colour of (0, 0, 255), the pixel (10, 12, 240) is 37 away and counts,
            // while (20, 20, 255) is 40 away and does not.
            if (std::abs(at.red() - link.red()) + std::abs(at.green() - link.green()) +
                    std::abs(at.blue() - link.blue()) <
                40)
                return true;
        }
    return false;
}

} // namespace

class SoftwareUpdateViewTest : public QObject
{
    Q_OBJECT

private:
    LocalHttpPeer* m_peer = nullptr;

    // Changes the world's own configuration and returns a copy for the service. The peer's
    // certificate becomes the one trusted certificate, without which the HTTPS requests would
    // fail. archiveDelayMs holds back the archive's answer so that a test can look at the page in
    // mid-download.
    UpdateService::Configuration serve(World& w, const UpdateInfo& entry, int archiveDelayMs = 0)
    {
        m_peer->serve(feedPath, 200, entry.encode());
        m_peer->serve(archivePath, {200, AtomicFile::read(w.archive), {}, archiveDelayMs});
        w.configuration.host = host;
        w.configuration.feedURL = QUrl("https://" + host + QString::fromLatin1(feedPath));
        w.configuration.trustedCertificates = {m_peer->identity().certificate};
        return w.configuration;
    }
    static UpdateInfo release(World& w)
    {
        // Works on a copy, so the world's prepared update keeps its own download address.
        UpdateInfo info = w.prepared.info;
        info.downloadURL = QUrl("https://" + host + QString::fromLatin1(archivePath));
        return info;
    }
    // No result means that the key is removed, not that an empty value is stored. sync() writes
    // the change out before a controller opens the settings.
    static void storeResult(const std::optional<UpdateInstallResult>& result)
    {
        auto settings = Settings::open();
        if (result)
            settings->setValue(UpdateController::lastResultKey, QJsonDocument(result->toJson()).toJson());
        else
            settings->remove(UpdateController::lastResultKey);
        settings->sync();
    }

private slots:
    void initTestCase()
    {
        // QFAIL returns at once, so the peer is never created outside the namespace; a failed
        // initTestCase() keeps the test functions from running, and deleting the null pointer
        // later does nothing.
        if (!TestSupport::Netns::active())
            QFAIL("runs only through tests/support/in-netns");
        m_peer = new LocalHttpPeer(LocalHttpPeer::Options{.address = QHostAddress(host), .port = 443});
    }
    void cleanupTestCase() { delete m_peer; }

    void fromTheFirstCheckToTheInstallButton()
    {
        World w;
        UpdateInfo entry = release(w);
        entry.releaseNotes = QStringLiteral("Neue Auswertungen.");
        // The delay of 1500 ms keeps the download running while the elapsed row is looked at
        // below.
        UpdateService service(serve(w, entry, 1500));
        storeResult(std::nullopt);
        UpdateController controller(service);
        SoftwareUpdateView page(controller);
        QStringList opened;
        // Addresses are collected here instead of being opened in a browser, and compared further
        // down.
        page.setOpenUrl([&opened](const QUrl& url) { opened << url.toString(); });
        page.resize(720, 1100);
        page.show();

        QCOMPARE(text(page, "updateTitle"), QStringLiteral("Software-Update"));
        QCOMPARE(text(page, "runningVersion"),
                 QStringLiteral("Laufende App: Enlumo %1 · Build %2")
                     .arg(UpdateService::currentVersion(), UpdateService::currentBuild()));
        QCOMPARE(text(page, "runningBundle"), "Gestartete App: " + service.runningBundle());
        QCOMPARE(text(page, "feedAddress"), service.feedURLString());
        QCOMPARE(text(page, "updateMessage"), QStringLiteral("Noch nicht geprüft."));
        QVERIFY(!shown(page, "releaseBox"));
        QVERIFY(!shown(page, "lastCheck"));
        QVERIFY(!shown(page, "installResultBox"));
        QVERIFY(!shown(page, "checkProgress"));
        QVERIFY(!shown(page, "elapsedRow"));
        QVERIFY(text(page, "updateHelp").startsWith("Updateverfahren: signiertes Archiv, SHA-256-Prüfung"));
        saveScreenshot(page, "software-update-before-check.png");

        // Busy during the check: buttons off, the indicator on.
        auto checking = controller.check();
        QVERIFY(!find<QPushButton>(page, "checkButton")->isEnabled());
        QVERIFY(shown(page, "checkProgress"));
        TestSupport::wait(std::move(checking));
        QVERIFY(find<QPushButton>(page, "checkButton")->isEnabled());
        QVERIFY(!shown(page, "checkProgress"));
        QVERIFY(shown(page, "releaseBox"));
        QVERIFY(text(page, "lastCheck").startsWith("Letzte Prüfung: "));
        QCOMPARE(text(page, "updateMessage"), UpdateController::availabilityMessage(entry));
        QCOMPARE(text(page, "releaseTitle"), QStringLiteral("Enlumo 2.0 · Build 7"));
        QCOMPARE(text(page, "releaseNotes"), QStringLiteral("Neue Auswertungen."));
        QVERIFY(shown(page, "releaseSize"));
        QVERIFY(!shown(page, "confirmInstall"));
        QVERIFY(!shown(page, "installButton"));
        for (const auto& [name, title] :
             {std::pair("manualDownload", "Archiv zur manuellen Installation laden"),
              std::pair("openFeed", "Update-Informationen öffnen")}) {
            auto* link = find<QLabel>(page, name);
            QVERIFY(looksLikeALink(link, title));
            // The signal is sent by hand with "#" as its target, so the addresses compared
            // afterwards have to come from the page and not from the link.
            emit link->linkActivated("#");
        }
        QCOMPARE(opened, (QStringList{entry.downloadURL.toString(), service.feedURLString()}));
        saveScreenshot(page, "software-update-new-version.png");

        // The elapsed row counts whole seconds and never below 0.
        auto downloading = controller.download();
        QVERIFY(shown(page, "elapsedRow"));
        QVERIFY(!find<QPushButton>(page, "downloadButton")->isEnabled());
        const QDateTime started = *controller.downloadStarted();
        // The clock is replaced, so no real time has to pass. 5900 ms are 5 whole seconds; the
        // remainder is cut off and not rounded up to 6.
        page.setNow([started] { return started.addMSecs(5900); });
        QCOMPARE(text(page, "elapsedTime"), QStringLiteral("Seit 5 Sekunden"));
        // A clock 30 seconds before the start, as after setting it back, would give -30 and has to
        // show 0.
        page.setNow([started] { return started.addSecs(-30); });
        QCOMPARE(text(page, "elapsedTime"), QStringLiteral("Seit 0 Sekunden"));
        TestSupport::wait(std::move(downloading));
        QVERIFY2(controller.prepared(), qPrintable(controller.message()));
        QVERIFY(!shown(page, "elapsedRow"));

        // Install only after the confirmation.
        QVERIFY(shown(page, "installButton"));
        QVERIFY(!find<QPushButton>(page, "installButton")->isEnabled());
        find<QCheckBox>(page, "confirmInstall")->setChecked(true);
        QVERIFY(controller.installationConfirmed());
        QVERIFY(find<QPushButton>(page, "installButton")->isEnabled());
        saveScreenshot(page, "software-update-downloaded.png");

        // The click schedules off the GUI thread; the button stays off until
        // the hand-over has asked to quit.
        int quits = 0;
        // The quit request is merely counted, since a real one would end the test program.
        controller.setQuitRequest([&quits] { ++quits; });
        find<QPushButton>(page, "installButton")->click();
        QVERIFY(!find<QPushButton>(page, "installButton")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return quits == 1; }, 60000));
        QVERIFY(service.hasScheduledInstallation());
        // Nothing in this test hands the installation to a helper, so the schedule is dropped
        // again.
        service.cancelScheduledInstallation();
    }

    void releaseWithoutNotesSizeOrBuild()
    {
        World w;
        UpdateInfo entry = release(w);
        UpdateService service(serve(w, entry));
        UpdateController controller(service);
        SoftwareUpdateView page(controller);
        page.show();
        TestSupport::wait(controller.check());
        QCOMPARE(text(page, "releaseNotes"), QStringLiteral("Keine Versionshinweise verfügbar."));
        QVERIFY(shown(page, "releaseSize"));
        QCOMPARE(text(page, "releaseSize"), NumberText::byteCount(*entry.size));
        // The feed check admits no release without build or size; the texts
        // still hold for one.
        entry.build.reset();
        entry.releaseNotes = QString();
        QCOMPARE(SoftwareUpdateView::releaseTitle(entry), QStringLiteral("Enlumo 2.0 · Build —"));
        QCOMPARE(SoftwareUpdateView::releaseNotes(entry),
                 QStringLiteral("Keine Versionshinweise verfügbar."));
        QCOMPARE(UpdateController::availabilityMessage(entry),
                 QStringLiteral("Enlumo 2.0 (Build —) ist verfügbar."));
    }

    void lastInstallationResultColours()
    {
        World w;
        // There is no serve() here: this test starts no check, so the feed need not be reachable.
        UpdateService service(w.configuration);
        storeResult(UpdateInstallResult{false, "Installation fehlgeschlagen.", "2.0", QStringLiteral("7")});
        {
            // The inner block ends this page and controller before the next result is stored, so
            // the second pair starts from the new one.
            UpdateController controller(service);
            SoftwareUpdateView page(controller);
            page.show();
            QVERIFY(shown(page, "installResultBox"));
            QCOMPARE(text(page, "installResult"), QStringLiteral("Installation fehlgeschlagen."));
            QCOMPARE(colour(page, "installResult"), Style::orange());
        }
        storeResult(UpdateInstallResult{true, "Installiert.", "2.0", QStringLiteral("7")});
        UpdateController controller(service);
        SoftwareUpdateView page(controller);
        page.show();
        // Success is checked as the absence of orange, which leaves the exact colour open.
        QVERIFY(colour(page, "installResult") != Style::orange());
        // The key is taken out again so that no result is left behind for a later controller.
        storeResult(std::nullopt);
    }
};

ENLUMO_TEST(SoftwareUpdateViewTest)
#include "tst_SoftwareUpdateView.moc"
