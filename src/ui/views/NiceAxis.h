#pragma once

class QValueAxis;

// Marks on a value axis that a person reads: round steps of 1, 2, 2.5 or 5
// times a power of ten, where Qt would divide the range into equal parts
// (0 · 2,4 · 4,8 · 7,1 · 9,5).
namespace NiceAxis {

// The smallest round step that divides span into at most `intervals` parts;
// 1 for a span that is not positive.
double step(double span, int intervals = 4);

// The fraction digits the marks of a step need: 0 for 5, 1 for 2.5, 2 for 0.25.
int decimals(double step);

// The axis shows exactly low to high, with marks at the multiples of the
// round step that lie inside and labels with the digits that step needs.
void mark(QValueAxis* axis, double low, double high, int intervals = 4);

// The same over low to high widened to the nearest marks, in steps of at
// least smallestStep (1 for values shown whole, whatever their span).
void fit(QValueAxis* axis, double low, double high, double smallestStep = 0, int intervals = 4);

} // namespace NiceAxis
