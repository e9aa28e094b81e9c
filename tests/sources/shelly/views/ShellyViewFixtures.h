#pragma once

#include "sources/shelly/ShellySample.h"

#include <QDateTime>

// Readings as the two device generations deliver them.
namespace ShellyViewFixtures {

inline const QString proID = QStringLiteral("shellypro3em-c8f09e8a1b2c");
inline const QString gen1ID = QStringLiteral("shellyem3-c45bbe6a1b2c");

// Pro 3EM (Gen2+): a total over three phases, negative while exporting.
inline ShellySample pro(const QDateTime& received, std::optional<double> watts = -1234.5)
{
    ShellySample sample;
    sample.device = proID;
    sample.channel = QStringLiteral("em:0");
    sample.received = received;
    sample.watts = watts;
    sample.forwardKWh = 12345.678;
    sample.returnedKWh = 0.12345;
    sample.phases = {{QStringLiteral("A"), -1500.25, 230.1, 6.52},
                     {QStringLiteral("B"), 200, 229.875, 0.871},
                     {QStringLiteral("C"), 65.75, std::nullopt, 0.3}};
    return sample;
}

// 3EM (Gen1): one emeter per phase, its own voltage and current.
inline ShellySample gen1(const QDateTime& received)
{
    ShellySample sample;
    sample.device = gen1ID;
    sample.channel = QStringLiteral("emeters:1");
    sample.received = received;
    sample.watts = 230;
    sample.forwardKWh = std::nullopt;
    sample.returnedKWh = 0;
    sample.phases = {{QStringLiteral("2"), 230, 231.4, 1.004}};
    return sample;
}

} // namespace ShellyViewFixtures
