#pragma once

#include <QString>
#include <QStringView>

// Small text rules the Shelly records and the login share.
namespace ShellyText {

// User-perceived characters (grapheme clusters), counted at most up to
// limit + 1, so a long text costs no more than the limit.
qsizetype graphemes(QStringView text, qsizetype limit);

// Ordering by Unicode code point, as the device's keys and codes are sorted.
bool codePointLess(const QString& left, const QString& right);

} // namespace ShellyText
