#pragma once

class QCategoryAxis;

// A time axis over milliseconds since 1970 whose labels are Brussels times,
// whatever the machine's zone (Qt's own date axis uses the machine's): five
// marks, with the day for spans over a day and seconds for spans under ten
// minutes, so no two labels read alike.
namespace TimeAxis {

QCategoryAxis* brussels(double lowMs, double highMs);

// Marks at the Brussels midnights every strideDays days, from the first
// midnight at or after lowMs up to highMs, labelled with the day of the
// month and the abbreviated month ("14. März").
QCategoryAxis* brusselsDays(double lowMs, double highMs, int strideDays);

} // namespace TimeAxis
