/*
 * Maps the three export formats to their names, content types and file suffixes. CSV is the
 * fallback throughout: format() gives it for an unknown name, and both switches leave it to the
 * return at their end.
 */
#include "DeviceExport.h"

const std::array<DeviceExport::Format, 3>& DeviceExport::formats()
{
    static const std::array<Format, 3> all{Format::json, Format::csv, Format::html};
    return all;
}

DeviceExport::Format DeviceExport::format(const QString& name)
{
    if (name == QLatin1String("JSON"))
        return Format::json;
    if (name == QLatin1String("HTML"))
        return Format::html;
    return Format::csv;
}

QString DeviceExport::mimeType(Format format)
{
    // There is no default branch, so compilers can warn here when a new format is added without a
    // case.
    switch (format) {
    case Format::json:
        return QStringLiteral("application/json");
    case Format::html:
        return QStringLiteral("text/html");
    case Format::csv:
        break;
    }
    return QStringLiteral("text/csv");
}

QString DeviceExport::suffix(Format format)
{
    switch (format) {
    case Format::json:
        return QStringLiteral("json");
    case Format::html:
        return QStringLiteral("html");
    case Format::csv:
        break;
    }
    return QStringLiteral("csv");
}
