#include "QuitGuard.h"

#include "core/PersistenceActivity.h"

#include <QCoreApplication>
#include <QEvent>

QuitGuard::QuitGuard(QObject* parent) : QObject(parent)
{
    // Seen before the application closes its windows and ends its loop.
    QCoreApplication::instance()->installEventFilter(this);
}

bool QuitGuard::mayQuit()
{
    if (PersistenceActivity::count() == 0)
        return true;
    m_message = QStringLiteral(
        "Beenden abgebrochen: Änderungen werden noch gespeichert. Bitte kurz warten und erneut versuchen.");
    emit quitRefused(m_message);
    return false;
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || mayQuit())
        return QObject::eventFilter(watched, event);
    // An ignored quit tells the desktop that the application keeps running.
    event->ignore();
    return true;
}
