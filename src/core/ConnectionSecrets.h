#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Small credentials of the device sources, kept in the user's keychain (the
// Secret Service) rather than in the data folder: the JSON of one value per
// service name and account, under the service "be.zq4.Enlumo." + service name.
// There is no other place a credential goes: without a keychain, saving fails.
// Used on the GUI thread or on any thread that runs an event loop; the
// keychain work itself is asynchronous.
namespace ConnectionSecrets {

// The keychain's service for a caller's service name.
QString fullService(const QString& service);

// The stored bytes, or none when there is no item. Throws KeychainError (a
// MeterError) when the keychain cannot be read.
QCoro::Task<std::optional<QByteArray>> loadData(QString service, QString account);

// Stores the bytes, replacing those of an existing item. Throws KeychainError
// when the keychain refuses; an existing item then keeps its data.
QCoro::Task<> saveData(QByteArray data, QString service, QString account);
// The same for bytes that need not be UTF-8 text; they are read back unchanged.
QCoro::Task<> saveBinary(QByteArray data, QString service, QString account);
// Deletes the item; true when there was one. Throws KeychainError when the
// keychain cannot be asked.
QCoro::Task<bool> remove(QString service, QString account);

// The compact JSON of one value; a bare text becomes a JSON string.
QByteArray encode(const QJsonValue& value);
// The one JSON value of the bytes (a bare string or number included); throws
// JsonError otherwise.
QJsonValue decode(const QByteArray& bytes);

// Throws the DataError of a stored value that is not the expected type's JSON.
[[noreturn]] void wrongShape();

// How a credential type maps to JSON: records through their toJson() and
// fromJson(QJsonObject), which throws on missing keys; a token is a JSON string.
template <typename T> struct Coding
{
    static QJsonValue toJson(const T& value) { return value.toJson(); }
    static T fromJson(const QJsonValue& json)
    {
        if (!json.isObject())
            wrongShape();
        return T::fromJson(json.toObject());
    }
};

template <> struct Coding<QString>
{
    static QJsonValue toJson(const QString& value) { return value; }
    static QString fromJson(const QJsonValue& json)
    {
        if (!json.isString())
            wrongShape();
        return json.toString();
    }
};

// The stored value, or none when there is no item. A stored value that is not
// the JSON of T fails with the decoder's error (JsonError or DataError).
template <typename T> QCoro::Task<std::optional<T>> load(QString service, QString account)
{
    const std::optional<QByteArray> data = co_await loadData(std::move(service), std::move(account));
    if (!data)
        co_return std::nullopt;
    co_return Coding<T>::fromJson(decode(*data));
}

// Stores the value's JSON, replacing an existing item's.
template <typename T> QCoro::Task<> save(T value, QString service, QString account)
{
    const QByteArray data = encode(Coding<T>::toJson(value));
    co_await saveData(data, std::move(service), std::move(account));
}

} // namespace ConnectionSecrets
