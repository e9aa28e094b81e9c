#pragma once

#include "feeds/Source.h"
#include "platform/AtomicFile.h"

#include <QDate>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace TestSupport {

// Writes the cache files of every feed into the data folder `root`: the two
// plants with the given daily kWh, the other feeds with a cache that does
// not decode, which keeps the shipped start data out.
inline void writeFeedCaches(const QString& root, const QMap<QDate, double>& house,
                            const QMap<QDate, double>& studio)
{
    QDir().mkpath(root);
    for (Source source : Source::allCases()) {
        QByteArray bytes = "{}";
        if (source == Source::house) {
            QJsonObject daily;
            for (auto it = house.cbegin(); it != house.cend(); ++it)
                daily.insert(it.key().toString(Qt::ISODate), QJsonObject{{"total", it.value()}});
            bytes = QJsonDocument(QJsonObject{{"daily", daily}}).toJson();
        } else if (source == Source::studio) {
            QJsonObject days;
            for (auto it = studio.cbegin(); it != studio.cend(); ++it)
                days.insert(it.key().toString(Qt::ISODate), it.value());
            bytes = QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", days}}}}).toJson();
        }
        AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
    }
}

// The same kWh on every day from first to last.
inline QMap<QDate, double> everyDay(QDate first, QDate last, double kWh)
{
    QMap<QDate, double> days;
    for (QDate day = first; day <= last; day = day.addDays(1))
        days.insert(day, kWh);
    return days;
}

} // namespace TestSupport
