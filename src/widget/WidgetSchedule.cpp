/*
 * Keeps the shown entry up to date: each read shows its first entry at once, then timers bring the
 * second entry and the next read.
 */
#include "WidgetSchedule.h"

#include "WidgetClock.h"

WidgetSchedule::WidgetSchedule(WidgetClock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_provider([&clock] { return clock.now(); }),
      m_entry(m_provider.placeholder())
{
}

WidgetSchedule::~WidgetSchedule() = default;

void WidgetSchedule::reread()
{
    m_timeline = m_provider.timeline();
    // Replacing both context objects destroys the old ones, which cancels callbacks still pending
    // from the previous read; otherwise an early reread would leave two chains of timers running.
    m_secondEntry = std::make_unique<QObject>();
    m_reload = std::make_unique<QObject>();
    const EnergyEntry second = m_timeline.entries.at(1);
    m_clock.callAt(second.date, m_secondEntry.get(), [this, second] { show(second); });
    m_clock.callAt(m_timeline.reloadAfter, m_reload.get(), [this] { reread(); });
    show(m_timeline.entries.at(0));
}

void WidgetSchedule::show(const EnergyEntry& entry)
{
    m_entry = entry;
    emit entryChanged();
}
