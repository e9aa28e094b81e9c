#pragma once

#include "ShellyCredentials.h"
#include "ShellyDevice.h"
#include "ShellySample.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// One complete reading of one Shelly over its local HTTP API: identification
// ("/shelly"), then the status of its generation. Every call has its own
// HTTP session, so nothing (connection, cookie, nonce) outlives it.
namespace ShellyClient {

struct Reading
{
    ShellyDevice device;         // enabled, named after the device's own report
    QList<ShellySample> samples; // never empty
};

// Only private IPv4 hosts are contacted. Throws MeterError with the German
// sentence of the failure, or DeviceHttpError for a transport failure.
QCoro::Task<Reading> read(QString host, std::optional<ShellyCredentials> credentials);

} // namespace ShellyClient
