#pragma once

#include "PowerDay.h"
#include "PowerMeterPoint.h"
#include "PowerSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <optional>

// The household's current power and recent energy figures, as the widget
// program reads them from the shared container and the read API serves them.
struct PowerSnapshot
{
    QDateTime generated;
    // Day key of `generated`.
    QString day;
    // Both PV plants together; only while both live readings are current.
    std::optional<double> pvWatts;
    // The earlier measurement time of those two readings.
    std::optional<QDateTime> pvMeasured;
    std::optional<double> todayKWh;
    bool todayComplete = false;
    // Buffer of the current billing period.
    std::optional<double> bufferKWh;
    std::optional<QString> meterDay;
    // Sorted by id.
    QList<PowerSource> sources;
    // Oldest first, at most 31 days.
    std::optional<QList<PowerDay>> history;
    // Oldest first, at most 120 points.
    std::optional<QList<PowerMeterPoint>> meterTrend;
    std::optional<QString> periodStart;

    // The identifier of the shared container on the platform that names one;
    // here the container is Paths::groupContainer().
    static constexpr QLatin1StringView group{"K3VQX8RT2N.be.zq4.Enlumo.shared"};
    static constexpr QLatin1StringView fileName{"snapshot.json"};
    // The snapshot file directly inside the shared container.
    static QString filePath();
    // Replaced by the application when the widgets should read the snapshot
    // again before their own reload time.
    static constexpr QLatin1StringView reloadMarkerName{"reload-widgets"};

    // Recent enough for a widget to show as live at `now`; clocks may be up
    // to 300 s apart.
    bool fresh(const QDateTime& now) const;

    // Compact JSON with the keys of every object in code-point order, instants
    // in UTC without fraction, absent values left out and "/" escaped. Throws
    // DataError for a number that is not finite or an instant that is not valid.
    QByteArray toJson() const;
    // Throws JsonError for bytes that are not JSON and DataError for a missing
    // required key or a value of the wrong type; unknown keys are ignored.
    static PowerSnapshot fromJson(const QByteArray& bytes);

    bool operator==(const PowerSnapshot&) const = default;
};
