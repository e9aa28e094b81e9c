/*
 * Builds the ready-made COCITER contract and converts contracts to and from JSON. The template
 * takes the household's values, lays out a fixed table of dated price components, then fits that
 * table to the contract's start day before the parts enter the contract. Day keys are text of the
 * form 2026-08-01, so plain string comparison orders them by date. The two JSON directions must
 * name the same keys, because reading refuses a contract that lacks one, apart from houseKVA.
 */
#include "SupplyContract.h"

#include "core/Dates.h"
#include "core/Household.h"
#include "core/Json.h"
#include "platform/Settings.h"

#include <QJsonArray>

namespace {

// The statutory rates of the calendar year end with it.
const QString yearEnd = QStringLiteral("2027-01-01");
// The first day of the card month: the August excise rate applies from then.
const QString cardStart = QStringLiteral("2026-08-01");

// Trims the slashes at the end of the website because each path starts with its own, so a prefix
// ending in "/" or "//" gives the same link as one without.
QString link(const QString& website, const QString& path)
{
    QString prefix = website;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    return prefix + path;
}

// Fills the fields that every row of the table sets. The id, vat, inclusive and cap keep the
// defaults of SupplyComponent, and the caller changes them afterwards where a row differs.
SupplyComponent component(const QString& code, const QString& name, SupplyCategory category, SupplyKind kind,
                          double value, const QString& from, const QString& until, const QString& source)
{
    SupplyComponent result;
    result.code = code;
    result.name = name;
    result.category = category;
    result.kind = kind;
    result.value = value;
    result.from = from;
    result.until = until;
    result.source = source;
    return result;
}

} // namespace

// The start day, kVA and card digest are fixed household values; the website alone can be replaced
// by a setting, which is looked up again on each call.
CociterTemplateValues CociterTemplateValues::household()
{
    const auto settings = Settings::open();
    const QString website =
        settings->value(QStringLiteral("supply.supplierWebsite"), Household::supplierWebsite).toString();
    return {Household::supplyContractStart, Household::billedHouseKVA, website, Household::augustCardDigest};
}

SupplyContract SupplyContract::cociter()
{
    return cociter(CociterTemplateValues::household());
}

SupplyContract SupplyContract::cociter(const CociterTemplateValues& values)
{
    const QString start = Dates::key(values.start);
    // The end is exclusive: a start of 2026-10-01 gives 2027-10-01, so the last day covered is
    // 2027-09-30. A start on 29 February ends on 28 February, as QDate falls back to the last
    // valid day.
    const QString end = Dates::key(values.start.addYears(1));
    const QString august =
        link(values.website, QStringLiteral("/wp-content/uploads/RCVar_YMR_Coop-2608-de.pdf")) +
        QStringLiteral(" · geprüft 26.10.2026 · SHA256 ") + values.augustDigest;
    const QString june =
        link(values.website, QStringLiteral("/wp-content/uploads/RCVar_YMR_Coop-2606-fr.pdf"));

    SupplyContract contract;
    contract.supplier = QStringLiteral("COCITER");
    contract.product = QStringLiteral("RCVar YMR Coop");
    contract.cardMonth = QStringLiteral("2026-08");
    contract.from = start;
    contract.until = end;
    contract.meter = QStringLiteral("Eintarif");
    contract.network = QStringLiteral("ORES");
    contract.houseKVA = values.houseKVA;
    contract.compensation = true;
    contract.cooperative = true;
    contract.active = false;
    contract.note = QStringLiteral("Verlängerung ") + values.start.toString(QStringLiteral("dd.MM.yyyy")) +
                    QStringLiteral(". Nur Haus ist kVA-pflichtig; Atelier kostenlos. Öffentliche Augustkarte "
                                   "nennt EPEX BELIX, Vertragsangabe/Website Nord Pool: Quelle bei Lieferant "
                                   "klären. Ende exklusiv. Netz-/Steuersätze 2027 noch offen.");

    using C = SupplyCategory;
    using K = SupplyKind;
    // Parts set by the supplier's card run to the contract's end, while network and statutory
    // rates stop at yearEnd. With a start of 2026-10-01 the latter cover three months, and the
    // rates for 2027 have to be added later, as the note says.
    SupplyComponent energy = component(QStringLiteral("energy"), QStringLiteral("Energielieferung"),
                                       C::energy, K::indexed, 5.0, start, end, august);
    energy.inclusive = false;
    energy.cap = 26.5;
    SupplyComponent renewable = component(QStringLiteral("renewable"), QStringLiteral("Erneuerbare Energien"),
                                          C::energy, K::quota, 70.0, start, end, august);
    renewable.inclusive = false;
    const SupplyComponent excise =
        component(QStringLiteral("excise"), QStringLiteral("Sonderakzise (bis 20.000 kWh)"), C::tax, K::kWh,
                  0.04876, cardStart, yearEnd, august);
    // The copy also takes over the id, so it needs a new one or two components of the contract
    // would share it. Its exclusive end is the start of the current rate: 2026-07-31 falls under
    // the old rate and 2026-08-01 under the new one, with no gap or overlap.
    SupplyComponent previousExcise = excise;
    previousExcise.id = QUuid::createUuid();
    previousExcise.from = start;
    previousExcise.until = cardStart;
    previousExcise.value = 0.0503288;
    previousExcise.source = june;
    SupplyComponent connection = component(QStringLiteral("connection"), QStringLiteral("Anschlussbeitrag"),
                                           C::tax, K::kWh, 0.00075, start, yearEnd, august);
    connection.vat = 0;

    // The contract keeps the order of this table. For a start after cardStart the previous excise
    // row has its from later than its until here; the loop below drops it.
    const QList<SupplyComponent> table{
        energy,
        renewable,
        component(QStringLiteral("transport"), QStringLiteral("Transport"), C::network, K::kWh, 0.0274252,
                  start, yearEnd, august),
        component(QStringLiteral("distribution"), QStringLiteral("ORES Verteilung"), C::network, K::kWh,
                  0.1198, start, yearEnd, august),
        component(QStringLiteral("energyTax"), QStringLiteral("Energiebeitrag"), C::tax, K::kWh, 0.00204167,
                  start, yearEnd, august),
        excise,
        previousExcise,
        connection,
        component(QStringLiteral("subscription"), QStringLiteral("Abonnement"), C::fixed, K::annual, 53.0,
                  start, end, august),
        component(QStringLiteral("networkFixed"), QStringLiteral("ORES fester Anteil"), C::fixed, K::annual,
                  14.1, start, yearEnd, august),
        component(QStringLiteral("pvFee"), QStringLiteral("PV-Pauschale Haus"), C::fixed, K::capacity, 37.1,
                  start, end, august),
        component(QStringLiteral("prosumer"), QStringLiteral("Prosumer Haus"), C::fixed, K::capacity, 85.84,
                  start, yearEnd, august),
    };

    // The table's sections are fixed dates; for a later start a section that
    // would end by then is left out and the others begin no earlier than the
    // start, so the template still passes the configuration check.
    for (SupplyComponent part : table) {
        // An end equal to the start counts as over, since ends are exclusive. With a start of
        // 2026-10-01 the previous excise, ending 2026-08-01, is dropped. From a start of
        // 2027-01-01 on, every yearEnd row goes too, leaving energy, renewable, subscription and
        // pvFee.
        if (part.until <= start)
            continue;
        // The current excise, dated from 2026-08-01, begins on 2026-10-01 for a contract starting
        // that day. For a start of 2026-07-01 it keeps its own date.
        if (part.from < start)
            part.from = start;
        contract.components.append(part);
    }
    return contract;
}

QJsonObject SupplyContract::toJson() const
{
    QJsonArray parts;
    for (const SupplyComponent& part : components)
        parts.append(part.toJson());
    QJsonObject object{{QStringLiteral("id"), Json::uuidText(id)},
                       {QStringLiteral("supplier"), supplier},
                       {QStringLiteral("product"), product},
                       {QStringLiteral("cardMonth"), cardMonth},
                       {QStringLiteral("from"), from},
                       {QStringLiteral("until"), until},
                       {QStringLiteral("meter"), meter},
                       {QStringLiteral("network"), network},
                       {QStringLiteral("note"), note},
                       {QStringLiteral("compensation"), compensation},
                       {QStringLiteral("cooperative"), cooperative},
                       {QStringLiteral("active"), active},
                       {QStringLiteral("components"), parts}};
    // An unset power is left out rather than written as null or 0, so that it is read back as
    // unset.
    if (houseKVA)
        object.insert(QStringLiteral("houseKVA"), *houseKVA);
    return object;
}

// Reads field by field and gives up at the first one that throws, so no half-filled contract gets
// out. Rules between fields, such as the order of the dates, are not checked here.
SupplyContract SupplyContract::fromJson(const QJsonObject& object)
{
    SupplyContract contract;
    // Replaces the random id that the default constructor just made, so a contract keeps its
    // identity across saving and loading.
    contract.id = Json::requireUuid(object, QStringLiteral("id"));
    contract.supplier = Json::requireString(object, QStringLiteral("supplier"));
    contract.product = Json::requireString(object, QStringLiteral("product"));
    contract.cardMonth = Json::requireString(object, QStringLiteral("cardMonth"));
    contract.from = Json::requireString(object, QStringLiteral("from"));
    contract.until = Json::requireString(object, QStringLiteral("until"));
    contract.meter = Json::requireString(object, QStringLiteral("meter"));
    contract.network = Json::requireString(object, QStringLiteral("network"));
    contract.note = Json::requireString(object, QStringLiteral("note"));
    contract.houseKVA = Json::optionalDouble(object, QStringLiteral("houseKVA"));
    contract.compensation = Json::requireBool(object, QStringLiteral("compensation"));
    contract.cooperative = Json::requireBool(object, QStringLiteral("cooperative"));
    contract.active = Json::requireBool(object, QStringLiteral("active"));
    for (const QJsonObject& part : Json::requireObjectArray(object, QStringLiteral("components")))
        contract.components.append(SupplyComponent::fromJson(part));
    return contract;
}
