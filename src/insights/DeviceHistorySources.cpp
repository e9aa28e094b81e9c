#include "DeviceHistorySources.h"

#include "core/DataError.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "sources/collector/CollectorRecord.h"
#include "sources/dirigera/DirigeraMeter.h"
#include "sources/tapo/TapoMeter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr double usualGap = 180;
// The cloud is read every five minutes.
constexpr double tuyaGap = 660;

bool isDayBatch(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".jsonl"));
}

// A day batch as history lines, any other file as one JSON array.
template <HistoryLines::Record T> QList<T> records(const QString& fileName, const QByteArray& bytes)
{
    if (isDayBatch(fileName))
        return HistoryLines::decode<T>(bytes);
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Datei enthält keine Liste."));
    QList<T> result;
    for (const QJsonValue& element : document.array())
        result.append(T::fromJson(HistoryLines::recordObject(element)));
    return result;
}

void readTapo(const QString& fileName, const QByteArray& bytes, HistoryFileResult& result)
{
    for (const TapoMeter& meter : records<TapoMeter>(fileName, bytes)) {
        const QString device = QStringLiteral("Tapo:") + meter.id;
        result.name(device, meter.name);
        if (meter.watts && meter.status == TapoMeter::currentStatus)
            result.sample(device, meter.received, *meter.watts, usualGap);
    }
}

void readDirigera(const QString& fileName, const QByteArray& bytes, HistoryFileResult& result)
{
    for (const DirigeraMeter& meter : records<DirigeraMeter>(fileName, bytes)) {
        const QString device = QStringLiteral("Dirigera:") + meter.id;
        result.name(device, meter.name);
        if (meter.reachable && meter.watts)
            result.sample(device, meter.received, *meter.watts, usualGap);
    }
}

void readCollector(const QString&, const QByteArray& bytes, HistoryFileResult& result)
{
    for (const CollectorRecord& record : HistoryLines::decode<CollectorRecord>(bytes)) {
        // Shelly meters and feeds are analysed elsewhere or not at all.
        if (record.source == QLatin1String("Shelly") || record.source == QLatin1String("Feed"))
            continue;
        const QString device = record.measurementID();
        result.name(device, record.name);
        if (record.watts && *record.watts >= 0)
            result.sample(device, record.received, *record.watts,
                          record.source == QLatin1String("Tuya") ? tuyaGap : usualGap);
    }
}

} // namespace

void HistoryFileResult::name(const QString& device, const QString& name)
{
    m_names.insert(interned(device), name);
}

void HistoryFileResult::sample(const QString& device, const QDateTime& date, double watts, double maxGap)
{
    m_samples.append(DeviceSample{interned(device), date, watts, maxGap});
}

QString HistoryFileResult::interned(const QString& device)
{
    const auto found = m_devices.constFind(device);
    if (found != m_devices.cend())
        return *found;
    m_devices.insert(device);
    return device;
}

namespace DeviceHistorySources {

const QList<DeviceHistoryFolder>& folders()
{
    // Tuya belongs after Tapo and Matter after it, before Dirigera.
    static const QList<DeviceHistoryFolder> list{
        {QStringLiteral("Tapo"), readTapo},
        {QStringLiteral("Dirigera"), readDirigera},
        {QStringLiteral("Collector"), readCollector},
    };
    return list;
}

} // namespace DeviceHistorySources
