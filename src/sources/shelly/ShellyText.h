#pragma once

#include <QString>

// Small text rules the Shelly records and the login share.
namespace ShellyText {

// Ordering by Unicode code point, as the device's keys and codes are sorted.
bool codePointLess(const QString& left, const QString& right);

} // namespace ShellyText
