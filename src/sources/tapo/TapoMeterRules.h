#pragma once

#include "TapoAccount.h"
#include "TapoMeter.h"
#include "core/Json.h"
#include "platform/CancelToken.h"
#include "platform/NetworkAddress.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// The rules that turn one Tapo plug's or switch's answers into a reading,
// the one device read, the acceptance of a discovery answer and the CSV of
// the meters. Only plugs and switches that declare energy monitoring are
// ever read; nothing is ever switched. Free of state.
namespace TapoMeterRules {

// The device families read, compared in upper case.
inline const QStringList families{QStringLiteral("SMART.TAPOPLUG"), QStringLiteral("SMART.TAPOSWITCH")};

// The address rule of every local device.
using NetworkAddress::isLocalIPv4;

bool allowedFamily(const QString& family);

// The sender of a discovery answer whose body (after the 16-byte header)
// describes a KLAP plug or switch, when the sender is local; else none.
std::optional<QString> discoveryHost(const QByteArray& body, const QString& host);

// The integral "ver_code" of the first "energy_monitoring" element of the
// "component_list" of a "component_nego" result, when that list holds only
// objects.
std::optional<int> energyVersion(const QJsonObject& components);

// A JSON number, finite and not negative.
using Json::number;

// One reading from the results of "get_device_info", "component_nego",
// "get_energy_usage", "get_current_power" and "get_emeter_data". Checks the
// host, the family and the energy component, then the values, then the id;
// throws TapoError with the first failing check's sentence.
TapoMeter decode(const QString& host, const QJsonObject& info, const QJsonObject& components,
                 const QJsonObject& energy, const QJsonObject& power = {}, const QJsonObject& emeter = {},
                 const QDateTime& now = QDateTime::currentDateTimeUtc());

// Reads the device at host with 3 to 5 methods, one after another: the
// information, the components, the energy usage, the meter data for energy
// versions other than 1, and the current power only when no power was found
// yet. Failures of the energy methods are dropped; the first two methods'
// failures end the read unchanged.
QCoro::Task<TapoMeter> read(QString host, TapoAccount account, CancelToken cancel = {});

// The export: a header line, one row per meter in list order, separated by
// ";", texts quoted, numbers with three decimals and a comma, times in UTC.
QString csv(const QList<TapoMeter>& meters);

} // namespace TapoMeterRules
