#pragma once

class QCategoryAxis;

// A time axis over milliseconds since 1970 whose labels are Brussels times,
// whatever the machine's zone (Qt's own date axis uses the machine's): five
// marks, with the day for spans over a day and seconds for spans under ten
// minutes, so no two labels read alike.
namespace TimeAxis {

QCategoryAxis* brussels(double lowMs, double highMs);

} // namespace TimeAxis
