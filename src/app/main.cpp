#include "app/QuitGuard.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Enlumo"));
    QApplication::setApplicationName(QStringLiteral("Enlumo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Enlumo"));
    QApplication::setDesktopFileName(QStringLiteral("enlumo"));

    // First, so no quit request of this run gets past it.
    QuitGuard quitGuard;

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Enlumo"));
    window.resize(1200, 800);
    window.show();
    return application.exec();
}
