#pragma once

#include "LiveFigures.h"

#include <QDateTime>
#include <QString>
#include <optional>

class QFrame;
class QWidget;

// The cards of the live page. Each is built for one moment and replaced when
// the page redraws; the children tests look at carry object names.
namespace LiveCards {

// A total: title, the summed watts in the tint, and how many feeds count.
QFrame* total(const QString& title, const LiveFigures::Total& total, const QColor& tint, QWidget* parent);

// One live feed: badge, value, measurement time, note and fetch problem.
// Stale and offline values stay visible, dimmed.
QFrame* feed(Source source, const LiveReading* reading, const std::optional<QString>& error,
             const QDateTime& now, QWidget* parent);

// A feed that is out of service, with its note.
QFrame* retired(Source source, QWidget* parent);

// A card standing in for something not there (yet).
QFrame* placeholder(const QString& name, const QString& title, const QString& detail, QWidget* parent);

// One home appliance; the badge and "Datenstand" belong to the snapshot.
QFrame* home(const HomeAppliance& appliance, const HomeSnapshot& snapshot,
             const std::optional<QString>& homeError, const QDateTime& now, QWidget* parent);

} // namespace LiveCards
