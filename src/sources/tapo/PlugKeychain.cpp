/*
 * Writes an account to the keychain and turns the outcome into something a store can show. save
 * converts exceptions into text, and store awaits it before it updates the status.
 */
#include "PlugKeychain.h"

#include "platform/AppError.h"

#include <QPointer>

namespace PlugKeychain {

QCoro::Task<std::optional<QString>> save(QJsonValue json, QString service, QString account, QString refused)
{
    try {
        co_await ConnectionSecrets::saveData(ConnectionSecrets::encode(json), std::move(service),
                                             std::move(account));
    } catch (const KeychainError& error) {
        co_return refused.arg(error.code());
    } catch (const std::exception& error) {
        co_return errorText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<> store(StoreStatus& status, QJsonValue json, QString service, QString account, QString refused,
                    QString saved)
{
    // The status may be destroyed during the suspension, leaving the reference dangling; the
    // QPointer then turns null and is tested before the reference is used again.
    QPointer<StoreStatus> alive(&status);
    const std::optional<QString> failure =
        co_await save(std::move(json), std::move(service), std::move(account), std::move(refused));
    if (!alive)
        co_return;
    if (failure) {
        status.setError(failure);
    } else {
        status.setError(std::nullopt);
        status.setMessage(saved);
    }
    status.setBusy(false);
}

} // namespace PlugKeychain
