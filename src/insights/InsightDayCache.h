#pragma once

#include "DeviceDay.h"
#include "DeviceSample.h"
#include "InsightEnergy.h"

#include <QHash>
#include <QList>
#include <QString>
#include <vector>

// The daily energy of every device between refreshes, so that a refresh
// integrates only what changed. Its result always equals InsightMath::days()
// of the same samples exactly: a day that gains samples is recomputed from
// its samples, never added onto.
class InsightDayCache
{
public:
    // Brings the cache up to date with all samples of all devices and returns
    // every device's days, sorted by DeviceDay::id() as text.
    //
    // `unchanged` is what the caller knows: the first so many samples are the
    // first ones of the previous call, unchanged (a history scan knows this).
    // Then only the samples after them are walked, and only the days from
    // the one before them on are integrated again. Without it, all samples
    // are compared with the previous ones.
    QList<DeviceDay> update(const QList<DeviceSample>& samples, qsizetype unchanged = 0);

    // How many samples update() has integrated in all.
    qint64 recalculatedSamples() const { return m_recalculatedSamples; }

private:
    struct Device
    {
        QString name;
        // The normalised samples the days were computed from.
        std::vector<InsightEnergy::Point> points;
        QList<DeviceDay> totals;
        std::vector<qint64> starts; // the local midnight of each total's day
    };

    // The update for samples that continue the previous ones after the
    // first `unchanged`; false, with nothing changed, when they do not.
    bool continued(const QList<DeviceSample>& samples, qsizetype unchanged);
    // The update that compares every sample with the previous ones.
    void compared(const QList<DeviceSample>& samples);
    // The points after the first `keep` are new: the days before the day of
    // the last kept point stay, that day and all later ones are integrated
    // again from the pair that leads into it.
    void recompute(Device& device, std::size_t keep);
    void finish(std::vector<Device> devices, qsizetype size, bool normalised);

    std::vector<Device> m_devices; // in the order the samples first name them
    QHash<QString, std::size_t> m_index;
    InsightEnergy::DayCalendar m_calendar;
    qsizetype m_size = 0;      // of the last samples
    bool m_normalised = false; // whether the last samples came normalised
    QList<DeviceDay> m_result;
    qint64 m_recalculatedSamples = 0;
};
