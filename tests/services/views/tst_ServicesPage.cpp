/*
 * Tests the services page by operating its real controls and watching both the PowerServices
 * object behind it and the HTTP server it starts. Clicks and key presses go in through the
 * widgets; results are read from labels, saved settings and actual requests to the local port.
 * Settings must be written before load() is called, and load() must finish before a token exists.
 * Server state changes over time, so the tests poll for it with qWaitFor.
 */
#include "platform/Settings.h"
#include "services/PowerServices.h"
#include "services/views/ServicesPage.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

namespace {

// The page shows this one text both for a port out of range and for a missing token, so tests for
// either case compare against it.
const QString portMessage = QStringLiteral("Port muss 1024–65535 sein; API-Schlüssel erforderlich.");

// Binding to port 0 lets the system choose an unused port. The probe closes on return, which
// leaves the number for the server under test to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Returns the HTTP status, or 0 if no response came, since the missing attribute converts to 0.
// Callers use that 0 to tell a stopped listener from one that refuses the token.
int askSnapshot(quint16 port, const QString& token)
{
    QNetworkAccessManager manager;
    // Keeps a proxy configured on the machine from answering in place of the local server.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/snapshot").arg(port)));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // The reply is declared after the manager, so it is destroyed first. The manager is its parent
    // and would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(TestSupport::awaitReply(manager.get(request)));
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::unique_ptr<PowerServices> makeServices()
{
    return std::make_unique<PowerServices>(std::make_unique<PowerHTTPServer>(),
                                           TestSupport::sandboxRoot() + QStringLiteral("/container"));
}

// Looks a control up by object name and type. A missing one ends the run through qFatal, so
// callers can use the result without a null check.
template <typename T> T* child(QWidget& page, const char* name)
{
    T* found = page.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

QString statusOf(QWidget& page)
{
    return child<QLabel>(page, "statusLabel")->text();
}

// Clears the field and types through key events as a user would. Selecting everything before
// Backspace means an empty text leaves the field empty. Nothing is applied here; that takes the
// button or Return.
void typePort(QWidget& page, const QString& text)
{
    QLineEdit* field = child<QLineEdit>(page, "portField");
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void saveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QVERIFY(widget.grab().save(folder + QLatin1Char('/') + name));
}

} // namespace

// In a network namespace of its own and against a real Secret Service
// (tests/support/in-netns-with-secret-service).
class ServicesPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test, so settings saved by one do not reach the next. The German locale
    // matters for the port field: there the dot groups thousands, so "8.765" could be read as
    // 8765.
    void init()
    {
        TestSupport::useFreshHome();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void switchingOnChecksThePortAndFollowsTheServer()
    {
        // 80 lies below the lowest allowed port, yet it is loaded and displayed as it stands; it
        // is refused only when the server is to start.
        Settings::open()->setValue(QStringLiteral("http.port"), 80);
        auto services = makeServices();
        TestSupport::wait(services->load());
        QCOMPARE(services->token().size(), 44);
        ServicesPage page(*services, {});
        page.resize(760, 1100);
        page.show();
        QCOMPARE(child<QLineEdit>(page, "portField")->text(), QStringLiteral("80"));
        QCOMPARE(statusOf(page), QStringLiteral("HTTP ausgeschaltet"));

        // Port 80 is refused while the switch stays on; nothing is saved.
        QTest::mouseClick(child<QCheckBox>(page, "enabledSwitch"), Qt::LeftButton);
        QVERIFY(services->enabled());
        QCOMPARE(statusOf(page), portMessage);
        QVERIFY(child<QCheckBox>(page, "enabledSwitch")->isChecked());
        QVERIFY(!Settings::open()->contains(QStringLiteral("http.enabled")));

        // The port in force changes only with text that reads as a whole number.
        const quint16 port = freePort();
        QLineEdit* field = child<QLineEdit>(page, "portField");
        // A grouped number, digits with a letter and an empty field are all rejected. Each time
        // the field returns to 80, the port still in force.
        for (const QString& text : {QStringLiteral("8.765"), QStringLiteral("80a"), QString()}) {
            typePort(page, text);
            QTest::mouseClick(child<QPushButton>(page, "applyPortButton"), Qt::LeftButton);
            QCOMPARE(services->port(), 80);
            QCOMPARE(field->text(), QStringLiteral("80"));
            QCOMPARE(statusOf(page), portMessage);
        }
        typePort(page, QString::number(port));
        QCOMPARE(services->port(), 80); // typing alone takes nothing over
        QTest::mouseClick(child<QPushButton>(page, "applyPortButton"), Qt::LeftButton);
        QCOMPARE(services->port(), port);
        const QString local = QStringLiteral("HTTP aktiv · nur dieser Rechner · Port %1").arg(port);
        // The listener starts asynchronously, so the status is polled. The request after it proves
        // that the port really answers and accepts the token.
        QVERIFY(QTest::qWaitFor([&] { return statusOf(page) == local; }, 5000));
        QCOMPARE(askSnapshot(port, services->token()), 200);
        QCOMPARE(Settings::open()->value(QStringLiteral("http.port")).toInt(), port);
        QCOMPARE(
            child<QLabel>(page, "exampleRequest")->text(),
            QStringLiteral("GET http://127.0.0.1:%1/v1/snapshot\nAuthorization: Bearer <Token>").arg(port));

        // The home network restarts the listener on every IPv4 interface.
        QTest::mouseClick(child<QCheckBox>(page, "lanSwitch"), Qt::LeftButton);
        const QString lan = QStringLiteral("HTTP aktiv · Heimnetz (IPv4) · Port %1").arg(port);
        QVERIFY(QTest::qWaitFor([&] { return statusOf(page) == lan; }, 5000));
        QCOMPARE(askSnapshot(port, services->token()), 200);
        QVERIFY(!child<QLabel>(page, "exampleRequest")->text().contains(QStringLiteral("0.0.0.0")));
        saveScreenshot(page, QStringLiteral("services.png"));

        // Return in the field applies too; switching off stops the listener.
        typePort(page, QStringLiteral("80"));
        QTest::keyClick(child<QLineEdit>(page, "portField"), Qt::Key_Return);
        QCOMPARE(statusOf(page), portMessage);
        QTest::mouseClick(child<QCheckBox>(page, "enabledSwitch"), Qt::LeftButton);
        QCOMPARE(statusOf(page), QStringLiteral("HTTP ausgeschaltet"));
        // A status of 0 shows that nothing answers on the port any more; a rejected request would
        // give a real HTTP code.
        QVERIFY(QTest::qWaitFor([&] { return askSnapshot(port, services->token()) == 0; }, 5000));
    }

    void tokenIsHiddenUntilAskedAndRotates()
    {
        // Saved before load(), so the server comes up from the stored settings without anyone
        // touching the page.
        Settings::open()->setValue(QStringLiteral("http.enabled"), true);
        const quint16 port = freePort();
        Settings::open()->setValue(QStringLiteral("http.port"), port);
        auto services = makeServices();
        TestSupport::wait(services->load());
        QVERIFY(QTest::qWaitFor([&] { return services->status().startsWith(QStringLiteral("HTTP aktiv")); },
                                5000));
        const QString old = services->token();

        auto page = std::make_unique<ServicesPage>(*services, std::function<void()>());
        page->show();
        QLabel* token = child<QLabel>(*page, "tokenLabel");
        // Hiding covers more than visibility: the label holds no text either, so the token is not
        // in the widget until asked for.
        QVERIFY(!token->isVisible());
        QVERIFY(token->text().isEmpty());
        QTest::mouseClick(child<QCheckBox>(*page, "showTokenSwitch"), Qt::LeftButton);
        QVERIFY(token->isVisible());
        QCOMPARE(token->text(), old);
        QVERIFY(token->textInteractionFlags() & Qt::TextSelectableByMouse);

        QPushButton* rotate = child<QPushButton>(*page, "rotateTokenButton");
        QVERIFY(rotate->isEnabled());
        QTest::mouseClick(rotate, Qt::LeftButton);
        QVERIFY(!rotate->isEnabled()); // while the rotation runs
        QVERIFY(QTest::qWaitFor([&] { return rotate->isEnabled(); }, 10000));
        QVERIFY(services->token() != old);
        QCOMPARE(token->text(), services->token());
        // Once the new token is accepted, the old one must be refused with 401, which also shows
        // that the server is still running and did not merely stop.
        QVERIFY(QTest::qWaitFor([&] { return askSnapshot(port, services->token()) == 200; }, 5000));
        QCOMPARE(askSnapshot(port, old), 401);

        // A page made anew hides the token again.
        page = std::make_unique<ServicesPage>(*services, std::function<void()>());
        // The assignment destroyed the previous page, so token and rotate no longer point to live
        // widgets and the controls are looked up again.
        page->show();
        QVERIFY(!child<QCheckBox>(*page, "showTokenSwitch")->isChecked());
        QVERIFY(!child<QLabel>(*page, "tokenLabel")->isVisible());
    }

    // The port shown is the default 8765, which is in range, so the refusal after switching on can
    // only come from the missing token.
    void withoutATokenNothingStartsOrRotates()
    {
        auto services = makeServices(); // never loaded: no token
        int threadOpened = 0;
        // The page calls this function when the Thread button is clicked; the counter proves that
        // it happens exactly once.
        ServicesPage page(*services, [&] { ++threadOpened; });
        page.show();
        QVERIFY(!child<QPushButton>(page, "rotateTokenButton")->isEnabled());
        QCOMPARE(child<QLineEdit>(page, "portField")->text(), QStringLiteral("8765"));
        QVERIFY(child<QLabel>(page, "exampleRequest")
                    ->text()
                    .startsWith(QStringLiteral("GET http://127.0.0.1:8765/v1/snapshot")));
        QTest::mouseClick(child<QCheckBox>(page, "enabledSwitch"), Qt::LeftButton);
        QCOMPARE(statusOf(page), portMessage);

        // The widgets are the desktop's, shown by enlumo-widget.
        QCOMPARE(child<QGroupBox>(page, "widgetGroup")->title(), QStringLiteral("Desktop-Widgets"));
        QCOMPARE(child<QLabel>(page, "widgetStatusLabel")->text(), QStringLiteral("Widget wartet auf Daten"));
        QTest::mouseClick(child<QPushButton>(page, "openThreadButton"), Qt::LeftButton);
        QCOMPARE(threadOpened, 1);
    }
};

ENLUMO_TEST(ServicesPageTest)
#include "tst_ServicesPage.moc"
