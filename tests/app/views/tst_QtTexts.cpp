/*
 * Provokes messages that mix the application's own German with Qt's texts, and checks which
 * language each part has after Launch::setUpApplication. Three helpers produce the texts: one
 * feeds start-up a broken JSON file, one starts the HTTP server on a port already in use, and one
 * reads the buttons of a save dialog. The first class runs them with Qt's German catalogue
 * installed, the second with a catalogue folder that does not exist. In both, initTestCase does
 * the set-up, which Qt Test runs before the other slots.
 */
#include "app/Launch.h"
#include "platform/QtTranslations.h"
#include "services/PowerHTTPServer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/views/Style.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMutex>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <memory>

namespace {

// The start-up message of a data folder whose "connections.json" does not parse.
QString brokenConnectionsMessage()
{
    const QString folder = TestSupport::useFreshHome() + QStringLiteral("/data");
    // QFile::open creates no missing folders, so the data folder has to exist first.
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/connections.json"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("connections.json");
    // Both objects are left unclosed, so the parser reaches the end of the input too early.
    file.write(R"({"urls":{"house":"https://x.home.arpa/a.json")");
    // QFile buffers what it writes; closing it puts the bytes on disk before start-up reads them.
    file.close();
    return Launch::applyRestoreAndAddresses(folder);
}

// What the read API reports when its port is taken by another listener.
QString takenPortStatus()
{
    QTcpServer other;
    // Port 0 lets the system pick a free port. The listener lives until the function returns, so
    // the port stays taken while the server tries it.
    if (!other.listen(QHostAddress::LocalHost, 0))
        qFatal("listen");
    // The callback holds its own references to the text and the mutex, so both stay valid however
    // long the server keeps it. The mutex allows it to be called from another thread.
    auto status = std::make_shared<QString>();
    auto lock = std::make_shared<QMutex>();
    PowerHTTPServer server;
    server.start(
        other.serverPort(), false, QStringLiteral("t"), [](quint16) {},
        [status, lock](const QString& text) {
            QMutexLocker locked(lock.get());
            *status = text;
        });
    QString seen;
    // At most 500 rounds of 10 ms, about five seconds. Without a report the result stays empty and
    // the callers' comparisons fail.
    for (int i = 0; i < 500 && seen.isEmpty(); ++i) {
        QTest::qWait(10);
        // Locked only after the wait, so the callback can write while this thread sleeps.
        QMutexLocker locked(lock.get());
        seen = *status;
    }
    return seen;
}

// The save dialog as the pages open it, with its two buttons' texts.
QStringList saveDialogButtons()
{
    QFileDialog dialog(nullptr, QStringLiteral("Tabelle exportieren"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.show();
    QStringList texts;
    const auto* box = dialog.findChild<QDialogButtonBox*>();
    // An empty list cannot equal the two expected texts, so a missing button box fails the test.
    if (!box)
        return texts;
    for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Save, QDialogButtonBox::Cancel}) {
        // The ampersand marks the shortcut letter: "&Speichern" becomes "Speichern".
        if (const QPushButton* button = box->button(which))
            texts << button->text().remove(QLatin1Char('&'));
    }
    return texts;
}

} // namespace

// Start-up under a C locale with Qt's German catalogue in place.
class QtTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Launch::setUpApplication();
        QVERIFY2(QtTranslations::installed(), "Qt's German catalogue is missing");
    }

    void theSaveDialogSpeaksGerman()
    {
        QCOMPARE(saveDialogButtons(), (QStringList{"Speichern", "Abbrechen"}));
    }

    void ourStandardButtonsTakeQtsTexts()
    {
        QWidget parent;
        QCOMPARE(Style::standardButton(QDialogButtonBox::Cancel, "cancel", &parent)->text(),
                 QStringLiteral("Abbrechen"));
        QCOMPARE(Style::standardButton(QDialogButtonBox::Save, "save", &parent)->text(),
                 QStringLiteral("Speichern"));
        QCOMPARE(Style::standardButton(QDialogButtonBox::Ok, "ok", &parent)->text(), QStringLiteral("OK"));
    }

    void aSocketReasonIsGerman()
    {
        // The expected reason is looked up under the context and source text that Qt's socket code
        // uses, so the German wording is not repeated here. An untranslated lookup returns the
        // source text, which is why the inequality is checked first.
        const QString reason =
            QCoreApplication::translate("QNativeSocketEngine", "The bound address is already in use");
        QVERIFY(reason != QStringLiteral("The bound address is already in use"));
        QCOMPARE(takenPortStatus(), QStringLiteral("HTTP konnte nicht starten: ") + reason);
    }

    void aJsonReasonIsGerman()
    {
        const QString message = brokenConnectionsMessage();
        QVERIFY2(message.startsWith(
                     QStringLiteral(" Verbindungsangaben konnten nicht geladen werden: Die Daten sind kein "
                                    "gültiges JSON (")),
                 qPrintable(message));
        const QString reason = QCoreApplication::translate("QJsonParseError", "unterminated string");
        QVERIFY(reason != QStringLiteral("unterminated string"));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }
};
ENLUMO_TEST(QtTextsTest)

// Start-up where the catalogue is not where Qt keeps it: nothing breaks, and
// Qt's reasons stay as Qt writes them.
class QtTextsWithoutCatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The folder is named but never created, so no catalogue can be found in it.
        Launch::setUpApplication(TestSupport::useFreshHome() + QStringLiteral("/no-translations"));
        QVERIFY(!QtTranslations::installed());
    }

    void startUpStillReportsInGerman()
    {
        const QString message = brokenConnectionsMessage();
        QVERIFY2(message.contains(QStringLiteral("unterminated string")), qPrintable(message));
        // Only the application's own words are compared; the reason after them is left to Qt.
        QVERIFY(takenPortStatus().startsWith(QStringLiteral("HTTP konnte nicht starten: ")));
    }

    void ourStandardButtonsStayGerman()
    {
        // Qt alone would label these "Cancel" and "Save", so the German has to come from somewhere
        // other than the catalogue.
        QWidget parent;
        QCOMPARE(Style::standardButton(QDialogButtonBox::Cancel, "cancel", &parent)->text(),
                 QStringLiteral("Abbrechen"));
        QCOMPARE(Style::standardButton(QDialogButtonBox::Save, "save", &parent)->text(),
                 QStringLiteral("Speichern"));
    }
};
ENLUMO_TEST(QtTextsWithoutCatalogueTest)

#include "tst_QtTexts.moc"
