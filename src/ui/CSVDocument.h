#pragma once

#include <QByteArray>
#include <QString>

// The file every CSV export hands to the save dialog: the caller's finished
// text, written as UTF-8 behind a byte-order mark so spreadsheet programs
// pick the right encoding.
struct CSVDocument
{
    static constexpr const char* mimeType = "text/csv";
    static constexpr const char* fileSuffix = "csv";

    QString text; // the contents without byte-order mark

    // Never fails: bytes that are not UTF-8 give an empty text. A leading
    // byte-order mark is dropped, so what bytes() wrote reads back unchanged.
    static CSVDocument fromBytes(const QByteArray& bytes);

    // EF BB BF followed by the text in UTF-8; nothing is escaped or added.
    QByteArray bytes() const;

    // Writes bytes() atomically; throws FileError and leaves an existing file
    // as it was when the write fails.
    void save(const QString& path) const;
};
