#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// The finished bytes of one device export, as handed to the save dialog with
// the content type and suffix of the chosen format; the page writes `data`
// as the file's whole contents through the shared export writer.
struct DeviceExport
{
    enum class Format
    {
        json,
        csv,
        html,
    };

    QByteArray data;

    // The formats offered for reading and writing, in this order.
    static const std::array<Format, 3>& formats();
    // "JSON" and "HTML", compared exactly; every other name is CSV.
    static Format format(const QString& name);
    // "application/json", "text/csv", "text/html".
    static QString mimeType(Format format);
    // "json", "csv", "html".
    static QString suffix(Format format);
};
