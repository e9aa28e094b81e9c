#include "PVEconomics.h"

#include "PVDays.h"
#include "core/Dates.h"
#include "core/MeterError.h"
#include "supply/TariffMath.h"

#include <QHash>
#include <functional>

namespace {

struct DayPrice
{
    double price = 0;
    bool assumed = false;
};

using PriceOf = std::function<std::optional<DayPrice>(const QString& key)>;
using ReasonOf = std::function<QString(const QString& key)>;

const QString generationMissing = QStringLiteral("Erzeugungswert fehlt");

PVResult value(const PVInvestment& plant, const QList<EnergyRow>& rows, const QDateTime& through,
               const PriceOf& priceOf, const ReasonOf& reasonOf)
{
    plant.validate();
    PVResult result;
    if (!plant.configured)
        return result;
    const std::optional<QDate> first = Dates::parse(plant.commissioned);
    if (!first)
        throw MeterError::invalid(QStringLiteral("Ungültiges Inbetriebnahmedatum."));
    const QDate end = Dates::day(through);
    if (*first > end)
        return result;

    if (first->daysTo(end) > 36524)
        throw MeterError::invalid(QStringLiteral("Zeitraum darf höchstens 100 Jahre umfassen."));
    // Rows are found by their day: no key is formatted for a row.
    const PVDays::Rows byDay(rows);

    const bool house = plant.id == QLatin1String("house");
    result.points.reserve(first->daysTo(end) + 1);
    double balance = -plant.investment;
    QString previousKey;
    for (QDate day = *first; day <= end; day = day.addDays(1)) {
        const QString key = PVDays::key(day);
        std::optional<double> generation;
        if (const EnergyRow* found = byDay.at(day))
            generation = house ? found->house : found->studio;
        const std::optional<DayPrice> price = priceOf(key);
        const double runningCost = plant.annualCost / day.daysInYear();

        if (!generation)
            ++result.missingGenerationDays;
        if (!price)
            ++result.missingTariffDays;
        if (generation) {
            result.knownEnergy += *generation;
            if (!price)
                result.unvaluedEnergy += *generation;
        }

        double income = 0;
        if (!generation || !price) {
            ++result.missingDays;
            QStringList reasons;
            if (!generation)
                reasons << generationMissing;
            if (!price)
                reasons << reasonOf(key);
            const QString reason = reasons.join(QStringLiteral("; "));
            if (!result.gaps.isEmpty() && result.gaps.last().reason == reason &&
                result.gaps.last().through == previousKey) {
                result.gaps.last().through = key;
                ++result.gaps.last().days;
            } else {
                result.gaps.append(PVGap{key, key, 1, reason});
            }
        } else {
            ++result.valuedDays;
            income = *generation * plant.selfUse * price->price;
            if (price->assumed)
                ++result.assumedDays;
        }
        balance += income - runningCost;
        result.points.append(PVReturn{key, income, runningCost, balance});
        previousKey = key;
    }

    if (result.missingDays == 0)
        for (const PVReturn& point : result.points)
            if (point.balance >= 0) {
                result.payback = point.day;
                break;
            }
    return result;
}

} // namespace

namespace PVEconomics {

QDateTime completedMonthEnd(const QDateTime& asOf)
{
    const QDate day = Dates::day(asOf);
    return Dates::startOfDay(QDate(day.year(), day.month(), 1).addDays(-1));
}

PVResult calculate(const PVInvestment& plant, const QList<EnergyRow>& rows, const SupplyConfig& config,
                   const QList<SupplyIndex>& indexes, const QDateTime& through)
{
    // The contracts and months are checked once; each day then as marginal() would.
    const bool usable = TariffMath::marginalInputsValid(config, indexes);
    const std::optional<double> fallback = plant.fallbackPrice;
    const PriceOf priceOf = [&](const QString& key) -> std::optional<DayPrice> {
        if (usable)
            if (const auto price = TariffMath::checkedMarginal(key, config, indexes))
                return DayPrice{*price, false};
        if (fallback)
            return DayPrice{*fallback, true};
        return std::nullopt;
    };
    const ReasonOf reasonOf = [](const QString&) {
        return QStringLiteral("Kein verwendbarer Vertragspreis / Ersatzpreis");
    };
    return value(plant, rows, through, priceOf, reasonOf);
}

PVResult calculate(const PVInvestment& plant, const QList<EnergyRow>& rows, const AnnualCOCITER& annual,
                   const QList<PVPersonalTariff>& personal, const QList<SupplyIndex>& indexes,
                   const QDateTime& through)
{
    annual.validated();
    PVPersonalTariff::validate(personal);

    QHash<QString, const AnnualCOCITER::Rate*> rates;
    rates.reserve(annual.rates.size());
    for (const AnnualCOCITER::Rate& rate : annual.rates)
        rates.insert(rate.key(), &rate);

    const auto cardFor = [&](const QString& key) -> const PVPersonalTariff* {
        for (const PVPersonalTariff& card : personal)
            if (card.confirmed && card.from <= key && key < card.until)
                return &card;
        return nullptr;
    };
    const auto rateFor = [&](const QString& key) -> const AnnualCOCITER::Rate* {
        for (const AnnualCOCITER::Contract& contract : annual.contracts)
            if (contract.start <= key && key < contract.end)
                return rates.value(contract.start + QLatin1Char('/') + key.left(7), nullptr);
        return nullptr;
    };

    const PriceOf priceOf = [&](const QString& key) -> std::optional<DayPrice> {
        if (const PVPersonalTariff* card = cardFor(key)) {
            if (const auto price = card->price(key, indexes))
                return DayPrice{*price, false};
            return std::nullopt;
        }
        if (const AnnualCOCITER::Rate* rate = rateFor(key); rate && rate->price)
            return DayPrice{*rate->price, true};
        return std::nullopt;
    };
    const ReasonOf reasonOf = [&](const QString& key) {
        if (cardFor(key))
            return QStringLiteral("Persönlicher Vertrag: abgeschlossener BELIX fehlt");
        if (const AnnualCOCITER::Rate* rate = rateFor(key); rate && !rate->reason.isEmpty())
            return rate->reason;
        return QStringLiteral(
            "Keine zugeordnete Jahresvertragskarte / Liefermonat außerhalb der recherchierten "
            "Historie");
    };
    return value(plant, rows, through, priceOf, reasonOf);
}

} // namespace PVEconomics
