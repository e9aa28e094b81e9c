#pragma once

#include "DeviceDay.h"
#include "DeviceHistoryDay.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

namespace DeviceHistory {

// The last `count` Brussels days up to the one containing `now`, oldest
// first, summed over the selected devices. Today's possible time ends at
// `now`. Records with no covered time or with negative or non-finite energy
// are left out.
QList<DeviceHistoryDay> summary(const QList<DeviceDay>& days, const QSet<QString>& selected,
                                const QDateTime& now, int count = 7);

} // namespace DeviceHistory
