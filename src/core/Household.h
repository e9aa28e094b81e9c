#pragma once

#include <QString>

// The household's own values that no rule fixes, kept in one place: defaults
// the user may change where a setting holds them. They are an example
// household's: plausible, not researched.
namespace Household {

struct PlantRating
{
    double kWp;             // DC rating
    double inverterLimitKW; // AC limit of the inverter
};

// The confirmed ratings of the two plants.
inline constexpr PlantRating house{9.2, 8.0};
inline constexpr PlantRating studio{1.8, 1.5};

// Only fills the hub's address field; nothing is contacted until the user acts.
inline const QString dirigeraHubAddress = QStringLiteral("192.168.1.40");

// The Distributed Compliance Ledger's REST service: the default of the
// setting "matter.ledger".
inline const QString matterLedger = QStringLiteral("https://on.dcl.csa-iot.org");

} // namespace Household
