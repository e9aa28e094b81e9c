#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// One supported file of a backup: its relative path, decoded size and the
// result of the check it passed.
struct BackupEntry
{
    QString name;
    qint64 bytes = 0;
    QString status;

    bool operator==(const BackupEntry&) const = default;
};

// What a one-file JSON backup holds, file by file, with the warnings about
// what was only partly checked or left out. Works on bytes alone.
struct BackupInspection
{
    QString created;
    QList<BackupEntry> entries;
    QStringList warnings;

    qint64 bytes() const;

    // Throws MeterError with the inspection's own sentences, or the unchanged
    // error of the JSON reader, the day-file reader, the meter check or the
    // feed parser.
    static BackupInspection inspect(const QByteArray& bytes);

    // The pieces shared with the restore validation.
    static QJsonObject readEnvelope(const QByteArray& bytes);
    // The "files" pairs sorted by their paths' code points.
    static QList<std::pair<QString, QString>> sortedFiles(const QJsonObject& envelope);
    // Standard Base64 with padding and nothing outside the alphabet; absent
    // when the text is not that.
    static std::optional<QByteArray> decodeBase64(const QString& text);
};
