/*
 * Offers blocking calls over keychain coroutines. Each call hands finish() a function that starts
 * the task; finish() runs it on the application's thread, holds the caller until it ends and
 * passes on its value or exception. read() and write() turn a KeychainError into a MatterFailure,
 * while the storage methods turn exceptions into an empty or false answer. A caller on another
 * thread needs the GUI thread's event loop to be running, or it waits without end.
 */
#include "MatterKeychain.h"

#include "MatterFailure.h"
#include "core/ConnectionSecrets.h"
#include "core/KeychainError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>

namespace {

template <typename T> struct Outcome
{
    // A void task has no value to store, so a bool stands in; the optional spares T a default
    // constructor.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    std::exception_ptr error;
};

// Takes the function by value so that its captures live in the coroutine's frame while it is
// suspended. The exception is stored, not thrown, because it has to surface on the waiting thread.
template <typename T>
QCoro::Task<> runInto(std::function<QCoro::Task<T>()> start, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await start();
        else
            outcome->result.emplace(co_await start());
    } catch (...) {
        outcome->error = std::current_exception();
    }
}

// Runs a keychain task to its end and hands back its value. The keychain
// library runs its jobs from one queue on the GUI thread, so a call from
// another thread hands the job over and waits; on the GUI thread itself a
// local event loop waits.
template <typename T> T finish(std::function<QCoro::Task<T>()> start)
{
    auto outcome = std::make_shared<Outcome<T>>();
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        QEventLoop loop;
        bool done = false;
        auto runner = [&]() -> QCoro::Task<> {
            co_await runInto<T>(start, outcome);
            done = true;
            loop.quit();
        };
        auto running = runner();
        // A task that ends without suspending has already called quit(), which has no effect on a
        // loop not yet started; exec() would then never return.
        if (!done)
            loop.exec();
    } else {
        // Shared, because release() may still be finishing on the GUI thread when acquire()
        // returns and this frame goes away.
        auto ended = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            application,
            [start, outcome, ended] {
                QCoro::connect(runInto<T>(start, outcome), QCoreApplication::instance(),
                               [ended] { ended->release(); });
            },
            Qt::QueuedConnection);
        ended->acquire();
    }
    // Read only after the wait, when the task has finished writing the outcome.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->result);
}

} // namespace

QString MatterKeychain::service()
{
    return ConnectionSecrets::fullService(serviceName);
}

std::optional<QByteArray> MatterKeychain::read(const QString& account) const
{
    try {
        // The value is itself an optional: the outer one in Outcome says the task delivered, the
        // inner one whether the item exists.
        return finish<std::optional<QByteArray>>(
            [account] { return ConnectionSecrets::loadData(serviceName, account); });
    } catch (const KeychainError& error) {
        throw MatterFailure(QStringLiteral("Schlüsselbund nicht lesbar (%1).").arg(error.code()));
    }
}

void MatterKeychain::write(const QString& account, const QByteArray& data) const
{
    try {
        finish<void>([account, data] { return ConnectionSecrets::saveBinary(data, serviceName, account); });
    } catch (const KeychainError& error) {
        throw MatterFailure(
            QStringLiteral("Schlüsselbund konnte nicht gespeichert werden (%1).").arg(error.code()));
    }
}

std::optional<QByteArray> MatterKeychain::storageData(const QString& key) const
{
    try {
        return read(frameworkAccount(key));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool MatterKeychain::setStorageData(const QByteArray& data, const QString& key) const
{
    try {
        write(frameworkAccount(key), data);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool MatterKeychain::removeStorageData(const QString& key) const
{
    try {
        return finish<bool>([key] { return ConnectionSecrets::remove(serviceName, frameworkAccount(key)); });
    } catch (const std::exception&) {
        return false;
    }
}
