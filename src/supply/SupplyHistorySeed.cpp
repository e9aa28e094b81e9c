/*
 * Merges a shipped set of historical contracts and monthly weights into a configuration, at most
 * once per revision, and converts that set to and from JSON. The merge works on a copy and runs in
 * a fixed order: the old template is corrected first, because the later coverage step looks at the
 * dates and active flags which that correction leaves behind. Stored data wins throughout: rates,
 * weights and active contracts that exist are kept, and the seed only fills what is absent. Days
 * are compared as text, which works because keys like "2026-10-01" have a fixed width and run from
 * year to day.
 */
#include "SupplyHistorySeed.h"

#include "core/Dates.h"
#include "core/Household.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace {

// Both ranges are half open, so the until day no longer belongs to them: a range ending on
// 2026-10-01 and one starting that day do not overlap.
bool overlaps(const QString& fromA, const QString& untilA, const QString& fromB, const QString& untilB)
{
    return fromA < untilB && fromB < untilA;
}

// Cuts a component without rate around the seed's rates for its code and
// register: gap, rate and tail pieces, each with a new id.
QList<SupplyComponent> filled(const SupplyComponent& component, const SupplyContract& seed)
{
    // A component that has a value keeps it, together with its id; the seed never replaces an
    // entered rate.
    if (component.value)
        return {component};
    QList<SupplyComponent> matches;
    for (const SupplyComponent& match : seed.components) {
        if (match.code == component.code && match.register_ == component.register_ &&
            overlaps(match.from, match.until, component.from, component.until))
            matches.append(match);
    }
    if (matches.isEmpty())
        return {component};
    // The walk below moves the cursor forward only, so the matches have to come in order of their
    // start.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const SupplyComponent& a, const SupplyComponent& b) { return a.from < b.from; });

    QList<SupplyComponent> pieces;
    const auto piece = [&](const SupplyComponent& from, const QString& start, const QString& end) {
        SupplyComponent copy = from;
        copy.id = QUuid::createUuid();
        copy.from = start;
        copy.until = end;
        pieces.append(copy);
    };
    // For an open component from 2024-01-01 to 2025-01-01 and a seed rate from 2024-03-01 to
    // 2024-07-01 the walk gives an open piece up to March, the rate up to July and an open piece
    // for the rest.
    QString cursor = component.from;
    for (const SupplyComponent& match : matches) {
        // Clipped to the component, so a seed rate that runs longer cannot stretch the contract's
        // component beyond its own dates.
        const QString start = std::max(component.from, match.from);
        const QString end = std::min(component.until, match.until);
        if (cursor < start)
            piece(component, cursor, start);
        piece(match, start, end);
        cursor = end;
    }
    if (cursor < component.until)
        piece(component, cursor, component.until);
    return pieces;
}

bool containsId(const QList<SupplyContract>& contracts, const QUuid& id)
{
    return std::any_of(contracts.begin(), contracts.end(),
                       [&](const SupplyContract& c) { return c.id == id; });
}

} // namespace

SeedHouseholdValues SeedHouseholdValues::household()
{
    return {Dates::key(Household::supplyContractStart), Household::billedHouseKVA,
            QUuid::fromString(Household::oldOctoberTemplateId)};
}

SupplyConfig SupplyHistorySeed::applying(const SupplyConfig& config) const
{
    return applying(config, SeedHouseholdValues::household());
}

SupplyConfig SupplyHistorySeed::applying(const SupplyConfig& config,
                                         const SeedHouseholdValues& household) const
{
    // 1. Revision gate.
    const bool applies = config.historyRevision ? *config.historyRevision < revision : revision > 0;
    // A configuration without a revision counts as revision 0. With 1 stored, a seed of revision 2
    // is merged; with 2 stored it is not.
    if (!applies)
        return config;

    // 2. The seed on its own must pass.
    SupplyConfig seedAlone;
    // Checked in a configuration of its own, so that a fault in the seed throws before it is mixed
    // with the household's data. Only the exception matters here; the return value is dropped.
    seedAlone.contracts = contracts;
    seedAlone.weights = weights;
    seedAlone.validated();

    SupplyConfig result = config;

    // 3. One-time correction of the October template an earlier version made.
    if (revision >= 2) {
        // Id and both dates must match, so a template whose dates were changed since then is left
        // as it is.
        const auto october =
            std::find_if(result.contracts.begin(), result.contracts.end(), [&](const SupplyContract& c) {
                return c.id == household.oldOctoberTemplate && c.from == QStringLiteral("2026-10-01") &&
                       c.until == QStringLiteral("2027-10-01");
            });
        const auto renewal = std::find_if(contracts.begin(), contracts.end(), [&](const SupplyContract& c) {
            return c.from == household.contractStart;
        });
        // Only the terms are taken over. The template keeps its own id and active flag, so
        // references to it stay valid and an inactive one stays inactive.
        if (october != result.contracts.end() && renewal != contracts.end()) {
            october->from = renewal->from;
            october->until = renewal->until;
            october->components = renewal->components;
            october->product = renewal->product;
            october->cardMonth = renewal->cardMonth;
            october->houseKVA = household.houseKVA;
            october->note =
                renewal->note +
                QStringLiteral(" Alte Oktober-Vorlage auf ausdrücklichen Nutzerwunsch korrigiert.");
            for (SupplyContract& contract : result.contracts) {
                // The template now covers the renewal's period, so a stored contract with the
                // renewal's own id is switched off; otherwise both could be active for the same
                // days.
                if (contract.id == renewal->id)
                    contract.active = false;
            }
        }
    }

    // 4. Missing rates from the seed contract of the same id.
    for (SupplyContract& contract : result.contracts) {
        const auto seed = std::find_if(contracts.begin(), contracts.end(),
                                       [&](const SupplyContract& c) { return c.id == contract.id; });
        if (seed == contracts.end())
            continue;
        // Collected in a separate list because the loop is still reading the contract's
        // components.
        QList<SupplyComponent> rebuilt;
        for (const SupplyComponent& component : contract.components)
            rebuilt.append(filled(component, *seed));
        contract.components = rebuilt;
    }

    // 5. and 6. Missing months of weights, and where they came from.
    for (auto it = weights.constBegin(); it != weights.constEnd(); ++it) {
        if (!result.weights.contains(it.key()))
            result.weights.insert(it.key(), it.value());
    }
    result.profileSource = config.profileSource + QLatin1Char('\n') +
                           QStringLiteral("Ergänzte fehlende Monate: ") + profileSource;

    // 7. What the household's active contracts cover.
    QList<SupplyContract> covered;
    // Inactive contracts do not count as cover, so history is also added for their days. This is a
    // separate list, so contracts appended below do not count as cover for later seed contracts.
    for (const SupplyContract& contract : result.contracts) {
        if (contract.active)
            covered.append(contract);
    }
    std::stable_sort(covered.begin(), covered.end(),
                     [](const SupplyContract& a, const SupplyContract& b) { return a.from < b.from; });

    // 8. Historical contracts for the stretches nothing active covers.
    for (const SupplyContract& seed : contracts) {
        if (containsId(result.contracts, seed.id))
            continue;
        const auto append = [&](const QString& from, const QString& until) {
            SupplyContract copy = seed;
            copy.from = from;
            copy.until = until;
            // The piece that begins with the seed contract keeps its id; a later piece needs a new
            // one, or two contracts would share an id.
            if (from != seed.from)
                copy.id = QUuid::createUuid();
            result.contracts.append(copy);
        };
        // A seed contract for the whole of 2024 with an active one from 2024-04-01 to 2024-06-01
        // gives two pieces: January to the end of March, and June to the year's end.
        QString cursor = seed.from;
        for (const SupplyContract& active : covered) {
            if (!overlaps(seed.from, seed.until, active.from, active.until))
                continue;
            if (cursor < active.from)
                append(cursor, std::min(seed.until, active.from));
            // The maximum keeps the cursor from moving back when a short active contract lies
            // inside a longer one.
            cursor = std::max(cursor, active.until);
        }
        if (cursor < seed.until)
            append(cursor, seed.until);
    }

    // 9. The merged result must pass as a whole.
    result.historyRevision = revision;
    result.validated();
    return result;
}

QJsonObject SupplyHistorySeed::toJson() const
{
    QJsonArray contractArray;
    for (const SupplyContract& contract : contracts)
        contractArray.append(contract.toJson());
    QJsonObject weightObject;
    for (auto it = weights.constBegin(); it != weights.constEnd(); ++it)
        weightObject.insert(it.key(), it.value());
    return {{QStringLiteral("revision"), revision},
            {QStringLiteral("contracts"), contractArray},
            {QStringLiteral("weights"), weightObject},
            {QStringLiteral("profileSource"), profileSource}};
}

SupplyHistorySeed SupplyHistorySeed::fromJson(const QJsonObject& object)
{
    SupplyHistorySeed seed;
    seed.revision = Json::requireInteger(object, QStringLiteral("revision"));
    for (const QJsonObject& contract : Json::requireObjectArray(object, QStringLiteral("contracts")))
        seed.contracts.append(SupplyContract::fromJson(contract));
    const QJsonObject weightObject = Json::requireObject(object, QStringLiteral("weights"));
    for (auto it = weightObject.constBegin(); it != weightObject.constEnd(); ++it)
        seed.weights.insert(it.key(), Json::requireDouble(weightObject, it.key()));
    seed.profileSource = Json::requireString(object, QStringLiteral("profileSource"));
    return seed;
}

SupplyHistorySeed SupplyHistorySeed::decode(const QByteArray& bytes)
{
    return fromJson(Json::parseObject(bytes, QStringLiteral("Die Lieferhistorie ist kein JSON-Objekt.")));
}
