/*
 * Turns the bytes of one recording file into device names and power readings, with a reader per
 * device folder. A caller picks a folder from the list at the end and calls its `read`; the reader
 * walks the records, gives each device an id that carries its source, and hands names and accepted
 * readings to the HistoryFileResult. A name is noted even where the reading is dropped, so a
 * device without usable power still shows up. The readers add samples in file order; finish() has
 * to come after the last sample(), or msecs() does not match samples().
 */
#include "DeviceHistorySources.h"

#include "InsightMath.h"
#include "core/DataError.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "sources/collector/CollectorRecord.h"
#include "sources/dirigera/DirigeraMeter.h"
#include "sources/matter/MatterEndpoint.h"
#include "sources/matter/MatterFiles.h"
#include "sources/tapo/TapoMeter.h"
#include "sources/tuya/TuyaMeter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// In seconds, like the gap below: readings 180 s apart may be joined, readings 181 s apart may
// not. The cloud's 660 is two five-minute reads plus a minute (2 * 300 + 60), so one missed read
// does not tear a hole.
constexpr double usualGap = 180;
// The cloud is read every five minutes.
constexpr double tuyaGap = 660;

// Goes by the name alone and minds case: "x.JSONL" would be read as a JSON array.
bool isDayBatch(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".jsonl"));
}

// Each record of a day batch (history lines) or of any other file (one JSON
// array), in file order, without gathering them first. A record that does
// not decode fails the file; the caller drops what it collected.
template <HistoryLines::Record T, typename Step> void forEachLineRecord(const QByteArray& bytes, Step&& step)
{
    for (const HistoryLines::Batch& batch : HistoryLines::parsedBatches(bytes))
        for (const QJsonValue& element : batch.records)
            step(T::fromJson(HistoryLines::recordObject(element)));
}

template <HistoryLines::Record T, typename Step>
void forEachRecord(const QString& fileName, const QByteArray& bytes, Step&& step)
{
    if (isDayBatch(fileName)) {
        forEachLineRecord<T>(bytes, step);
        return;
    }
    const QJsonDocument document = Json::parse(bytes);
    // array() of a document that holds an object is just empty, so without this check such a file
    // would pass as one without records.
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Datei enthält keine Liste."));
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array)
        step(T::fromJson(HistoryLines::recordObject(element)));
}

void readTapo(const QString& fileName, const QByteArray& bytes, HistoryFileResult& result)
{
    DeviceIds ids(QStringLiteral("Tapo:"));
    forEachRecord<TapoMeter>(fileName, bytes, [&](const TapoMeter& meter) {
        // The reference points into the hash of `ids` and may dangle after the next insertion, so
        // it is used for this record only.
        const QString& device = ids.of(meter.id);
        result.name(device, meter.name);
        if (meter.watts && meter.status == TapoMeter::currentStatus)
            result.sample(device, meter.received, *meter.watts, usualGap);
    });
}

void readTuya(const QString& fileName, const QByteArray& bytes, HistoryFileResult& result)
{
    DeviceIds ids(QStringLiteral("Tuya:"));
    forEachRecord<TuyaMeter>(fileName, bytes, [&](const TuyaMeter& meter) {
        const QString& device = ids.of(meter.id);
        result.name(device, meter.name);
        if (meter.watts && meter.online && meter.status == TuyaMeter::cloudStatus)
            result.sample(device, meter.received, *meter.watts, tuyaGap);
    });
}

// Matter's files keep 64-bit node ids exact, so they are read with their own
// decoder, never through QJsonValue. Its devices file names no measurements.
void readMatter(const QString& fileName, const QByteArray& bytes, HistoryFileResult& result)
{
    if (fileName == QLatin1String("devices.json"))
        return;
    // Gathered before anything is handed on: a line that fails to decode throws while `result` is
    // still untouched.
    QList<MatterEndpoint> endpoints;
    if (isDayBatch(fileName)) {
        for (const QByteArray& line : HistoryLines::batches(bytes))
            endpoints.append(MatterFiles::decodeEndpoints(line));
    } else {
        endpoints = MatterFiles::decodeEndpoints(bytes);
    }
    DeviceIds ids(QStringLiteral("Matter:"));
    for (const MatterEndpoint& endpoint : std::as_const(endpoints)) {
        const QString id = endpoint.id();
        const QString& device = ids.of(id);
        result.name(device, QStringLiteral("Matter ") + id);
        // The reading has its own instant, which is the one the sample takes.
        if (endpoint.watts)
            result.sample(device, endpoint.watts->received, endpoint.watts->value, usualGap);
    }
}

void readDirigera(const QString& fileName, const QByteArray& bytes, HistoryFileResult& result)
{
    DeviceIds ids(QStringLiteral("Dirigera:"));
    forEachRecord<DirigeraMeter>(fileName, bytes, [&](const DirigeraMeter& meter) {
        const QString& device = ids.of(meter.id);
        result.name(device, meter.name);
        if (meter.reachable && meter.watts)
            result.sample(device, meter.received, *meter.watts, usualGap);
    });
}

void readCollector(const QString&, const QByteArray& bytes, HistoryFileResult& result)
{
    // Keyed by source and device together, since two sources may use the same raw id;
    // measurementID() then runs once per pair.
    QHash<std::pair<QString, QString>, QString> ids;
    // Every file of the collector's folder is history lines.
    forEachLineRecord<CollectorRecord>(bytes, [&](const CollectorRecord& record) {
        // Shelly meters and feeds are analysed elsewhere or not at all.
        if (record.source == QLatin1String("Shelly") || record.source == QLatin1String("Feed"))
            return;
        auto known = ids.find({record.source, record.device});
        if (known == ids.end())
            known = ids.insert({record.source, record.device}, record.measurementID());
        const QString& device = *known;
        result.name(device, record.name);
        // Zero counts as a reading, a negative value does not.
        if (record.watts && *record.watts >= 0)
            result.sample(device, record.received, *record.watts,
                          record.source == QLatin1String("Tuya") ? tuyaGap : usualGap);
    });
}

} // namespace

void HistoryFileResult::name(const QString& device, const QString& name)
{
    // A later record replaces the name, so the last one in file order stays.
    m_names.insert(device, name);
}

void HistoryFileResult::sample(const QString& device, const QDateTime& date, double watts, double maxGap)
{
    m_samples.append(DeviceSample{device, date, watts, maxGap});
}

void HistoryFileResult::finish()
{
    // Normalising comes first because it may drop or reorder samples; msecs[i] has to belong to
    // samples[i].
    m_samples = InsightMath::samples(m_samples);
    m_msecs.clear();
    m_msecs.reserve(std::size_t(m_samples.size()));
    for (const DeviceSample& sample : std::as_const(m_samples))
        m_msecs.push_back(sample.date.toMSecsSinceEpoch());
}

const QString& DeviceIds::of(const QString& raw)
{
    auto found = m_ids.find(raw);
    if (found == m_ids.end())
        found = m_ids.insert(raw, m_prefix + raw);
    return *found;
}

namespace DeviceHistorySources {

const QList<DeviceHistoryFolder>& folders()
{
    // Built on the first call and kept until the program ends, so pointers to its entries stay
    // valid.
    static const QList<DeviceHistoryFolder> list{
        {QStringLiteral("Tapo"), readTapo},           {QStringLiteral("Tuya"), readTuya},
        {QStringLiteral("Matter"), readMatter},       {QStringLiteral("Dirigera"), readDirigera},
        {QStringLiteral("Collector"), readCollector},
    };
    return list;
}

} // namespace DeviceHistorySources
