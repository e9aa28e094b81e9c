#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <concepts>

// The line format of every device history, written down once for all sources:
// - A day's history is UTF-8 text made of lines, each ending in one line feed
//   (0x0A); it is empty or ends in a line feed. Empty lines carry nothing.
// - Each line is one batch: compact JSON whose top level is an array of the
//   records appended at one moment, in their order; the array may be empty.
//   The records are the writing source's own; this format never looks inside.
// - A line is stored exactly as its writer wrote it. Whether two lines are the
//   same batch is decided on canonical(): the value parsed and written again
//   compactly, object keys sorted, "/" not escaped.
// - Instants inside records take the form the writing source names; where it
//   names none, a JSON number of seconds since 2001-01-01T00:00:00Z
//   (encodeInstant/requireInstant with Epoch::Reference2001).
namespace HistoryLines {

// Checks a day's bytes and splits them into its non-empty lines, each without
// its line feed. Throws MeterError for an unfinished last line or a line that
// is not an array, and the JSON reader's JsonError for a line that is no JSON.
QList<QByteArray> batches(const QByteArray& data);

// A checked line with the array it holds.
struct Batch
{
    QByteArray line;
    QJsonArray records;
};
// batches() with each line's value, for callers that need both.
QList<Batch> parsedBatches(const QByteArray& data);

// The form two lines are compared in.
QByteArray canonical(const QJsonArray& records);

// One batch as a line: the records as a compact JSON array and a line feed.
QByteArray line(const QJsonArray& records);

template <typename T>
concept Record = requires(const T& record, const QJsonObject& object)
{
    {
        record.toJson()
        } -> std::convertible_to<QJsonValue>;
    {
        T::fromJson(object)
        } -> std::convertible_to<T>;
};

template <typename T>
concept EncodableRecord = requires(const T& record)
{
    {
        record.toJson()
        } -> std::convertible_to<QJsonValue>;
};

template <EncodableRecord T> QByteArray line(const QList<T>& records)
{
    QJsonArray array;
    for (const T& record : records)
        array.append(record.toJson());
    return line(array);
}

// Every element must be an object; DataError otherwise.
QJsonObject recordObject(const QJsonValue& element);

// All records of all lines, in line order and array order. The first record
// that does not decode fails the whole day.
template <Record T> QList<T> decode(const QByteArray& data)
{
    QList<T> records;
    for (const Batch& batch : parsedBatches(data)) {
        for (const QJsonValue& element : batch.records)
            records.append(T::fromJson(recordObject(element)));
    }
    return records;
}

// Appends one line to a plain day file under an exclusive file lock, after
// checking that the file ends in a line feed; the line is flushed to storage
// before the lock is released. Only for plain files: the application's own
// histories go through the history database.
void appendLine(const QByteArray& line, const QString& file);

template <EncodableRecord T> void append(const QList<T>& records, const QString& file)
{
    if (records.isEmpty())
        return;
    appendLine(line(records), file);
}

enum class Epoch
{
    Reference2001,
    Unix1970,
};

// An instant as a JSON number of seconds (with fraction) since the epoch.
QJsonValue encodeInstant(const QDateTime& instant, Epoch epoch = Epoch::Reference2001);
// Reads such a number; a missing key, another type or an instant beyond the
// clock's range throws DataError naming the key.
QDateTime requireInstant(const QJsonObject& object, const QString& key, Epoch epoch = Epoch::Reference2001);

} // namespace HistoryLines
