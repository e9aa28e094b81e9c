#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One measuring source that the collector polls on its own. The collector
// decides whether it accepts a list; nothing is checked on this side.
struct CollectorSource
{
    struct Kind
    {
        QString raw;   // the "kind" value
        QString label; // as the editor shows it
    };
    // "shelly", "tapo", "tuya", "dirigera", "matter", "feed", "json", in this order.
    static const QList<Kind>& kinds();

    QString id = newID(); // canonical upper-case UUID; a new one for every new source
    QString kind = QStringLiteral("shelly");
    QString name;
    bool enabled = true;
    qint64 interval = 60; // s
    std::optional<QString> host;
    std::optional<QString> url;
    std::optional<QString> tlsName;
    std::optional<QString> username;
    std::optional<QString> password; // the collector never hands stored passwords back
    std::optional<QString> token;
    std::optional<QString> fingerprint;
    std::optional<QStringList> devices;
    std::optional<QString> feed; // a raw value of Source
    std::optional<QString> wattsPath;
    std::optional<QString> timePath;
    std::optional<double> scale;

    static QString newID();

    // Absent values are left out; present ones are written even when empty.
    QJsonObject toJson() const;
    // "id", "kind", "name", "enabled" and "interval" are required; a missing
    // or null optional value is absent; throws DataError.
    static CollectorSource fromJson(const QJsonObject& object);

    // The source list as the collector API carries it: a JSON array.
    static QByteArray encodeList(const QList<CollectorSource>& sources);
    // Throws JsonError or DataError; one bad source fails the whole list.
    static QList<CollectorSource> decodeList(const QByteArray& bytes);

    bool operator==(const CollectorSource&) const = default;
};
