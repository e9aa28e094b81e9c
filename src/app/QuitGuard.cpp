#include "QuitGuard.h"

#include "core/PersistenceActivity.h"
#include "update/UpdateController.h"
#include "update/UpdateService.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

QuitGuard::QuitGuard(QObject* parent)
    : QuitGuard(
          UpdateService::shared(), UpdateController::shared(),
          [] { return QCoreApplication::applicationPid(); }, parent)
{
}

QuitGuard::QuitGuard(UpdateService& service, UpdateController& controller, std::function<qint64()> parentPID,
                     QObject* parent)
    : QObject(parent), m_service(service), m_controller(controller), m_parentPID(std::move(parentPID)),
      m_quit([] {
          QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                    Qt::QueuedConnection);
      })
{
    // Seen before the application closes its windows and ends its loop.
    QCoreApplication::instance()->installEventFilter(this);
}

void QuitGuard::refuse(const QString& message)
{
    m_message = message;
    m_controller.setFailed(true);
    m_controller.setMessage(message);
    emit quitRefused(message);
}

bool QuitGuard::mayQuit()
{
    if (PersistenceActivity::count() != 0) {
        // A scheduled update stays scheduled for the next quit.
        refuse(QStringLiteral("Beenden abgebrochen: Änderungen werden noch gespeichert. Bitte kurz warten "
                              "und erneut versuchen."));
        return false;
    }
    if (m_handingOver)
        return false;
    if (!m_service.hasScheduledInstallation())
        return true;
    handOver();
    return false;
}

void QuitGuard::handOver()
{
    m_handingOver = true;
    UpdateService* service = &m_service;
    const qint64 pid = m_parentPID();
    QPointer<QuitGuard> self(this);
    auto launch = [](QPointer<QuitGuard> self, UpdateService* service, qint64 pid) -> QCoro::Task<void> {
        // The helper's start writes the request and waits for the system; off
        // the GUI thread, which stays responsive meanwhile.
        const QString error = co_await QtConcurrent::run([service, pid]() -> QString {
            // waitFor would never return from a task that throws, so the
            // failure is caught inside it.
            auto guarded = [](UpdateService* service, qint64 pid) -> QCoro::Task<QString> {
                try {
                    co_await service->launchScheduledInstaller(pid);
                    co_return QString();
                } catch (const AppError& failure) {
                    co_return failure.message().isEmpty() ? QStringLiteral("Unbekannter Fehler.")
                                                          : failure.message();
                } catch (const std::exception& failure) {
                    co_return errorText(failure);
                }
            };
            return QCoro::waitFor(guarded(service, pid));
        });
        if (!self)
            co_return;
        self->m_handingOver = false;
        if (!error.isEmpty()) {
            service->cancelScheduledInstallation();
            self->refuse(QStringLiteral("Update-Helfer konnte nicht starten: ") + error);
            emit self->handOverFinished(false);
            co_return;
        }
        emit self->handOverFinished(true);
        // Nothing is scheduled any more, so this quit passes.
        self->m_quit();
    };
    QCoro::connect(launch(self, service, pid), this, [] {});
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || mayQuit())
        return QObject::eventFilter(watched, event);
    // An ignored quit tells the desktop that the application keeps running.
    event->ignore();
    return true;
}
