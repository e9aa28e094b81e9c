#pragma once

#include "widget/Placements.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class ReloadWatcher;
class WidgetClock;
class WidgetSchedule;
class WidgetWindow;

// Shows the placed widgets, each on its own timeline, re-reads them all when
// the application replaces the reload marker, and keeps the placements.
class WidgetHost : public QObject
{
    Q_OBJECT

public:
    // openApplication runs on a tap.
    WidgetHost(WidgetClock& clock, std::function<void()> openApplication, QObject* parent = nullptr);
    ~WidgetHost() override;

    // Shows every stored placement.
    void restore();
    // Adds and shows a widget; null for a kind or size that does not exist.
    WidgetWindow* add(const QString& kind, WidgetFamily family);
    void remove(WidgetWindow* window);

    QList<WidgetWindow*> windows() const;
    WidgetSchedule* schedule(const WidgetWindow* window) const;
    QList<Placement> placements() const;

signals:
    // The last widget was removed: nothing is left to show.
    void emptied();

private:
    struct Placed;
    WidgetWindow* show(const Placement& placement);
    void save() const;
    QPoint nextPosition() const;

    WidgetClock& m_clock;
    std::function<void()> m_open;
    std::unique_ptr<ReloadWatcher> m_watcher;
    QList<Placed*> m_placed;
};
