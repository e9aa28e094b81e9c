/*
 * Prices a day under a personal tariff card, checks the set of cards and converts a card to and
 * from JSON. Amounts are held in cents, and price() returns euros. It looks neither at the card's
 * period nor at its confirmation, so choosing the card that applies to a day is up to the caller.
 * validate() works on the whole list, because unique ids and periods without overlap are rules
 * between cards.
 */
#include "PVPersonalTariff.h"

#include "PVChecks.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QSet>
#include <algorithm>
#include <cmath>

// A fresh id keeps new cards from clashing in validate(); fromJson() replaces it with the stored
// one.
PVPersonalTariff::PVPersonalTariff() : id(QUuid::createUuid()) {}

std::optional<double> PVPersonalTariff::price(const QString& day, const QList<SupplyIndex>& indexes) const
{
    double energy = fixedGrossCT;
    if (indexed) {
        // The first seven characters are compared with the index month as text, so both must use
        // the same year and month form.
        const QString month = day.left(7);
        const auto entry = std::find_if(indexes.begin(), indexes.end(),
                                        [&](const SupplyIndex& index) { return index.month == month; });
        if (entry == indexes.end() || !std::isfinite(entry->value))
            return std::nullopt;
        // With the default formula and an index value of 80: (5 + 80 × 0.075) × 1.06 = 11.66 ct.
        energy = (constantNetCT + entry->value * coefficient) * (1 + vat);
    }
    // Floor and cap limit the energy part alone, on fixed cards too. The renewable amount comes on
    // top afterwards, so the total can exceed the cap.
    if (floorGrossCT && energy < *floorGrossCT)
        energy = *floorGrossCT;
    if (capGrossCT && *capGrossCT < energy)
        energy = *capGrossCT;
    // Continuing the example, 11.66 + 2.968 = 14.628 ct, or 0.14628 € per kWh. With a cap of 10 ct
    // it would be 0.12968 €.
    return (energy + renewableGrossCT) / 100;
}

void PVPersonalTariff::validate(const QList<PVPersonalTariff>& cards)
{
    QSet<QUuid> ids;
    for (const PVPersonalTariff& card : cards) {
        if (ids.contains(card.id))
            throw MeterError::invalid(QStringLiteral("Doppelte persönliche Tarifkarte."));
        ids.insert(card.id);
    }

    for (const PVPersonalTariff& card : cards) {
        const auto from = Dates::parse(card.from);
        const auto until = Dates::parse(card.until);
        // The dates are compared as text once both have parsed. Equal dates are refused, because
        // the end is exclusive and the card would cover no day. Fixed and formula fields are all
        // checked, whichever kind the card is, and a confirmed card needs a source that is more
        // than blanks.
        const bool valid = from && until && card.from < card.until && std::isfinite(card.fixedGrossCT) &&
                           std::isfinite(card.coefficient) && std::isfinite(card.constantNetCT) &&
                           std::isfinite(card.vat) && std::isfinite(card.renewableGrossCT) &&
                           PVChecks::finiteWhenPresent(card.capGrossCT) &&
                           PVChecks::finiteWhenPresent(card.floorGrossCT) &&
                           !(card.capGrossCT && card.floorGrossCT && *card.floorGrossCT > *card.capGrossCT) &&
                           card.vat >= 0 && card.vat <= 1 && card.renewableGrossCT >= 0 &&
                           (!card.confirmed || !card.source.trimmed().isEmpty());
        if (!valid)
            throw MeterError::invalid(
                QStringLiteral("Persönliche Tarifkarte: Datum, Preis und Beleg prüfen."));
    }

    // Only confirmed cards must not overlap; drafts may cover the same days. The pointers refer to
    // elements of the caller's list, which stays unchanged during the check.
    QList<const PVPersonalTariff*> confirmed;
    for (const PVPersonalTariff& card : cards)
        if (card.confirmed)
            confirmed.append(&card);
    std::stable_sort(confirmed.begin(), confirmed.end(),
                     [](const PVPersonalTariff* a, const PVPersonalTariff* b) { return a->from < b->from; });
    // Comparing neighbours is enough, since the cards are sorted by start and each ends after it
    // starts. A card starting on the very day the previous one ends passes.
    for (qsizetype i = 1; i < confirmed.size(); ++i)
        if (confirmed[i]->from < confirmed[i - 1]->until)
            throw MeterError::invalid(QStringLiteral("Bestätigte persönliche Tarife überschneiden sich."));
}

// QJsonObject does not keep the order of insertion, so the field order here has no effect on the
// output.
QJsonObject PVPersonalTariff::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), Json::uuidText(id)},
                       {QStringLiteral("from"), from},
                       {QStringLiteral("until"), until},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("confirmed"), confirmed},
                       {QStringLiteral("indexed"), indexed},
                       {QStringLiteral("fixedGrossCT"), fixedGrossCT},
                       {QStringLiteral("coefficient"), coefficient},
                       {QStringLiteral("constantNetCT"), constantNetCT},
                       {QStringLiteral("vat"), vat},
                       {QStringLiteral("renewableGrossCT"), renewableGrossCT}};
    if (capGrossCT)
        object.insert(QStringLiteral("capGrossCT"), *capGrossCT);
    if (floorGrossCT)
        object.insert(QStringLiteral("floorGrossCT"), *floorGrossCT);
    return object;
}

// Checks keys and types only; the store keeps even invalid cards for display and validates them
// afterwards.
PVPersonalTariff PVPersonalTariff::fromJson(const QJsonObject& object)
{
    PVPersonalTariff card;
    card.id = Json::requireUuid(object, QStringLiteral("id"));
    card.from = Json::requireString(object, QStringLiteral("from"));
    card.until = Json::requireString(object, QStringLiteral("until"));
    card.source = Json::requireString(object, QStringLiteral("source"));
    card.confirmed = Json::requireBool(object, QStringLiteral("confirmed"));
    card.indexed = Json::requireBool(object, QStringLiteral("indexed"));
    card.fixedGrossCT = Json::requireDouble(object, QStringLiteral("fixedGrossCT"));
    card.coefficient = Json::requireDouble(object, QStringLiteral("coefficient"));
    card.constantNetCT = Json::requireDouble(object, QStringLiteral("constantNetCT"));
    card.vat = Json::requireDouble(object, QStringLiteral("vat"));
    card.renewableGrossCT = Json::requireDouble(object, QStringLiteral("renewableGrossCT"));
    card.capGrossCT = Json::optionalDouble(object, QStringLiteral("capGrossCT"));
    card.floorGrossCT = Json::optionalDouble(object, QStringLiteral("floorGrossCT"));
    return card;
}
