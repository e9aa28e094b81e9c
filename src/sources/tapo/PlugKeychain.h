#pragma once

#include "TapoError.h"
#include "core/Attempt.h"
#include "core/ConnectionSecrets.h"
#include "core/KeychainError.h"
#include "core/StoreStatus.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The keychain item of a plug source's account, kept as its JSON.
namespace PlugKeychain {

// The stored account, none without an item. A keychain that cannot be read
// throws TapoError with `unreadable` completed by its code; an item that is
// no account throws the decoder's error.
template <typename Account>
QCoro::Task<std::optional<Account>> load(QString service, QString account, QString unreadable)
{
    std::optional<QByteArray> data;
    try {
        data = co_await ConnectionSecrets::loadData(std::move(service), std::move(account));
    } catch (const KeychainError& error) {
        throw TapoError(unreadable.arg(error.code()));
    }
    if (!data)
        co_return std::nullopt;
    co_return ConnectionSecrets::Coding<Account>::fromJson(ConnectionSecrets::decode(*data));
}

// The stored account (none without one), or the text of load()'s failure.
template <typename Account>
QCoro::Task<Attempt<Account>> read(QString service, QString account, QString unreadable)
{
    Attempt<std::optional<Account>> found =
        co_await attempt(load<Account>(std::move(service), std::move(account), std::move(unreadable)));
    co_return Attempt<Account>{found.value.value_or(std::nullopt), found.failure};
}

// Nothing once stored, else the failure: `refused` completed by the
// keychain's code, or the error's own text.
QCoro::Task<std::optional<QString>> save(QJsonValue json, QString service, QString account, QString refused);

// Saves and tells the store's status, unless the store went first: the
// failure as its error, else no error and `saved` as its message; then the
// operation is over (`busy` off).
QCoro::Task<> store(StoreStatus& status, QJsonValue json, QString service, QString account, QString refused,
                    QString saved);

} // namespace PlugKeychain
