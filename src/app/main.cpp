#include "BackgroundCollection.h"
#include "EnergyStore.h"
#include "Launch.h"
#include "QuitGuard.h"
#include "app/views/MainWindow.h"
#include "app/views/MenuStatus.h"
#include "feeds/LocalData.h"
#include "platform/ApplicationInstance.h"
#include "recovery/Recovery.h"
#include "ui/views/Icons.h"
#include "update/UpdateController.h"

#include <QApplication>
#include <QStatusBar>
#include <QSystemTrayIcon>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Launch::setUpApplication();
    QApplication::setApplicationDisplayName(QStringLiteral("Enlumo"));
    QApplication::setDesktopFileName(QStringLiteral("enlumo"));

    // One application a data folder: a second start shows the running one's window.
    ApplicationInstance instance;
    if (instance.claim() == ApplicationInstance::Claim::alreadyRunning)
        return 0;

    // First, so no quit request of this run gets past it.
    QuitGuard quitGuard;
    // The window closes into the tray; only a quit ends the application.
    QApplication::setQuitOnLastWindowClosed(false);
    Icons::useDesktopTheme();

    // The launch steps, in this order.
    Launch::migrateChartSettings();
    const QString startupMessage =
        Launch::applyRestoreAndAddresses(LocalData::directory(), Recovery::applyAtLaunch);
    EnergyStore store;
    store.setStartupMessage(startupMessage);

    MainWindow window(store);
    MenuStatus tray(store, [&window] { window.bringToFront(); });
    QObject::connect(&instance, &ApplicationInstance::showRequested, &window, &MainWindow::bringToFront);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();
    else
        window.setHidesOnClose(false);
    QObject::connect(&quitGuard, &QuitGuard::quitRefused, &window, [&](const QString& message) {
        if (tray.trayIcon()->isVisible())
            tray.trayIcon()->showMessage(QStringLiteral("Enlumo"), message, QSystemTrayIcon::Warning);
        window.statusBar()->showMessage(message, 10000);
    });
    window.show();

    UpdateController::shared().setModalDialogOpen(
        [] { return QApplication::activeModalWidget() != nullptr; });
    store.background().setStartupStep([] { return UpdateController::shared().launch(); });
    // Loads the caches and start data, then collects on its own while the application runs.
    store.background().start();
    return application.exec();
}
