#pragma once

#include "CociterFeed.h"
#include "platform/SerialExecutor.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// How values with a JSON form pass through SupplyDisk: a type with
// `toJson()` returning an object or array and a static `fromJson()` taking
// one, or a QList of such types. Throws DataError on a wrong shape.
namespace SupplyJson {

template <typename T> struct IsList : std::false_type
{
};
template <typename T> struct IsList<QList<T>> : std::true_type
{
    using Element = T;
};

template <typename T> QJsonValue toValue(const T& value)
{
    if constexpr (IsList<T>::value) {
        QJsonArray array;
        for (const auto& element : value)
            array.append(toValue(element));
        return array;
    } else {
        return QJsonValue(value.toJson());
    }
}

[[noreturn]] void wrongShape();

template <typename T> T fromValue(const QJsonValue& value)
{
    if constexpr (IsList<T>::value) {
        if (!value.isArray())
            wrongShape();
        T result;
        for (const QJsonValue& element : value.toArray())
            result.append(fromValue<typename IsList<T>::Element>(element));
        return result;
    } else {
        using Argument = std::decay_t<decltype(T::fromJson(std::declval<QJsonObject>()))>;
        static_assert(std::is_same_v<Argument, T>, "fromJson must return the type");
        if (!value.isObject())
            wrongShape();
        return T::fromJson(value.toObject());
    }
}

// Pretty-printed, keys sorted. A number that is not finite (which Qt would
// write as null) is an encoding error: throws DataError.
QByteArray encode(const QJsonValue& value);
// Strict JSON; throws JsonError.
QJsonValue parse(const QByteArray& bytes);

} // namespace SupplyJson

// The file and network actor of the supply side: JSON files in one folder,
// each replaced atomically after its previous bytes went to the sibling named
// by AtomicFile::backupPath, and the fetch of the tariff-index feed. Holds no
// cache; every call touches the disk or the network. Its jobs run one at a
// time on its own thread; it is called and awaited from the GUI thread.
class SupplyDisk
{
public:
    // Answers of this size or more are refused.
    static constexpr qint64 feedSizeLimit = 2000000;

    explicit SupplyDisk(QString root);
    virtual ~SupplyDisk();

    SupplyDisk(const SupplyDisk&) = delete;
    SupplyDisk& operator=(const SupplyDisk&) = delete;

    const QString& root() const { return m_root; }

    // Absent when no file of that name exists; throws on a read or decoding error.
    template <typename T> QCoro::Task<std::optional<T>> read(QString name)
    {
        std::optional<QByteArray> bytes = co_await readBytes(name);
        if (!bytes)
            co_return std::nullopt;
        // Decoded on the executor: the files may be large.
        co_return co_await m_executor.run(
            [bytes = std::move(*bytes)] { return SupplyJson::fromValue<T>(SupplyJson::parse(bytes)); });
    }

    // Encodes, then keeps the previous bytes and replaces the file; throws on
    // any failure, and an encoding error before the disk is touched.
    template <typename T> QCoro::Task<void> write(T value, QString name)
    {
        QByteArray bytes = co_await m_executor.run(
            [value = std::move(value)] { return SupplyJson::encode(SupplyJson::toValue(value)); });
        co_await writeBytes(std::move(bytes), std::move(name));
    }

    // The bytes write() would put in the file.
    template <typename T> QCoro::Task<QByteArray> encoded(T value)
    {
        co_return co_await m_executor.run(
            [value = std::move(value)] { return SupplyJson::encode(SupplyJson::toValue(value)); });
    }

    // Replaces the files of one save in order, each keeping its previous
    // bytes. A journal of all of them is written first, so a save cut off by
    // a kill is completed by finishTogether() at the next start. A failure
    // ends the save where it stopped, as separate writes would.
    QCoro::Task<void> writeTogether(QList<std::pair<QString, QByteArray>> files);
    // Completes a save of writeTogether() whose first file is `first` that
    // was cut off; before that save's files are read. Throws.
    QCoro::Task<void> finishTogether(QString first);

    // One GET of the feed address and the checks of checkedFeed(); throws
    // NetworkError, MeterError, JsonError or DataError.
    virtual QCoro::Task<CociterFeed> fetch();

    // The checks of a received feed answer: `status` absent when it was no
    // HTTP answer; `oversized` when the answer reached feedSizeLimit while it
    // was received. Returns the feed as decoded.
    static CociterFeed checkedFeed(std::optional<int> status, const QByteArray& body, bool oversized,
                                   const QDateTime& now);

protected:
    virtual QCoro::Task<std::optional<QByteArray>> readBytes(QString name);
    virtual QCoro::Task<void> writeBytes(QByteArray bytes, QString name);

private:
    QString path(const QString& name) const;
    QString journalPath(const QString& first) const;

    const QString m_root;
    SerialExecutor m_executor;
};
