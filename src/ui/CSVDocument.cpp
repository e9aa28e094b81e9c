/*
 * Converts between CSV text in memory and its file bytes. The reader and the writer treat the
 * byte-order mark in opposite ways, so fromBytes(bytes()) returns the same text.
 */
#include "CSVDocument.h"

#include "platform/AtomicFile.h"

#include <QStringDecoder>

CSVDocument CSVDocument::fromBytes(const QByteArray& bytes)
{
    // Qt's UTF-8 decoder skips a leading byte-order mark by itself.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens first, because hasError() reports on the bytes already decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return {text};
}

QByteArray CSVDocument::bytes() const
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

void CSVDocument::save(const QString& path) const
{
    AtomicFile::write(path, bytes());
}
