#pragma once

#include <QJsonObject>
#include <QString>

// The local Tapo login, used unchanged by every read (trimming is the
// store's business) and stored as the Tapo keychain item.
struct TapoAccount
{
    QString username; // the account's e-mail address
    QString password;

    bool operator==(const TapoAccount&) const = default;

    QJsonObject toJson() const;
    // Both members required as strings; throws DataError.
    static TapoAccount fromJson(const QJsonObject& object);
};
