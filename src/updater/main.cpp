// The installer helper: no window, no event loop needed; every mode runs in
// sequence and ends the process with 0 or 1.
#include "EnlumoUpdater.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return EnlumoUpdater::main(application.arguments());
}
