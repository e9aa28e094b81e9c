/*
 * Holds a table of supply contracts and their monthly rates, reads and writes it as JSON, checks
 * it and fills in prices for past months. fromJson() only builds the object; the rules between
 * contracts and rates are enforced by validated(), which throws on the first breach. resolving()
 * works on a copy of the rates: it first appends unpriced months after each contract's latest
 * rate, then prices the open months that lie before the current one. A rate refers to its contract
 * by start date, so that date serves as the contract's identity throughout. Dates and months are
 * compared as text, which gives calendar order because year, month and day are written in that
 * order with leading zeros.
 */
#include "AnnualCOCITER.h"

#include "PVChecks.h"
#include "SupplierWebsite.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "supply/SupplyConfig.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// An empty value leaves its key out entirely, so an unset price or limit stays distinct from one
// that is 0.
void putOptional(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value)
        object.insert(key, *value);
}

// Decodes the message as UTF-8 because the texts contain umlauts. Being noreturn, it lets the
// checks that call it go on to dereference optionals and pointers they have just tested.
[[noreturn]] void invalid(const char* message)
{
    throw MeterError::invalid(QString::fromUtf8(message));
}

// The result points into the list passed in, so it must not be used after that list changes or
// goes away. It is null when no contract has that start.
const AnnualCOCITER::Contract* contractStarting(const QList<AnnualCOCITER::Contract>& contracts,
                                                const QString& start)
{
    for (const AnnualCOCITER::Contract& contract : contracts)
        if (contract.start == start)
            return &contract;
    return nullptr;
}

} // namespace

QJsonObject AnnualCOCITER::Contract::toJson() const
{
    QJsonObject object{{QStringLiteral("start"), start},         {QStringLiteral("end"), end},
                       {QStringLiteral("cardMonth"), cardMonth}, {QStringLiteral("source"), source},
                       {QStringLiteral("sha256"), sha256},       {QStringLiteral("kind"), kind}};
    putOptional(object, QStringLiteral("coefficient"), coefficient);
    putOptional(object, QStringLiteral("constant"), constant);
    putOptional(object, QStringLiteral("fixedCT"), fixedCT);
    putOptional(object, QStringLiteral("capCT"), capCT);
    putOptional(object, QStringLiteral("floorCT"), floorCT);
    return object;
}

AnnualCOCITER::Contract AnnualCOCITER::Contract::fromJson(const QJsonObject& object)
{
    Contract contract;
    contract.start = Json::requireString(object, QStringLiteral("start"));
    contract.end = Json::requireString(object, QStringLiteral("end"));
    contract.cardMonth = Json::requireString(object, QStringLiteral("cardMonth"));
    contract.source = Json::requireString(object, QStringLiteral("source"));
    contract.sha256 = Json::requireString(object, QStringLiteral("sha256"));
    contract.kind = Json::requireString(object, QStringLiteral("kind"));
    contract.coefficient = Json::optionalDouble(object, QStringLiteral("coefficient"));
    contract.constant = Json::optionalDouble(object, QStringLiteral("constant"));
    contract.fixedCT = Json::optionalDouble(object, QStringLiteral("fixedCT"));
    contract.capCT = Json::optionalDouble(object, QStringLiteral("capCT"));
    contract.floorCT = Json::optionalDouble(object, QStringLiteral("floorCT"));
    return contract;
}

QJsonObject AnnualCOCITER::Rate::toJson() const
{
    QJsonObject object{{QStringLiteral("month"), month},
                       {QStringLiteral("contractStart"), contractStart},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("renewableCT"), renewableCT},
                       {QStringLiteral("vat"), vat}};
    putOptional(object, QStringLiteral("price"), price);
    putOptional(object, QStringLiteral("energyCT"), energyCT);
    putOptional(object, QStringLiteral("index"), index);
    return object;
}

AnnualCOCITER::Rate AnnualCOCITER::Rate::fromJson(const QJsonObject& object)
{
    Rate rate;
    rate.month = Json::requireString(object, QStringLiteral("month"));
    rate.contractStart = Json::requireString(object, QStringLiteral("contractStart"));
    rate.reason = Json::requireString(object, QStringLiteral("reason"));
    rate.price = Json::optionalDouble(object, QStringLiteral("price"));
    rate.energyCT = Json::optionalDouble(object, QStringLiteral("energyCT"));
    rate.index = Json::optionalDouble(object, QStringLiteral("index"));
    // Required even for an open month: resolving() needs both this surcharge and the VAT to turn
    // an energy price into a total.
    rate.renewableCT = Json::requireDouble(object, QStringLiteral("renewableCT"));
    rate.vat = Json::requireDouble(object, QStringLiteral("vat"));
    return rate;
}

// Throws on the first broken rule, otherwise returns this same object so that calls can be
// chained. The document and contract checks come first because the rate checks rely on unique
// starts and well-formed dates.
const AnnualCOCITER& AnnualCOCITER::validated() const
{
    // Document.
    QSet<QString> starts;
    QSet<QString> keys;
    bool unique = true;
    for (const Contract& contract : contracts) {
        unique = unique && !starts.contains(contract.start);
        starts.insert(contract.start);
    }
    for (const Rate& rate : rates) {
        unique = unique && !keys.contains(rate.key());
        keys.insert(rate.key());
    }
    if ((version != 1 && version != 2) || !Dates::parse(retrieved) || !unique)
        invalid("Ungültige Jahresvertrags-Annahme.");

    // Each contract.
    const QString website = supplierWebsite();
    for (const Contract& contract : contracts) {
        const auto start = Dates::parse(contract.start);
        const auto end = Dates::parse(contract.end);
        if (!start || !end || *start >= *end || !Dates::parse(contract.cardMonth + QStringLiteral("-01")) ||
            !contract.source.startsWith(website) || contract.sha256.size() != 64)
            invalid("Ungültige Jahresvertrags-Zuordnung.");
    }

    // Overlap.
    QList<Contract> ordered = contracts;
    // Sorting a copy keeps the stored order. Once sorted, comparing neighbours is enough, because
    // every term already ends after it starts. The end day is exclusive: a contract may start on
    // the very day the previous one ends.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Contract& a, const Contract& b) { return a.start < b.start; });
    for (qsizetype i = 1; i < ordered.size(); ++i)
        if (ordered[i].start < ordered[i - 1].end)
            invalid("Überlappende Vertragszeiträume.");

    // Each rate.
    for (const Rate& rate : rates) {
        const Contract* contract = contractStarting(contracts, rate.contractStart);
        const QString first = rate.month + QStringLiteral("-01");
        // A month counts as soon as the contract touches it. A term from 2023-03-15 to 2024-03-15
        // accepts 2023-03 through 2024-03, since 2024-03-01 is still before the end. A successor
        // starting on 2024-03-15 may therefore have its own rate for 2024-03.
        if (rate.month.size() != 7 || !Dates::parse(first) || !contract ||
            rate.month < contract->start.left(7) || !(first < contract->end) ||
            !PVChecks::finiteWhenPresent(rate.price) || !PVChecks::finiteWhenPresent(rate.energyCT) ||
            !PVChecks::finiteWhenPresent(rate.index) || !std::isfinite(rate.renewableCT) ||
            !std::isfinite(rate.vat) || rate.renewableCT < 0 || rate.vat < 0 || rate.vat > 1)
            invalid("Ungültiger Jahresvertrags-Monat.");
        // A rate is either open, with a reason and no energy price, or priced with parts that add
        // up. With 14.4 energy and 0.6 renewable the price must be 0.15; the small tolerance
        // absorbs floating-point rounding.
        if (!rate.price) {
            if (rate.reason.isEmpty() || rate.energyCT)
                invalid("Offener Monat ohne Begründung.");
        } else if (!rate.energyCT ||
                   !(std::abs(*rate.price - (rate.renewableCT + *rate.energyCT) / 100) < 1e-9)) {
            invalid("Preisbestandteile stimmen nicht überein.");
        }
    }
    return *this;
}

// Returns a new model and leaves this one untouched. Prices that are already set are never
// recalculated.
AnnualCOCITER AnnualCOCITER::resolving(const QList<SupplyIndex>& indexes, const QString& today) const
{
    QList<SupplyIndex> series;
    try {
        series = SupplyConfig::validateIndexes(indexes, today);
    } catch (const std::exception&) {
        // If the index list is rejected, nothing is continued or priced, not even fixed-price
        // months, which need no index value.
        return *this;
    }

    const QString current = today.left(7);
    QList<Rate> working = rates;
    QSet<QString> held;
    for (const Rate& rate : working)
        held.insert(rate.key());

    // Continue each contract after its latest rate, up to the current month.
    for (const Contract& contract : contracts) {
        // Starting on the first of the month keeps addMonths() from shortening the day at month
        // ends.
        std::optional<QDate> day = Dates::parse(contract.start.left(7) + QStringLiteral("-01"));
        if (!day)
            continue;
        const Rate* latest = nullptr;
        for (const Rate& rate : rates)
            if (rate.contractStart == contract.start && (!latest || rate.month > latest->month))
                latest = &rate;
        // Without a rate there is no surcharge or VAT to carry forward, so the contract is not
        // continued.
        if (!latest)
            continue;
        // With today 2024-06-10, a contract from 2024-01-15 to 2025-01-15 and a latest rate of
        // 2024-03, this adds 2024-04 and 2024-05 and stops at 2024-06. The step limit bounds the
        // walk to a hundred years.
        for (int step = 0; step < 1200; ++step, day = day->addMonths(1)) {
            const QString key = Dates::key(*day);
            const QString month = key.left(7);
            if (month >= current || !(key < contract.end))
                break;
            // Must be spelled exactly like Rate::key(), whose results fill the set, or existing
            // months would be added twice.
            const QString rateKey = contract.start + QLatin1Char('/') + month;
            // Gaps before the latest rate are not filled; only later months are added.
            if (held.contains(rateKey) || !(month > latest->month))
                continue;
            Rate added;
            added.month = month;
            added.contractStart = contract.start;
            added.reason = continuationReason;
            added.renewableCT = latest->renewableCT;
            added.vat = latest->vat;
            working.append(added);
            held.insert(rateKey);
        }
    }

    std::stable_sort(working.begin(), working.end(), [](const Rate& a, const Rate& b) {
        if (a.month != b.month)
            return a.month < b.month;
        return a.contractStart < b.contractStart;
    });

    // Price the open months before the current one.
    for (Rate& rate : working) {
        // The current month and later ones stay open and keep their reason.
        if (rate.price || !(rate.month < current))
            continue;
        const Contract* contract = contractStarting(contracts, rate.contractStart);
        if (!contract)
            continue;
        std::optional<double> value;
        for (const SupplyIndex& entry : series)
            if (entry.month == rate.month) {
                value = entry.value;
                break;
            }
        double net = 0;
        // The fixed price includes VAT at the rate of the contract's first listed month, so that
        // VAT is taken out and the month's own put on below. A fixed 12 with a reference VAT of
        // 0.2 is 10 net, which becomes 11 in a month with VAT 0.1.
        if (contract->fixedCT) {
            double referenceVat = rate.vat;
            for (const Rate& listed : rates)
                if (listed.contractStart == contract->start) {
                    referenceVat = listed.vat;
                    break;
                }
            net = *contract->fixedCT / (1 + referenceVat);
        } else {
            // An indexed month lacking its formula or its index value stays open with its reason.
            if (!contract->coefficient || !contract->constant || !value)
                continue;
            // A coefficient of 0.1, an index of 100 and a constant of 2 give 12 net, or 14.4 with
            // VAT 0.2.
            net = *contract->coefficient * *value + *contract->constant;
        }
        double gross = net * (1 + rate.vat);
        // Floor and cap apply to the amount including VAT. The cap comes second, so it wins if the
        // two conflict. From 2022-07 to 2023-03, both included, the ceiling is 25 plus the month's
        // VAT, 30 at 0.2, and the contract's own cap is not consulted.
        if (contract->floorCT)
            gross = std::max(gross, *contract->floorCT);
        if (rate.month >= QLatin1String("2022-07") && rate.month <= QLatin1String("2023-03"))
            gross = std::min(gross, 25 * (1 + rate.vat));
        else if (contract->capCT)
            gross = std::min(gross, *contract->capCT);
        // Energy price, total and reason change together, as validated() demands that a priced
        // month's parts add up. The index stays empty for a fixed-price month without an index
        // entry.
        rate.energyCT = gross;
        rate.index = value;
        rate.price = (gross + rate.renewableCT) / 100;
        rate.reason.clear();
    }

    // Everything except the rates is carried over unchanged.
    AnnualCOCITER resolved = *this;
    resolved.rates = std::move(working);
    return resolved;
}

QJsonObject AnnualCOCITER::toJson() const
{
    QJsonArray contractList;
    for (const Contract& contract : contracts)
        contractList.append(contract.toJson());
    QJsonArray rateList;
    for (const Rate& rate : rates)
        rateList.append(rate.toJson());
    return {{QStringLiteral("version"), version},
            {QStringLiteral("assumption"), assumption},
            {QStringLiteral("retrieved"), retrieved},
            {QStringLiteral("renewalSource"), renewalSource},
            {QStringLiteral("quotaSource"), quotaSource},
            {QStringLiteral("quotaHistoricalSource"), quotaHistoricalSource},
            {QStringLiteral("indexSource"), indexSource},
            {QStringLiteral("notes"), notes},
            {QStringLiteral("contracts"), contractList},
            {QStringLiteral("rates"), rateList}};
}

// Reads the fields without checking how they fit together; that is left to validated().
AnnualCOCITER AnnualCOCITER::fromJson(const QJsonObject& object)
{
    AnnualCOCITER model;
    model.version = Json::requireInteger(object, QStringLiteral("version"));
    model.assumption = Json::requireString(object, QStringLiteral("assumption"));
    model.retrieved = Json::requireString(object, QStringLiteral("retrieved"));
    model.renewalSource = Json::requireString(object, QStringLiteral("renewalSource"));
    model.quotaSource = Json::requireString(object, QStringLiteral("quotaSource"));
    model.quotaHistoricalSource = Json::requireString(object, QStringLiteral("quotaHistoricalSource"));
    model.indexSource = Json::requireString(object, QStringLiteral("indexSource"));
    model.notes = Json::requireString(object, QStringLiteral("notes"));
    for (const QJsonObject& contract : Json::requireObjectArray(object, QStringLiteral("contracts")))
        model.contracts.append(Contract::fromJson(contract));
    for (const QJsonObject& rate : Json::requireObjectArray(object, QStringLiteral("rates")))
        model.rates.append(Rate::fromJson(rate));
    return model;
}
