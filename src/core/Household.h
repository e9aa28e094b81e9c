#pragma once

#include <QDate>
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

// The home site, which the start planning's preset fills in.
inline constexpr double homeLatitude = 50.88;
inline constexpr double homeLongitude = 4.70;

// Only fills the hub's address field; nothing is contacted until the user acts.
inline const QString dirigeraHubAddress = QStringLiteral("192.168.1.40");

// The renewal day of the supply contract; the contract runs one year from it.
inline const QDate supplyContractStart{2026, 7, 1};
// The house plant's inverter power as the supplier bills it (only the house
// plant is billed by kVA).
inline constexpr double billedHouseKVA = 8.0;
// Where the supplier publishes its tariff cards; source links start with it.
// The settings key "supply.supplierWebsite" overrides it.
inline const QString supplierWebsite = QStringLiteral("https://lieferant.home.arpa/");
// The SHA-256 digest of the reviewed August tariff card; only stored and shown.
inline const QString augustCardDigest =
    QStringLiteral("3b7e1f0c9a4d62e85f17c0b3a9d4e6f2813c5a7b9e0d2f4a6c8b1e3d5f7a9c0e");
// The public host of the load-profile spreadsheets named in the weights' source.
inline const QString synergridHost = QStringLiteral("https://www.synergrid.be");
// The plants' commissioning days, the first valued day of each; the PV
// investments seed them and ask the user to check them.
inline const QString houseCommissioned = QStringLiteral("2020-08-01");
inline const QString studioCommissioned = QStringLiteral("2023-05-01");
// The confirmed start of the household's COCITER contract, the first day of
// the annual contract model.
inline const QDate cociterContractStart{2020, 8, 1};
// The id of the October template that an earlier version shipped.
inline const QString oldOctoberTemplateId = QStringLiteral("6F1C2B9E-3D4A-4E8B-9C71-2A5D8E0F4B13");
// The Distributed Compliance Ledger's REST service: the default of the
// setting "matter.ledger".
inline const QString matterLedger = QStringLiteral("https://on.dcl.csa-iot.org");

} // namespace Household
