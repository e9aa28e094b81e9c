/*
 * Builds backup envelopes in memory: meterFile makes the content of a meter file, restorable adds
 * the required files to a set, and envelope encodes such a set and wraps it as compact JSON.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// Small backup envelopes for the inspection and restore tests.
namespace RecoveryFixture {

// Values start at 1000 and rise by 100 per entry, so the default holds 1000 and 1100. Days are
// written as given, neither sorted nor checked, which lets a test pass the same day twice.
inline QByteArray meterFile(const QStringList& days = {QStringLiteral("2026-01-01"),
                                                       QStringLiteral("2026-02-01")})
{
    QJsonArray readings;
    double value = 1000;
    for (const QString& day : days) {
        readings.append(QJsonObject{{QStringLiteral("day"), day},
                                    {QStringLiteral("value"), value},
                                    {QStringLiteral("note"), QString()},
                                    {QStringLiteral("newMeter"), false}});
        value += 100;
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("readings"), readings}, {QStringLiteral("version"), 1}})
        .toJson(QJsonDocument::Compact);
}

// The files as given, base64-encoded; extra keys of the envelope merged in.
inline QByteArray envelope(const QMap<QString, QByteArray>& files, const QJsonObject& extra = {})
{
    QJsonObject encoded;
    for (auto it = files.begin(); it != files.end(); ++it)
        encoded.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    QJsonObject object{{QStringLiteral("format"), QStringLiteral("Enlumo-backup-v1")},
                       {QStringLiteral("created"), QStringLiteral("2026-03-01T10:00:00Z")},
                       {QStringLiteral("encoding"), QStringLiteral("base64")},
                       {QStringLiteral("files"), encoded}};
    // Inserting replaces a key that is already there, so extra can also override format, created,
    // encoding or files.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The two files every restorable backup needs, plus the given ones.
inline QMap<QString, QByteArray> restorable(QMap<QString, QByteArray> files = {})
{
    // These inserts come last and replace entries of the same name: a caller's own
    // meter-readings.json passed in files would be lost.
    files.insert(QStringLiteral("meter-readings.json"), meterFile());
    files.insert(QStringLiteral("billing-periods.json"), meterFile());
    return files;
}

} // namespace RecoveryFixture
