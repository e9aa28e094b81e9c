/*
 * Turns numbers into text and German input back into numbers. Output is built with std::to_chars,
 * so the process locale can't change it. fixedC does the rounding for the fixed-digit forms:
 * german and fixed rework its text into German notation, euro builds on german and byteCount on
 * fixed. plain goes its own way and keeps the point.
 */
#include "NumberText.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace NumberText {

std::optional<double> fromGerman(const QString& text)
{
    static const QLocale german(QLocale::German, QLocale::Germany);
    bool ok = false;
    const double value = german.toDouble(text.trimmed(), &ok);
    // Text such as "inf" can parse successfully, so the value must be finite as well. "1.234,5"
    // gives 1234.5.
    if (ok && std::isfinite(value))
        return value;
    return std::nullopt;
}

QString plain(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    char buffer[64];
    const double magnitude = std::fabs(value);
    // Zero is below 1e-4 too, but is exempted so that it comes out as "0.0". 0.0001 stays fixed,
    // 0.00001 becomes "1e-05".
    const bool exponent = magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-4);
    const auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    std::string text(buffer, error == std::errc() ? end : buffer);

    if (exponent) {
        // to_chars writes "1e+16"; keep at least two exponent digits ("1e-05").
        const auto e = text.find('e');
        std::string digits = text.substr(e + 2);
        if (digits.size() < 2)
            digits.insert(0, 2 - digits.size(), '0');
        text = text.substr(0, e + 2) + digits;
    } else if (text.find('.') == std::string::npos) {
        // A whole value still reads as a floating-point number: 3 becomes "3.0".
        text += ".0";
    }
    return QString::fromStdString(text);
}

QString fixed(double value, int fractionDigits)
{
    QString text = fixedC(value, fractionDigits);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

QString german(double value, int fractionDigits)
{
    // to_chars rounds the exact binary value, so exact halves go to even.
    const QString text = fixedC(value, fractionDigits);
    if (!std::isfinite(value))
        return text;
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QStringView unsigned_ = QStringView(text).mid(negative ? 1 : 0);
    const qsizetype point = unsigned_.indexOf(QLatin1Char('.'));
    const QStringView whole = point < 0 ? unsigned_ : unsigned_.left(point);
    QString result;
    result.reserve(text.size() + whole.size() / 3 + 1);
    if (negative)
        result.append(QLatin1Char('-'));
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A point goes where the digits left are a multiple of three: "1234567" gets one at i = 1
        // and i = 4, giving "1.234.567". The test for i > 0 keeps "123" from starting with one.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            result.append(QLatin1Char('.'));
        result.append(whole[i]);
    }
    if (point >= 0) {
        result.append(QLatin1Char(','));
        result.append(unsigned_.mid(point + 1));
    }
    return result;
}

QString euro(double amount)
{
    return german(amount, 2) + QStringLiteral("\u00A0€");
}

QString fixedC(double value, int fractionDigits)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Large enough for the 309 integer digits of the largest double.
    char buffer[400];
    // A negative value that rounds to zero keeps its sign: -0.001 with two digits gives "-0.00".
    // Text too long for the buffer yields an empty string.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits);
    return QString::fromLatin1(buffer, error == std::errc() ? end - buffer : 0);
}

QString byteCount(qint64 bytes)
{
    if (bytes == 1)
        return QStringLiteral("1 Byte");
    if (bytes < 1000 && bytes > -1000)
        return QString::number(bytes) + QStringLiteral(" Bytes");
    struct Unit
    {
        double size;
        const char* name;
        int digits;
    };
    static constexpr Unit units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}};
    const double value = static_cast<double>(bytes);
    const Unit* unit = &units[0];
    // Sizes ascend, so the last match is the largest fitting unit. It is chosen before rounding:
    // 999999 bytes give "1000 KB", not "1 MB".
    for (const Unit& candidate : units) {
        if (std::abs(value) >= candidate.size)
            unit = &candidate;
    }
    QString number = fixed(value / unit->size, unit->digits);
    // "1,50" reads as "1,5"; a whole number keeps no comma.
    if (number.contains(QLatin1Char(','))) {
        // Only digits after a comma may go, otherwise "100" would shrink to "1". 2000000 bytes
        // pass through "2,0" and "2," to "2 MB".
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char(',')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QString::fromLatin1(unit->name);
}

} // namespace NumberText
