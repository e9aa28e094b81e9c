#pragma once

#include "platform/matter/MatterStorage.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The keychain items of the Matter fabric: our own "identity" and the
// controller's opaque records under "framework/" + its key. Each call waits
// for its keychain answer, so it belongs on the Matter engine's thread, whose
// waits never stall the GUI thread (which runs the keychain job meanwhile).
class MatterKeychain : public MatterStorage
{
public:
    // The keychain service, "be.zq4.Enlumo." + this.
    static inline const QString serviceName = QStringLiteral("Matter.v1");
    static QString service();

    // The item's bytes, or nothing without an item; throws MatterFailure.
    std::optional<QByteArray> read(const QString& account) const;
    // Creates or replaces the item; throws MatterFailure, leaving an existing item as it was.
    void write(const QString& account, const QByteArray& data) const;

    // The controller's storage: never throws. A failed read gives nothing, a
    // failed write false, and removing a missing key false.
    std::optional<QByteArray> storageData(const QString& key) const override;
    bool setStorageData(const QByteArray& data, const QString& key) const override;
    bool removeStorageData(const QString& key) const override;

    static QString frameworkAccount(const QString& key) { return QStringLiteral("framework/") + key; }
};
