#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

// One surplus switching rule: a device may be switched on while the PV
// surplus stays high enough, and is switched off again below a lower mark or
// after its longest run.
struct SurplusRule
{
    // A new rule: a fresh id, "Neue Regel", switched off, 1500/200 W, 120 s, 60 min.
    SurplusRule();

    QUuid id;
    QString name;
    QString device;
    bool enabled = false;
    double onWatts = 1500;
    double offWatts = 200;
    double stableSeconds = 120;
    double maxMinutes = 60;

    // The limits every stored rule keeps; name, device and switch are free.
    bool valid() const;

    QJsonObject toJson() const;
    // Every key required; throws DataError.
    static SurplusRule fromJson(const QJsonObject& object);

    bool operator==(const SurplusRule&) const = default;
};
