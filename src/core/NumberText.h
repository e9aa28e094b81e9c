#pragma once

#include <QString>
#include <optional>

namespace NumberText {

// The plain text form of a double: the shortest decimal that reads back
// exactly, with at least one fractional digit (1500 -> "1500.0"), and an
// exponent only for very large or very small magnitudes (1e+16, 1e-05).
QString plain(double value);

// printf's "%.Nf" with a decimal comma as de_DE writes it: no grouping, a
// leading "-" for negative values ("-2,500"). The same whatever the C locale.
QString fixed(double value, int fractionDigits);

// A number as German pages show it: rounded to fractionDigits with exact
// halves to even (2.5 -> "2", 0.125 -> "0,12"; QLocale rounds them away from
// zero), "." grouping the thousands and a decimal comma ("-1.234,5"). The
// same whatever the machine's locale.
QString german(double value, int fractionDigits);

// An amount of money as German pages and reports show it: german() with two
// fraction digits, a no-break space and the euro sign ("1.234,50 €").
QString euro(double amount);

// A number typed into a German field ("1.234,5", " 2,5 "): QLocale's German
// reading of the trimmed text; none when it does not read or is not finite.
std::optional<double> fromGerman(const QString& text);

// printf's "%.Nf" in the C locale: a decimal point, no grouping.
QString fixedC(double value, int fractionDigits);

// A file size in decimal units as German file lists write it: "0 Bytes",
// "1 Byte", "999 Bytes", "12 KB", "1,2 MB", "3,45 GB", "1,5 TB".
QString byteCount(qint64 bytes);

} // namespace NumberText
