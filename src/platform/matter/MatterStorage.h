#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Where a controller keeps its records (fabrics, sessions, caches) between
// runs. Opaque bytes per key; the operations never throw.
class MatterStorage
{
public:
    virtual ~MatterStorage() = default;
    virtual std::optional<QByteArray> storageData(const QString& key) const = 0;
    virtual bool setStorageData(const QByteArray& data, const QString& key) const = 0;
    // True only when an item was there and is gone.
    virtual bool removeStorageData(const QString& key) const = 0;
};
