#pragma once

#include <QString>
#include <array>
#include <optional>

// The two image formats a chart is exported in; the raw value is what the
// format picker shows.
class ChartExportFormat
{
public:
    enum Value
    {
        png,
        pdf
    };

    constexpr ChartExportFormat(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<ChartExportFormat, 2>& allCases();
    // Exactly "PNG" or "PDF".
    static std::optional<ChartExportFormat> fromRawValue(QStringView raw);

    QString rawValue() const;
    // "png", "pdf".
    QString suffix() const;
    // "image/png", "application/pdf".
    QString mimeType() const;

private:
    Value m_value;
};
