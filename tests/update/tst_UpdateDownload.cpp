/*
 * Runs the preparation of an update end to end: the service fetches an archive over TLS, checks
 * size and checksum and has the helper verify it, while the tests look at the result or error, the
 * progress texts and what is left on disk. One peer lives for the whole run and keeps the answers
 * given to it, so a test first calls serve(), which sets the answer and points a World's feed
 * entry and configuration at the peer, and then builds the service from the returned
 * configuration. failure() reduces a refused preparation to its message. The German texts are
 * compared literally, so rewording them in the service breaks these tests.
 */
#include "UpdateWorld.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"
#include "update/NativeUpdateError.h"

#include <QTest>

// The download of a release from an HTTPS peer on port 443 of a private
// address inside the test's own network namespace, checked by the real helper.
namespace {

const QString host = QStringLiteral("10.77.0.3");
// Bytes rather than a QString because the peer is keyed by them; URLs convert it with fromLatin1.
// The file name carries the version but not the build, unlike the name under which the service
// stores the archive.
const QByteArray archivePath = "/updates/Enlumo/Enlumo-2.0.tar.xz";

// Returns bare names, so callers put the shared root in front again. Plain files lying directly in
// the root are not counted.
QStringList downloadFolders()
{
    QStringList folders;
    for (const QString& name :
         QDir(UpdateService::sharedUpdateRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << name;
    return folders;
}

} // namespace

class UpdateDownloadTest : public QObject
{
    Q_OBJECT

private:
    // Owned here without a QObject parent: created in initTestCase, deleted in cleanupTestCase,
    // and still null if the namespace check fails, where the delete does nothing.
    LocalHttpPeer* m_peer = nullptr;

    // The release of the world offered by the peer.
    UpdateService::Configuration serve(World& w, const QByteArray& body, int status = 200)
    {
        // Replaces the answer an earlier test left for the same path. The world is changed in
        // place as well, so w.prepared.info must be copied after this call to carry the peer's
        // address.
        m_peer->serve(archivePath, status, body);
        w.prepared.info.downloadURL = QUrl("https://" + host + QString::fromLatin1(archivePath));
        w.configuration.host = host;
        w.configuration.trustedCertificates = {m_peer->identity().certificate};
        // Keeps the pause before a second attempt at 10 ms, so the cases that retry do not slow
        // the run.
        w.configuration.retryDelay = std::chrono::milliseconds(10);
        return w.configuration;
    }

    // Gives the text of the error thrown while waiting. The progress list is optional; the
    // callback holds the pointer by value, and the list must outlive the wait.
    QString failure(UpdateService& service, const UpdateInfo& info, QStringList* progress = nullptr)
    {
        return messageOf([&] {
            TestSupport::wait(service.prepareForInstallation(info, [progress](const QString& text) {
                if (progress)
                    *progress << text;
            }));
        });
    }

private slots:
    void initTestCase()
    {
        // Port 443 and the fixed address can be bound only inside the namespace. QFAIL leaves the
        // function, so the peer is not even constructed outside it.
        if (!TestSupport::Netns::active())
            QFAIL("runs only through tests/support/in-netns");
        m_peer = new LocalHttpPeer(LocalHttpPeer::Options{.address = QHostAddress(host), .port = 443});
    }
    void cleanupTestCase() { delete m_peer; }

    void downloadIsCheckedAndVerifiedAndNothingStaysScheduled()
    {
        World w;
        // Both values are taken before the download starts, because preparing the new release
        // deletes the folder that holds the world's own archive.
        const QByteArray bytes = AtomicFile::read(w.archive);
        const QString earlier = QFileInfo(w.archive).absolutePath();
        UpdateService service(serve(w, bytes));
        QStringList progress;
        const PreparedUpdate prepared = TestSupport::wait(
            service.prepareForInstallation(w.prepared.info, [&](const QString& text) { progress << text; }));
        QVERIFY(!service.hasScheduledInstallation());
        QCOMPARE(AtomicFile::read(prepared.dmgPath), bytes);
        // The stored name is built from the feed's version and build: the peer offers 2.0 alone,
        // the file on disk says 2.0-7.
        QVERIFY(prepared.dmgPath.endsWith("/Enlumo-2.0-7.tar.xz"));
        const QString folder = QFileInfo(prepared.dmgPath).absolutePath();
        // The mask keeps the user, group and other digits of Qt's permission flags and drops the
        // owner digit. The expected value is 0x0700, so a single group or other bit fails the
        // comparison.
        QCOMPARE(QFile::permissions(folder) & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QVERIFY(!QFile::exists(folder + "/download.tmp"));
        // The earlier, never installed download is gone.
        QVERIFY(!QFileInfo::exists(earlier));
        // Pins the order of the steps: download, size and checksum, signature of the installed
        // program, then the helper. Texts after the fifth are not compared.
        QCOMPARE(progress.mid(0, 4),
                 (QStringList{"Archiv herunterladen · maximal 2 Minuten je Versuch …",
                              "Dateigröße und SHA-256-Prüfsumme prüfen …",
                              "Signatur des installierten Programms und Helfers prüfen …",
                              "Update-Helfer starten und Archiv prüfen · maximal 150 Sekunden …"}));
        QCOMPARE(progress[4], QStringLiteral("Helfer gestartet; warte auf Prüfergebnis"));
    }

    // Each case starts again from the world's valid entry and spoils one member, so the message
    // can only come from that member.
    void refusedBeforeAnyFolder()
    {
        World w;
        UpdateService service(serve(w, "x"));
        // Listed after the service is built, so that only the three refused calls can make a
        // difference. Equal lists at the end mean that no folder was added and the earlier
        // download was not cleared away either.
        const QStringList before = downloadFolders();
        UpdateInfo info = w.prepared.info;
        info.sha256.reset();
        QCOMPARE(failure(service, info), NativeUpdateError::missingVerificationMetadata().message());
        info = w.prepared.info;
        // Same scheme, host and file name as the valid address; only the folder differs, so
        // matching the host is not enough.
        info.downloadURL = QUrl("https://" + host + "/elsewhere/Enlumo-2.0.tar.xz");
        QCOMPARE(failure(service, info), NativeUpdateError::invalidDownloadURL().message());
        info = w.prepared.info;
        // Far above the version of a real system, so the entry is refused wherever the test runs.
        info.minimumMacOS = "999.0";
        QCOMPARE(failure(service, info),
                 QStringLiteral("Dieses Update benötigt eine neuere Systemversion (999.0 oder neuer)."));
        QCOMPARE(downloadFolders(), before);
    }

    void transferFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << "404" << NativeUpdateError::unexpectedResponse().message();
        QTest::newRow("redirect out of the folder")
            << "redirect" << NativeUpdateError::unexpectedResponse().message();
        // The %1 stays open here because the archive's size is known only once the test has built
        // its World; the test body fills it in.
        QTest::newRow("short error page")
            << "short"
            << "Der Server hat nur 1234 statt %1 Bytes geliefert (https://10.77.0.3"
               "/updates/Enlumo/Enlumo-2.0.tar.xz). Bitte prüfen, ob das Archiv neben "
               "appcast.json liegt.";
        QTest::newRow("checksum") << "checksum" << NativeUpdateError::checksumMismatch().message();
    }
    void transferFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        World w;
        const QByteArray bytes = AtomicFile::read(w.archive);
        // The 404 case still sends the complete, correct archive, so the refusal rests on the
        // status alone. The short case answers 200 with 1234 bytes and fails by its length.
        UpdateService service(
            serve(w, kind == "short" ? QByteArray(1234, 'x') : bytes, kind == "404" ? 404 : 200));
        UpdateInfo info = w.prepared.info;
        if (kind == "redirect") {
            // Overrides the answer set by serve(). The target really delivers the right archive,
            // so following the redirect would succeed; what is refused is leaving the folder of
            // the configured release.
            m_peer->serve(archivePath,
                          {302, {}, {{"Location", "https://" + host.toUtf8() + "/other/Enlumo-2.0.tar.xz"}}});
            m_peer->serve("/other/Enlumo-2.0.tar.xz", 200, bytes);
        } else if (kind == "checksum") {
            // Well formed, with 64 hexadecimal digits, and the size still matches, so the download
            // gets as far as comparing the checksum.
            info.sha256 = QString(64, u'a');
        }
        QCOMPARE(failure(service, info), message.contains("%1") ? message.arg(*info.size) : message);
        QVERIFY(!service.hasScheduledInstallation());
        // The new download's folder holds nothing.
        const QStringList folders = downloadFolders();
        // Must hold before first() is used below. One folder means that the earlier download is
        // gone and the new folder stays, emptied of its files.
        QCOMPARE(folders.size(), 1);
        QVERIFY(QDir(UpdateService::sharedUpdateRoot() + '/' + folders.first())
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    void failedVerificationRemovesTheArchive()
    {
        // The archive is built as number 8 while the feed entry still says 7. Size and checksum
        // agree, so the mismatch shows only when the app inside is verified.
        World w(QStringLiteral("8"));
        UpdateService service(serve(w, AtomicFile::read(w.archive)));
        QCOMPARE(failure(service, w.prepared.info),
                 QStringLiteral(
                     "Die geladene App ist ungültig: Die Update-App ist ungültig: Build number does not "
                     "match the feed (expected 7, found 8)."));
        QVERIFY(!service.hasScheduledInstallation());
        const QString folder = UpdateService::sharedUpdateRoot() + '/' + downloadFolders().first();
        // The file is named after the feed's build 7, not the 8 found inside, so this is the name
        // that has to be absent.
        QVERIFY(!QFile::exists(folder + "/Enlumo-2.0-7.tar.xz"));
    }

    // A download address whose port speaks no TLS, or hangs up in the
    // handshake: the page tells the code only, never the TLS library's
    // text; a hang-up is tried a second time, as a connection lost.
    void tlsFailuresShowTheirCode_data()
    {
        QTest::addColumn<int>("misfit");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("retries");
        QTest::newRow("plain HTTP") << int(LocalHttpPeer::Misfit::plainHttp) << -1200 << 0;
        QTest::newRow("hang-up") << int(LocalHttpPeer::Misfit::hangUp) << -1005 << 1;
    }
    void tlsFailuresShowTheirCode()
    {
        QFETCH(int, misfit);
        QFETCH(int, code);
        QFETCH(int, retries);
        const QString address = TestSupport::Netns::secondDevice.toString();
        // Listens on a second address because the shared peer already holds port 443 on the first.
        // It has to stay alive until the wait below is over.
        const LocalHttpPeer misfitting(LocalHttpPeer::Options{.tls = false,
                                                              .misfit = LocalHttpPeer::Misfit(misfit),
                                                              .address = TestSupport::Netns::secondDevice,
                                                              .port = 443});
        World w;
        UpdateService::Configuration configuration = serve(w, "x");
        // The configured host must follow the changed download address; otherwise the entry would
        // be refused as an invalid address before any connection.
        configuration.host = address;
        UpdateInfo info = w.prepared.info;
        info.downloadURL = QUrl("https://" + address + QString::fromLatin1(archivePath));
        UpdateService service(configuration);
        QStringList progress;
        // Stays empty if nothing is thrown, so an unexpected success fails the comparison below.
        // An error of another type leaves the test.
        QString shown;
        try {
            TestSupport::wait(
                service.prepareForInstallation(info, [&](const QString& text) { progress << text; }));
        } catch (const DeviceHttpError& error) {
            shown = UpdateService::networkMessage(error);
        }
        QCOMPARE(shown,
                 QStringLiteral("Der Updateserver ist derzeit nicht erreichbar (Netzwerkfehler %1). Bitte "
                                "später erneut versuchen. Daraus lässt sich keine fehlende "
                                "Netzwerkfreigabe ableiten.")
                     .arg(code));
        // The notice of the second attempt appears once for the hang-up and not at all for plain
        // HTTP, where the first failure is final.
        QCOMPARE(progress.count("Verbindung kurz unterbrochen · zweiter und letzter Downloadversuch …"),
                 retries);
    }

    void offlineReportsTheRetryOnce()
    {
        World w;
        UpdateService service(serve(w, "x"));
        UpdateInfo info = w.prepared.info;
        info.downloadURL = QUrl(QStringLiteral("https://10.99.0.1/updates/Enlumo/Enlumo-2.0.tar.xz"));
        // Copied after serve() has filled the world's configuration, so the short retry delay and
        // the certificate are kept and only the host changes.
        UpdateService::Configuration configuration = w.configuration;
        configuration.host = QStringLiteral("10.99.0.1");
        UpdateService offline(configuration);
        QStringList progress;
        const QString message = failure(offline, info, &progress);
        QVERIFY2(message.contains("Netzwerkfehler") || message.contains("Verbindung"), qPrintable(message));
        // Exactly one notice: the lost connection is tried again once and the second failure ends
        // the download.
        QCOMPARE(progress.count("Verbindung kurz unterbrochen · zweiter und letzter Downloadversuch …"), 1);
    }
};

ENLUMO_TEST(UpdateDownloadTest)
#include "tst_UpdateDownload.moc"
