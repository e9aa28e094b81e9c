#pragma once

#include <QJsonObject>
#include <QString>

// One data-quality hint for the user to look at, not a diagnosis.
struct QualityFinding
{
    QString day;    // "yyyy-MM-dd" the finding belongs to
    QString source; // "Zähler", "PV Haus" or "PV Atelier"
    QString title;
    QString detail;

    // day, source and title joined without a separator.
    QString id() const { return day + source + title; }

    // All four keys required strings; unknown keys are ignored. Throws DataError.
    static QualityFinding fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    bool operator==(const QualityFinding&) const = default;
};
