// The installer helper: no window, no event loop needed; every mode runs in
// sequence and ends the process with 0 or 1.
#include "EnlumoUpdater.h"
#include "platform/QtTranslations.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Qt's own failure reasons reach the install result the application shows.
    QtTranslations::installGerman();
    return EnlumoUpdater::main(application.arguments());
}
