// Inspection and restore validation of a generated backup of about 100 MB
// with many day files, against a bare JSON parse of the same bytes.
#include "recovery/BackupInspection.h"
#include "recovery/Recovery.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

QByteArray meterFile()
{
    QByteArray readings;
    for (int month = 1; month <= 12; ++month) {
        if (month > 1)
            readings += ',';
        readings += QByteArrayLiteral("{\"day\":\"2025-") + QByteArray::number(month).rightJustified(2, '0') +
                    QByteArrayLiteral("-01\",\"newMeter\":false,\"note\":\"\",\"value\":") +
                    QByteArray::number(1000 + month * 250) + '}';
    }
    return QByteArrayLiteral("{\"readings\":[") + readings + QByteArrayLiteral("],\"version\":1}");
}

// One day of Tapo batches, a line a minute.
QByteArray day(int index)
{
    QByteArray bytes;
    for (int minute = 0; minute < 1440; ++minute)
        bytes += QByteArrayLiteral("[{\"id\":\"plug-") + QByteArray::number(index % 7) +
                 QByteArrayLiteral("\",\"watts\":") + QByteArray::number(minute % 300) +
                 QByteArrayLiteral(".5,\"received\":") + QByteArray::number(7.9e8 + minute * 60.0, 'f', 1) +
                 QByteArrayLiteral("}]\n");
    return bytes;
}

QByteArray envelope(qint64 targetBytes)
{
    QByteArray out =
        QByteArrayLiteral("{\"created\":\"2026-03-01T10:00:00Z\",\"encoding\":\"base64\",\"files\":{");
    auto add = [&out](const QByteArray& path, const QByteArray& content) {
        if (!out.endsWith('{'))
            out += ',';
        out += '"' + path + QByteArrayLiteral("\":\"") + content.toBase64() + '"';
    };
    add("meter-readings.json", meterFile());
    add("billing-periods.json", meterFile());
    const QDate first(2020, 1, 1);
    for (int i = 0; out.size() < targetBytes; ++i)
        add("Tapo/history-" + first.addDays(i).toString(Qt::ISODate).toLatin1() + ".jsonl", day(i));
    out += QByteArrayLiteral("},\"format\":\"Enlumo-backup-v1\"}");
    return out;
}

template <typename F> double seconds(F&& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main()
{
    const QByteArray bytes = envelope(100'000'000);
    std::printf("envelope: %.1f MB\n", bytes.size() / 1e6);
    const double parse = seconds([&] {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isObject())
            std::abort();
    });
    qsizetype entries = 0;
    const double inspect = seconds([&] { entries = BackupInspection::inspect(bytes).entries.size(); });
    qsizetype files = 0;
    const double validate = seconds([&] { files = Recovery::validatedFiles(bytes).size(); });
    std::printf("files: %lld inspected, %lld validated\n", static_cast<long long>(entries),
                static_cast<long long>(files));
    std::printf("bare parse %.3f s; inspection %.3f s (%.1fx); validation %.3f s (%.1fx)\n", parse, inspect,
                inspect / parse, validate, validate / parse);
    return 0;
}
