/*
 * Finds a format by comparing its displayed text and derives the file suffix from that same text,
 * so both follow rawValue().
 */
#include "ChartExportFormat.h"

const std::array<ChartExportFormat, 2>& ChartExportFormat::allCases()
{
    static const std::array<ChartExportFormat, 2> cases{png, pdf};
    return cases;
}

std::optional<ChartExportFormat> ChartExportFormat::fromRawValue(QStringView raw)
{
    for (ChartExportFormat format : allCases()) {
        // The comparison is case-sensitive: "PDF" gives pdf, while "pdf" or an empty string falls
        // through to nullopt.
        if (raw == format.rawValue())
            return format;
    }
    return std::nullopt;
}

QString ChartExportFormat::rawValue() const
{
    return m_value == pdf ? QStringLiteral("PDF") : QStringLiteral("PNG");
}

QString ChartExportFormat::suffix() const
{
    return rawValue().toLower();
}

QString ChartExportFormat::mimeType() const
{
    return m_value == pdf ? QStringLiteral("application/pdf") : QStringLiteral("image/png");
}
