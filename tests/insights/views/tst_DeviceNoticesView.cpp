/*
 * Checks that the notices page lists what the store has found or says that there is nothing, and
 * that its buttons start a check and switch notifications on or off. Readings are put into the
 * fixture first; a click on the check button then makes the store evaluate them. The on/off choice
 * is read back from the shared ObservedSettings, not from the store.
 */
#include "InsightViewFixture.h"
#include "insights/views/DeviceNoticesView.h"
#include "platform/ObservedSettings.h"
#include "platform/Settings.h"
#include "support/NotificationServer.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

const QString none = QStringLiteral(
    "Keine Hinweise anhand der verfügbaren Daten. Das ist kein Nachweis vollständiger Messabdeckung.");

// Collects hidden labels as well, and gives an empty list when no label has the name.
QStringList shown(QWidget& page, const char* name)
{
    QStringList result;
    for (QLabel* label : page.findChildren<QLabel*>(QString::fromLatin1(name)))
        result << label->text();
    return result;
}

} // namespace

// Runs on a session bus of its own (with-session-bus): a notification server
// answers only while a test runs one.
class DeviceNoticesViewTest : public QObject
{
    Q_OBJECT

private slots:
    void listsTheNoticesOrSaysThereAreNone()
    {
        InsightViewFixture f;
        DeviceNoticesView page(*f.store);
        auto* noNotices = page.findChild<QLabel*>(QStringLiteral("noNotices"));
        QCOMPARE(noNotices->text(), none);
        QVERIFY(noNotices->isVisibleTo(&page));
        QVERIFY(shown(page, "noticeTitle").isEmpty());

        // Silent since 10:00: the plug's measurements are missing.
        f.tapoReading(QStringLiteral("w"), QStringLiteral("Waschmaschine"), 300, f.clock.addSecs(-7200));
        page.findChild<QPushButton*>(QStringLiteral("checkNow"))->click();
        QTRY_COMPARE(shown(page, "noticeTitle"), QStringList{"Waschmaschine: Messwerte fehlen"});
        // Compared with the store's own notice, so the wording of the detail is not fixed here.
        QCOMPARE(shown(page, "noticeDetail"), QStringList{f.store->notices().first().detail});
        QVERIFY(!noNotices->isVisibleTo(&page));
        page.resize(1100, 1400);
        saveScreenshot(&page, QStringLiteral("device-notices.png"));
    }

    void switchingOffAndCheckingPostsNothing()
    {
        // A server has to be running, or the empty list at the end would prove nothing.
        NotificationServer server;
        QVERIFY(server.running());
        InsightViewFixture f;
        f.tapoReading(QStringLiteral("w"), QStringLiteral("Waschmaschine"), 300, f.clock.addSecs(-7200));
        DeviceNoticesView page(*f.store);
        auto* message = page.findChild<QLabel*>(QStringLiteral("deviceNoticesMessage"));

        page.findChild<QPushButton*>(QStringLiteral("enableNotifications"))->click();
        QTRY_COMPARE(message->text(), QStringLiteral("Mitteilungen aktiviert."));
        // The fallback is the opposite of the expected value, so a missing entry cannot pass for a
        // stored one. The check for false below does the same.
        QVERIFY(ObservedSettings::shared().flag(InsightsStore::notificationsKey, false));

        // Twice: also when already off.
        for (int i = 0; i < 2; ++i) {
            // Cleared so that the text from the previous round cannot satisfy the comparison.
            f.store->setMessage(QString());
            page.findChild<QPushButton*>(QStringLiteral("disableNotifications"))->click();
            QCOMPARE(message->text(), QStringLiteral("Mitteilungen ausgeschaltet."));
            QVERIFY(ObservedSettings::shared().contains(InsightsStore::notificationsKey));
            QVERIFY(!ObservedSettings::shared().flag(InsightsStore::notificationsKey, true));
        }

        page.findChild<QPushButton*>(QStringLiteral("checkNow"))->click();
        QTRY_COMPARE(shown(page, "noticeTitle").size(), 1);
        QTRY_VERIFY(!f.store->busy());
        // There is no event to wait for when nothing is posted, so a late notification gets 200 ms
        // to arrive.
        QTest::qWait(200);
        QVERIFY(server.notices().isEmpty());
    }

    // The buttons start where the title and the text below them start.
    void buttonsStandAtTheLeadingEdge()
    {
        InsightViewFixture f;
        DeviceNoticesView page(*f.store);
        page.resize(1100, 600);
        page.show();
        // The layout must have placed the widgets before their positions mean anything.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto left = [&page](const char* name) {
            auto* widget = page.findChild<QWidget*>(QString::fromLatin1(name));
            // Page coordinates make widgets with different parents comparable.
            return widget->mapTo(&page, QPoint(0, 0)).x();
        };
        QCOMPARE(left("checkNow"), left("deviceNoticesTitle"));
        QVERIFY(left("enableNotifications") > left("checkNow"));
    }

    void buttonsStayEnabledWhileChecking()
    {
        InsightViewFixture f;
        DeviceNoticesView page(*f.store);
        auto running = f.store->refresh();
        QVERIFY(f.store->busy());
        for (const char* name : {"checkNow", "enableNotifications", "disableNotifications"})
            QVERIFY(page.findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled());
        QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("enableNotifications"))->text(),
                 QStringLiteral("Mitteilungen dieses Rechners aktivieren"));
        // Lets the refresh finish before the page and the fixture are destroyed.
        TestSupport::wait(std::move(running));
    }
};

ENLUMO_TEST(DeviceNoticesViewTest)
#include "tst_DeviceNoticesView.moc"
