#pragma once

#include <QColor>
#include <QString>
#include <optional>

// Texts and colours shared by the billing page and its history table.
namespace BillingText {

// "1. März 2024"; a key that does not parse reads "Ungültiges Datum: " and the key.
QString date(const QString& dayKey);
// kWh with 0 to 3 fraction digits; a negative zero reads "0".
QString number(double value);

// The colour of a signed kWh figure: green where it favours the household.
// A buffer favours it from 0 up, a meter difference from 0 down; zero of
// either sign is green in both.
QColor signedColor(double value, bool positiveIsBuffer);

} // namespace BillingText
