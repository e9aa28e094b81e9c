#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

// The user's feed addresses (overrides of the built-in ones by feed key) and
// the displayed Apple TV name and note.
struct ConnectionSettings
{
    QMap<QString, QString> urls;
    QString appleTVName = QStringLiteral("Wohnzimmer");
    QString appleTVAddress = QStringLiteral("wohnzimmer.local (192.168.1.20)");

    // The built-in address of every feed key.
    static QMap<QString, QUrl> defaults();

    // The same settings when valid; throws MeterError otherwise.
    ConnectionSettings validated() const;

    // The compact form of "connections.json".
    QByteArray toJson() const;
    // Requires all three keys; throws DataError or JsonError.
    static ConnectionSettings fromJson(const QByteArray& bytes);

    // "connections.json" in the data folder.
    static QString filePath(const QString& directory);
    // Writes the file atomically after keeping its previous bytes in
    // "connections.backup.json". Throws FileError; the old file then stays.
    void save(const QString& directory) const;

    bool operator==(const ConnectionSettings&) const = default;
};
