#pragma once

#include "EnergyProvider.h"

#include <QObject>
#include <memory>

class WidgetClock;

// The timeline of one placed widget: what it shows now, the switch to the
// second entry and the next read, each on a timer of its own.
class WidgetSchedule : public QObject
{
    Q_OBJECT

public:
    explicit WidgetSchedule(WidgetClock& clock, QObject* parent = nullptr);
    ~WidgetSchedule() override;

    const EnergyEntry& entry() const { return m_entry; }
    const EnergyProvider::Timeline& timeline() const { return m_timeline; }

    // Reads the snapshot now and starts a new timeline; the timers of the
    // previous one no longer fire.
    void reread();

signals:
    void entryChanged();

private:
    void show(const EnergyEntry& entry);

    WidgetClock& m_clock;
    EnergyProvider m_provider;
    EnergyProvider::Timeline m_timeline;
    EnergyEntry m_entry;
    // Deleting them cancels their timers.
    std::unique_ptr<QObject> m_secondEntry;
    std::unique_ptr<QObject> m_reload;
};
