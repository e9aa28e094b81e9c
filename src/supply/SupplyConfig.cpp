/*
 * Checks the supply configuration and its index months, and converts the configuration to and from
 * JSON. validated() runs from the outside in: the configuration's own values, then the contract
 * ids, then each contract with its components, and last the month weights. The first broken rule
 * throws, so later checks may build on earlier ones. Decoding checks only presence and types, so a
 * decoded configuration still has to go through validated().
 */
#include "SupplyConfig.h"

#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Household.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// The messages are UTF-8 literals with umlauts, hence the explicit conversion.
[[noreturn]] void fail(const char* message)
{
    throw MeterError::invalid(QString::fromUtf8(message));
}

// Periods are half-open; touching periods do not overlap.
bool overlaps(const QString& fromA, const QString& untilA, const QString& fromB, const QString& untilB)
{
    // Day keys sort as text in date order, so no parsing is needed. A period until 2026-07-01 and
    // one from 2026-07-01 give the same key on both sides, and "less than" fails; a start one day
    // earlier would make it true.
    return std::max(fromA, fromB) < std::min(untilA, untilB);
}

bool validPeriod(const QString& from, const QString& until)
{
    // Both keys have to parse before the text comparison means anything. Equal keys are refused,
    // so a period covers at least one day.
    return Dates::parse(from) && Dates::parse(until) && from < until;
}

bool within(double value, double low, double high)
{
    // Both bounds are allowed; infinite values and NaN fail.
    return std::isfinite(value) && value >= low && value <= high;
}

bool validMonthKey(const QString& month)
{
    // The length is tested as well as the date, so that the key has the full form "2026-01", which
    // is also what makes month keys sort correctly as text.
    return month.size() == 7 && Dates::parse(month + QStringLiteral("-01"));
}

// The component codes that an active contract of this supplier must contain; checkContract()
// compares them exactly.
const QStringList& cociterCodes()
{
    static const QStringList codes{
        QStringLiteral("energy"),       QStringLiteral("renewable"),    QStringLiteral("transport"),
        QStringLiteral("distribution"), QStringLiteral("energyTax"),    QStringLiteral("excise"),
        QStringLiteral("connection"),   QStringLiteral("subscription"), QStringLiteral("networkFixed"),
        QStringLiteral("pvFee"),        QStringLiteral("prosumer")};
    return codes;
}

void checkComponent(const SupplyContract& contract, const SupplyComponent& part)
{
    if (part.code.isEmpty() || !validPeriod(part.from, part.until))
        fail("Bestandteil braucht Kennung und gültigen Zeitraum.");
    // An absent amount passes, as a rate may still be missing. Negative amounts pass too, as long
    // as the size stays below one million.
    if (part.value && !(std::isfinite(*part.value) && std::fabs(*part.value) < 1000000))
        fail("Ungültiger Betrag.");
    if (!within(part.coefficient, 0, 100) || !within(part.quota, 0, 1) || !within(part.vat, 0, 1))
        fail("Ungültige Formel, Quote oder MwSt.");
    // Tier limit and upper rate belong together: both present, or neither. The tier is accepted
    // for the plain kWh kind alone, because gross() prices a tier without looking at the kind and
    // would skip an index formula or quota.
    if (part.annualTierKWh) {
        const bool tierHolds = part.kind == SupplyKind::kWh && std::isfinite(*part.annualTierKWh) &&
                               *part.annualTierKWh > 0 && part.upperTierValue &&
                               std::isfinite(*part.upperTierValue) && *part.upperTierValue >= 0;
        if (!tierHolds)
            fail("Ungültige Verbrauchsstaffel.");
    } else if (part.upperTierValue) {
        fail("Ungültige Verbrauchsstaffel.");
    }
    // The floor is compared with the cap before the cap itself is checked.
    if (part.floor && !(std::isfinite(*part.floor) && (!part.cap || *part.floor <= *part.cap)))
        fail("Ungültige Preisuntergrenze.");
    // A cap has to be above zero, while a floor may be zero or negative.
    if (part.cap && !(std::isfinite(*part.cap) && *part.cap > 0))
        fail("Ungültiger Preisdeckel.");
    // One code may have several rates as long as they follow one another, so that a day has at
    // most one rate per code and register. The same code on two registers may cover the same days.
    // A component is told from itself by its id, which is why checkContract() rules out duplicate
    // ids first.
    for (const SupplyComponent& other : contract.components) {
        if (other.id != part.id && other.code == part.code && other.register_ == part.register_ &&
            overlaps(part.from, part.until, other.from, other.until))
            throw MeterError::invalid(QStringLiteral("Überlappende Sätze für ") + part.code +
                                      QLatin1Char('.'));
    }
}

void checkContract(const SupplyConfig& config, const SupplyContract& contract)
{
    if (!validPeriod(contract.from, contract.until))
        fail("Vertragsdaten ungültig (Ende exklusiv).");
    // An unknown value is stored as absent, not as 0, which is refused here.
    if (contract.houseKVA &&
        !(std::isfinite(*contract.houseKVA) && *contract.houseKVA > 0 && *contract.houseKVA < 1000))
        fail("Haus-kVA muss positiv sein; unbekannt bitte leer lassen.");
    QSet<QUuid> ids;
    for (const SupplyComponent& part : contract.components) {
        if (ids.contains(part.id))
            fail("Doppelte Bestandteile.");
        ids.insert(part.id);
    }
    // Drafts and inactive offers may be empty or incomplete; completeness is asked for once a
    // contract is active.
    if (contract.active) {
        if (contract.components.isEmpty())
            fail("Aktiver Vertrag hat keine Bestandteile.");
        // Letter case does not matter here, so "Cociter" is held to the same list. The codes are
        // collected in a set first, since one code may occur in several consecutive components.
        if (contract.supplier.toUpper() == QStringLiteral("COCITER")) {
            QSet<QString> codes;
            for (const SupplyComponent& part : contract.components)
                codes.insert(part.code);
            for (const QString& code : cociterCodes()) {
                if (!codes.contains(code))
                    fail("COCITER-Vertrag unvollständig: erforderliche Kostenbestandteile fehlen.");
            }
        }
    }
    for (const SupplyComponent& part : contract.components)
        checkComponent(contract, part);
    // At most one active contract may cover a day, otherwise its cost would be ambiguous. Inactive
    // contracts may overlap freely, for instance two offers for the same year.
    if (contract.active) {
        for (const SupplyContract& other : config.contracts) {
            if (other.active && other.id != contract.id &&
                overlaps(contract.from, contract.until, other.from, other.until))
                fail("Aktive Verträge überschneiden sich.");
        }
    }
}

} // namespace

// A new configuration starts with the built-in profile and its source text, so weights and their
// origin match.
SupplyConfig::SupplyConfig() : weights(defaultWeights()), profileSource(defaultProfileSource()) {}

// Each month's share of a year's consumption; the twelve values add up to 1. validated() does not
// check that sum, so an edit here has to keep it.
QMap<QString, double> SupplyConfig::defaultWeights()
{
    return {{QStringLiteral("2026-01"), 0.1174945521}, {QStringLiteral("2026-02"), 0.099633491},
            {QStringLiteral("2026-03"), 0.0953002042}, {QStringLiteral("2026-04"), 0.0757343933},
            {QStringLiteral("2026-05"), 0.0656613455}, {QStringLiteral("2026-06"), 0.05859318},
            {QStringLiteral("2026-07"), 0.0603900233}, {QStringLiteral("2026-08"), 0.063478735},
            {QStringLiteral("2026-09"), 0.0667125789}, {QStringLiteral("2026-10"), 0.0833035442},
            {QStringLiteral("2026-11"), 0.0986632651}, {QStringLiteral("2026-12"), 0.1150346874}};
}

QString SupplyConfig::defaultProfileSource()
{
    // Joined with plus signs: arg() would take the %20 in the file name for a place marker.
    return QStringLiteral("Synergrid RLP0N 2026 Electricity all DSOs, ORES (Est), EAN 5414490001105; "
                          "Viertelstunden summiert, Abruf 26.10.2026. ") +
           Household::synergridHost +
           QStringLiteral("/images/downloads/SLP-RLP-SPP/2026/RLP0N%202026%20Electricity%20all%20DSOs.xlsb");
}

const SupplyConfig& SupplyConfig::validated() const
{
    // NaN fails as well, because it is tested for being finite before the comparison.
    if (version != 1 || !(std::isfinite(nearZero) && nearZero > 0))
        fail("Ungültige Lieferantenkonfiguration.");
    QSet<QUuid> ids;
    // Runs over all contracts before any is checked in detail. The overlap test skips a contract
    // by its id, so two contracts sharing one id would never be compared with each other.
    for (const SupplyContract& contract : contracts) {
        if (ids.contains(contract.id))
            fail("Doppelte Verträge.");
        ids.insert(contract.id);
    }
    for (const SupplyContract& contract : contracts)
        checkContract(*this, contract);
    // A weight of 0 is allowed, and so is an empty map; no month is required to be present.
    for (auto it = weights.constBegin(); it != weights.constEnd(); ++it) {
        if (!validMonthKey(it.key()) || !(std::isfinite(it.value()) && it.value() >= 0))
            fail("Ungültiges Monatsgewicht.");
    }
    return *this;
}

// Returns a copy sorted by month and leaves the input as it is. One bad entry refuses the whole
// list, so a caller never gets a partly checked one.
QList<SupplyIndex> SupplyConfig::validateIndexes(const QList<SupplyIndex>& indexes, const QString& today)
{
    const std::optional<QDate> todayDate = Dates::parse(today);
    // A month is completed from the first day of the next month on; as dates,
    // since the key of a day after 9999 no longer sorts as text.
    const auto completed = [&](QDate nextMonth) {
        // With today at 2026-10-26, the month 2026-09 is completed, as 2026-10-01 has been
        // reached; 2026-10 is not, as it needs 2026-11-01. If today does not parse, the keys are
        // compared as text instead.
        return todayDate ? !(*todayDate < nextMonth) : !(today < Dates::key(nextMonth));
    };
    QSet<QString> seen;
    for (const SupplyIndex& index : indexes) {
        const auto first = index.month.size() == 7 ? Dates::parse(index.month + QStringLiteral("-01"))
                                                   : std::optional<QDate>();
        // The order matters: the month has to have parsed before addMonths() is called on it.
        // Negative index values are valid down to -500, and both ends of the range are included.
        const bool holds = first && completed(first->addMonths(1)) && std::isfinite(index.value) &&
                           index.value >= -500 && index.value <= 5000 && !index.source.isEmpty() &&
                           !index.retrieved.isEmpty() && !seen.contains(index.month);
        // The month is added to the message, since the same text covers every reason for refusal.
        if (!holds)
            throw MeterError::invalid(QStringLiteral("Ungültiger, laufender oder doppelter BELIX-Monat: ") +
                                      index.month);
        seen.insert(index.month);
    }
    QList<SupplyIndex> sorted = indexes;
    // No month occurs twice at this point, so the order is unambiguous.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SupplyIndex& a, const SupplyIndex& b) { return a.month < b.month; });
    return sorted;
}

QList<SupplyIndex> SupplyConfig::validateIndexes(const QList<SupplyIndex>& indexes)
{
    return validateIndexes(indexes, Dates::key(QDateTime::currentDateTimeUtc()));
}

QJsonObject SupplyConfig::toJson() const
{
    QJsonArray contractArray;
    for (const SupplyContract& contract : contracts)
        contractArray.append(contract.toJson());
    QJsonObject weightObject;
    for (auto it = weights.constBegin(); it != weights.constEnd(); ++it)
        weightObject.insert(it.key(), it.value());
    QJsonObject object{{QStringLiteral("version"), version},
                       {QStringLiteral("migrated"), migrated},
                       {QStringLiteral("contracts"), contractArray},
                       {QStringLiteral("weights"), weightObject},
                       {QStringLiteral("profileSource"), profileSource},
                       {QStringLiteral("automatic"), automatic},
                       {QStringLiteral("nearZero"), nearZero}};
    // Left out when absent, so that reading it back gives an absent value again rather than 0.
    if (historyRevision)
        object.insert(QStringLiteral("historyRevision"), *historyRevision);
    return object;
}

SupplyConfig SupplyConfig::fromJson(const QJsonObject& object)
{
    SupplyConfig config;
    config.version = Json::requireInteger(object, QStringLiteral("version"));
    config.migrated = Json::requireBool(object, QStringLiteral("migrated"));
    for (const QJsonObject& contract : Json::requireObjectArray(object, QStringLiteral("contracts")))
        config.contracts.append(SupplyContract::fromJson(contract));
    // The constructor has already filled in the default weights. Without clearing them, a month
    // missing from the file would silently keep its default.
    config.weights.clear();
    const QJsonObject weightObject = Json::requireObject(object, QStringLiteral("weights"));
    // Any key is taken over here; its form is checked by validated(). A value that is not a number
    // throws at once.
    for (auto it = weightObject.constBegin(); it != weightObject.constEnd(); ++it)
        config.weights.insert(it.key(), Json::requireDouble(weightObject, it.key()));
    config.profileSource = Json::requireString(object, QStringLiteral("profileSource"));
    config.historyRevision = Json::optionalInteger(object, QStringLiteral("historyRevision"));
    config.automatic = Json::requireBool(object, QStringLiteral("automatic"));
    config.nearZero = Json::requireDouble(object, QStringLiteral("nearZero"));
    return config;
}

SupplyConfig SupplyConfig::decode(const QByteArray& bytes)
{
    return fromJson(
        Json::parseObject(bytes, QStringLiteral("Die Lieferantenkonfiguration ist kein JSON-Objekt.")));
}

QByteArray SupplyConfig::encoded() const
{
    // QJsonObject keeps its keys sorted, so equal configurations give equal text whatever the
    // order of insertion.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}
