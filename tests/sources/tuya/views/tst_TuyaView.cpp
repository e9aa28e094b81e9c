/*
 * Drives the Tuya page and its cards through child widgets found by object name, and compares what
 * they show with the store behind them. Each case builds its Fixture before the widget, so the
 * widget, which works on the fixture's store, is destroyed first. Clicks start reads that finish
 * later, so a case polls busy() before it looks at the labels. Where a date or an age matters, the
 * clock is passed in as a callable, which lets a case choose the moment instead of waiting for it.
 */
#include "TuyaViewFixture.h"
#include "platform/QtTranslations.h"
#include "sources/tuya/TuyaRules.h"
#include "sources/tuya/views/TuyaCards.h"
#include "sources/tuya/views/TuyaView.h"
#include "support/FileSizeLimit.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSslError>
#include <QTest>

namespace {

using namespace TuyaViewFixture;
using TestSupport::wait;

// 00:30 in Brussels on 2 March, still 1 March in UTC.
const QDateTime lateEvening(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC);

// One comparison with this list checks both sides: a name that is present is enabled, a missing
// one is not. isEnabled() is false as well when a parent is disabled. The names come in the order
// of the loop, so expected lists have to keep that order.
QStringList enabled(const TuyaView& page)
{
    QStringList names;
    for (const char* name :
         {"tuyaAccount", "tuyaSaveAccount", "tuyaAdd", "tuyaAutomatic", "tuyaRefresh", "tuyaExport"})
        if (child(page, QLatin1String(name))->isEnabled())
            names.append(QLatin1String(name));
    return names;
}

QString text(const QWidget& page, const char* name)
{
    return child<QLabel>(page, QLatin1String(name))->text();
}

// Searches from the window down and gives null once the dialog is gone, which the export case
// polls for before it opens the next one.
QFileDialog* dialog(const TuyaView& page)
{
    return page.window()->findChild<QFileDialog*>(QStringLiteral("tuyaCsvDialog"));
}

// Stands in for the user by emitting the dialog's own signal and then closing it. A failed QVERIFY
// leaves only this helper, not the case that called it.
void choose(QFileDialog* open, const QString& path)
{
    QVERIFY(open);
    emit open->fileSelected(path);
    QMetaObject::invokeMethod(open, "reject");
}

} // namespace

// The Tuya page over a store with fixture files, its credentials in a Secret
// Service of the test's own and its reads against the HTTPS Tuya peer.
class TuyaViewTest : public QObject
{
    Q_OBJECT

private slots:
    void enablingFollowsTheStore()
    {
        // This case runs load() itself further down, so that the state before it can be looked at
        // too.
        Fixture f({}, {}, false);
        TuyaView page(*f.store);
        f.typeAccount();
        f.store->setDeviceID(QStringLiteral("bfAtelier1"));
        // Before the launch load: nothing that needs it.
        QCOMPARE(enabled(page), (QStringList{"tuyaAccount", "tuyaAutomatic"}));
        QVERIFY(f.cloud.requests().isEmpty()); // showing the page started nothing
        wait(f.store->load());
        // The load brings saving and adding. Refreshing and exporting stay off because the store
        // holds no socket yet, which the empty state confirms.
        QCOMPARE(enabled(page), (QStringList{"tuyaAccount", "tuyaSaveAccount", "tuyaAdd", "tuyaAutomatic"}));
        QVERIFY(child(page, "tuyaEmptyState")->isVisibleTo(&page));

        // White space around an ID is tolerated, but a blank inside, a hyphen or an empty ID is
        // not. The field has to keep the text exactly as entered, so the trimming may only happen
        // in the check and must not be written back.
        const QList<std::pair<QString, bool>> ids{{QStringLiteral("  bfAtelier1\n"), true},
                                                  {QStringLiteral("bf Atelier1"), false},
                                                  {QStringLiteral("bf-Atelier1"), false},
                                                  {QString(), false}};
        for (const auto& [id, valid] : ids) {
            f.store->setDeviceID(id);
            QCOMPARE(child(page, "tuyaAdd")->isEnabled(), valid);
            QCOMPARE(child<QLineEdit>(page, "tuyaDeviceID")->text(), id);
        }

        // The last row left the device ID empty, so tuyaAdd was off already. The leading blank in
        // the client ID now turns off tuyaSaveAccount and tuyaAutomatic too: unlike a device ID, a
        // client ID is not trimmed before it is judged.
        f.store->setClientID(QStringLiteral(" ") + FakeTuya::clientID);
        QCOMPARE(enabled(page), QStringList{"tuyaAccount"});
    }

    void addAndRefreshThroughTheControls()
    {
        Fixture f;
        f.cloud.addSocket(
            FakeTuya::Socket{QStringLiteral("bfAtelier1"), QStringLiteral("Atelier"), true, 5000, 2300, 300});
        TuyaView page(*f.store);
        page.show();
        // QLineEdit::setText() does not emit textEdited, which Qt reserves for input by the user.
        // The signal is therefore emitted by hand after each setText(), and the check on secret()
        // shows that the text arrived in the store.
        child<QLineEdit>(page, "tuyaClientID")->setText(FakeTuya::clientID);
        emit child<QLineEdit>(page, "tuyaClientID")->textEdited(FakeTuya::clientID);
        child<QLineEdit>(page, "tuyaSecret")->setText(FakeTuya::secret);
        emit child<QLineEdit>(page, "tuyaSecret")->textEdited(FakeTuya::secret);
        QCOMPARE(f.store->secret(), FakeTuya::secret);
        QLineEdit* id = child<QLineEdit>(page, "tuyaDeviceID");
        id->setText(QStringLiteral(" bfAtelier1 "));
        emit id->textEdited(id->text());

        child<QPushButton>(page, "tuyaAdd")->click();
        // Checked without waiting: the click itself must make the store busy, so that a second
        // click finds the buttons locked. The automatic switch stays usable during a read.
        QVERIFY(f.store->busy());
        QVERIFY(!child(page, "tuyaAccount")->isEnabled());
        QVERIFY(child(page, "tuyaBusy")->isVisibleTo(&page));
        QVERIFY(!child(page, "tuyaAdd")->isEnabled() && !child(page, "tuyaRefresh")->isEnabled());
        QVERIFY(child(page, "tuyaAutomatic")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);
        QCOMPARE(text(page, "tuyaMessage"), QStringLiteral("1 von 1 Messsteckdosen abgerufen."));
        // The blanks are still in the field, although the read found the socket under the trimmed
        // ID.
        QCOMPARE(id->text(), QStringLiteral(" bfAtelier1 "));
        QCOMPARE(f.store->devices().size(), 1);
        QVERIFY(!child(page, "tuyaEmptyState")->isVisibleTo(&page));
        QCOMPARE(page.cards()->findChildren<QFrame*>(QStringLiteral("tuyaCard")).size(), 1);

        // Forgets the requests made by the add, so that the count below belongs to the refresh
        // alone.
        f.cloud.clearRequests();
        child<QPushButton>(page, "tuyaRefresh")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);
        QCOMPARE(f.cloud.targets().size(), 3); // the token is reused
        QCOMPARE(f.cloud.refusals(), QStringList());

        // A refused read shows in orange, selectable.
        f.store->setDeviceID(QStringLiteral("unknown1"));
        child<QPushButton>(page, "tuyaAdd")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);
        QVERIFY(child(page, "tuyaError")->isVisibleTo(&page));
        QVERIFY(child<QLabel>(page, "tuyaError")->textInteractionFlags() & Qt::TextSelectableByMouse);
        saveScreenshot(&page, QStringLiteral("tuya.png"));
        saveScreenshot(page.widget(), QStringLiteral("tuya-full.png"));
    }

    // An untrusted certificate once read "Die sichere Verbindung zum Gerät wurde
    // abgelehnt: Im Ablauf des SSL-Protokolls ist ein Fehler aufgetreten.: …".
    void anUntrustedCloudCertificateReadsAsOneSentence()
    {
        // Has to come before the read, because QSslError::errorString() is translated when it is
        // called. The expected text below is built through the same call.
        QVERIFY2(QtTranslations::installGerman(), "Qt's German catalogue is missing");
        Fixture f({}, {}, false);
        // The new store has default options, so the peer's self-signed certificate ends the
        // connection. It must be in place before the account is typed and the page is built, since
        // both work on the store that f.store holds at that moment.
        f.store = std::make_unique<TuyaStore>(f.root, TuyaCloud::Options{});
        wait(f.store->load());
        f.typeAccount();
        f.store->setDeviceID(QStringLiteral("bfAtelier1"));
        TuyaView page(*f.store);
        page.show();
        child<QPushButton>(page, "tuyaAdd")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);

        // The certificate's fault in Qt's German words, without Qt's own
        // handshake sentence before it.
        QCOMPARE(text(page, "tuyaError"),
                 QStringLiteral("Die sichere Verbindung zur Cloud wurde abgelehnt: %1.")
                     .arg(QSslError(QSslError::SelfSignedCertificate).errorString()));
        // The connection ends in the TLS handshake, before any HTTP request could reach the peer.
        QVERIFY(f.cloud.targets().isEmpty());
    }

    void exportWritesTheSocketsBehindAByteOrderMark()
    {
        Fixture f({socket("bf1", QStringLiteral("Wasch\"küche\""), lateEvening)});
        TuyaView page(*f.store, nullptr, [] { return lateEvening; });
        page.show();
        QPushButton* csv = child<QPushButton>(page, "tuyaExport");
        QVERIFY(csv->isEnabled());
        csv->click();
        // The proposed name carries the local day. 23:30 UTC on 1 March is 00:30 on 2 March in
        // Brussels, hence 03-02 here, while the row inside the file keeps 2026-03-01T23:30:00Z.
        QCOMPARE(dialog(page)->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                 QStringLiteral("Enlumo-Tuya-2026-03-02.csv"));
        const QString path = TestSupport::sandboxRoot() + QStringLiteral("/tuya.csv");
        choose(dialog(page), path);
        QTRY_VERIFY(QFile::exists(path));
        const QByteArray written = AtomicFile::read(path);
        // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding. The literal row below then pins the format itself: semicolons, decimal
        // commas with three places, and quotes inside a name doubled.
        QCOMPARE(written, QByteArray("\xEF\xBB\xBF") + TuyaRules::csv(f.store->devices()).toUtf8());
        QVERIFY(written.contains(
            "\"Wasch\"\"küche\"\"\";\"bf1\";1234,500;231,400;0,520;2026-03-01T23:30:00Z;true;"
            "\"Lokaler Datenstand\""));

        // A failure shows and stays through a later success.
        QTRY_VERIFY(!dialog(page));
        // The earlier dialog must have gone first, because dialog() searches by name and could
        // otherwise return the closed one.
        csv->click();
        {
            // Writes beyond 20 bytes fail while this object lives, and the CSV is longer than
            // that. The wait for the error stands inside the block so that the limit is not lifted
            // before the write has been tried.
            const TestSupport::FileSizeLimit limit(20);
            choose(dialog(page), path);
            QTRY_VERIFY(child(page, "tuyaExportError")->isVisibleTo(&page));
        }
        // The failed export was aimed at the existing file and must leave its bytes as they were.
        QCOMPARE(AtomicFile::read(path), written);
        QTRY_VERIFY(!dialog(page));
        csv->click();
        const QString other = TestSupport::sandboxRoot() + QStringLiteral("/other.csv");
        choose(dialog(page), other);
        QTRY_VERIFY(QFile::exists(other));
        QVERIFY(child(page, "tuyaExportError")->isVisibleTo(&page));
    }
};

// The cards over a store with fixture sockets and a replaced clock.
class TuyaCardsTest : public QObject
{
    Q_OBJECT

private slots:
    void linesAndTheirAgeing()
    {
        // With US English as the default, a line formatted through the default locale would read
        // 12,345.68 and fail the comparison with the German figures.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TuyaMeter bare{QStringLiteral("bf1"),
                       QStringLiteral("Leer"),
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       lateEvening,
                       true,
                       TuyaMeter::cloudStatus};
        TuyaMeter full = socket("bf2", QStringLiteral("Voll"), lateEvening);
        full.watts = 12345.678;
        QCOMPARE(TuyaCards::lines(bare, lateEvening),
                 (QStringList{"Leer", "— W", "— V · — A", "Cloud-Abruf: 2. März 2026, 00:30:00",
                              "ONLINE · Cloudzustand"}));
        // 12345.678 is grouped and rounded to two places, giving 12.345,68. Voltage and current
        // are filled up to two places in the same way.
        QCOMPARE(TuyaCards::lines(full, lateEvening).mid(1, 2),
                 (QStringList{"12.345,68 W", "231,40 V · 0,52 A"}));

        // Written into the file as current; read back as local data.
        Fixture f({full});
        // The lambda below captures this variable by reference, so assigning to it moves the clock
        // of the existing cards. The reading is just 30 seconds old here and still counts as
        // stale, because it came from the file and not from the cloud.
        QDateTime now = lateEvening.addSecs(30);
        TuyaCards cards(*f.store, nullptr, [&now] { return now; });
        const auto state = [&cards] { return cards.findChild<QLabel*>(QStringLiteral("tuyaState"))->text(); };
        QCOMPARE(state(), QStringLiteral("OFFLINE / VERALTET · Lokaler Datenstand"));

        f.cloud.addSocket(
            FakeTuya::Socket{QStringLiteral("bf2"), QStringLiteral("Voll"), true, 100, 2300, 100});
        f.typeAccount();
        wait(f.store->refresh());
        // The age counts from the time the store recorded, so the limit can be met exactly however
        // long the refresh took: 660 seconds are still current, 661 are not.
        const QDateTime read = f.store->devices().first().received;
        now = read.addSecs(660);
        cards.redraw();
        QCOMPARE(state(), QStringLiteral("ONLINE · Cloudzustand"));
        now = read.addSecs(661);
        QCOMPARE(state(), QStringLiteral("ONLINE · Cloudzustand")); // until the next redraw
        cards.redraw();
        QCOMPARE(state(), QStringLiteral("OFFLINE / VERALTET · Cloud-Abruf erfolgreich"));
        QCOMPARE(TuyaCards::redrawInterval, std::chrono::seconds(30));
    }
};

ENLUMO_TEST(TuyaViewTest)
ENLUMO_TEST(TuyaCardsTest)
#include "tst_TuyaView.moc"
