/*
 * Turns older tariffs and cost plans into supply contracts, once per configuration. Each tariff
 * runs until the next one starts and each enabled plan runs for one year; both go through the same
 * helper, which gives a contract three components valid for its whole term. The contracts are
 * appended inactive, so they can be looked at before they are used.
 */
#include "SupplyConfig.h"
#include "core/Dates.h"
#include "core/NumberText.h"

#include <algorithm>

namespace {

// End of the last tariff, which has no successor to end it.
const QString endOfTime = QStringLiteral("2100-01-01");

SupplyContract migratedContract(const QString& from, const QString& until, double price, double feed,
                                double monthlyBase, const QString& note)
{
    SupplyContract contract;
    contract.supplier = QStringLiteral("Übernommener Tarif");
    contract.product = QStringLiteral("Altdaten · bitte prüfen");
    contract.cardMonth.clear();
    contract.from = from;
    contract.until = until;
    contract.meter = QStringLiteral("Eintarif");
    contract.network = QStringLiteral("ORES");
    contract.note = note;
    contract.houseKVA = std::nullopt;
    // A feed price of exactly 0 marks the contract as one with compensation; any other price, such
    // as 0.05, does not.
    contract.compensation = feed == 0;
    contract.cooperative = true;
    contract.active = false;

    const auto component = [&](const QString& code, SupplyKind kind, SupplyCategory category, double value) {
        SupplyComponent part;
        part.code = code;
        part.name = code;
        part.kind = kind;
        part.category = category;
        part.value = value;
        part.from = from;
        part.until = until;
        part.source = QStringLiteral("Migration – Originaldatei bleibt erhalten");
        return part;
    };
    // The base fee was monthly and the annual kind wants a yearly amount: 5.50 a month becomes 66
    // a year.
    contract.components = {
        component(QStringLiteral("energy"), SupplyKind::kWh, SupplyCategory::energy, price),
        component(QStringLiteral("base"), SupplyKind::annual, SupplyCategory::fixed, monthlyBase * 12),
        component(QStringLiteral("feed"), SupplyKind::feed, SupplyCategory::energy, feed)};
    return contract;
}

} // namespace

void SupplyConfig::migrate(const QList<LegacyTariff>& tariffs, const QMap<QString, LegacyCostPlan>& plans)
{
    if (migrated)
        return;

    QList<LegacyTariff> byDay = tariffs;
    std::stable_sort(byDay.begin(), byDay.end(),
                     [](const LegacyTariff& a, const LegacyTariff& b) { return a.day < b.day; });
    // Tariffs from 2023-01-01 and 2024-03-01 give one contract between these two days and one from
    // 2024-03-01 to the end of time.
    for (qsizetype i = 0; i < byDay.size(); ++i) {
        const LegacyTariff& tariff = byDay[i];
        const QString until = i + 1 < byDay.size() ? byDay[i + 1].day : endOfTime;
        contracts.append(
            migratedContract(tariff.day, until, tariff.price, tariff.credit, tariff.monthlyBase,
                             QStringLiteral("Aus planning.json. Inaktiv zur Vermeidung doppelter "
                                            "Kosten.")));
    }

    for (auto it = plans.constBegin(); it != plans.constEnd(); ++it) {
        const LegacyCostPlan& plan = it.value();
        const std::optional<QDate> start = Dates::parse(it.key());
        // Disabled plans and keys that are no valid day are passed over without an error, so they
        // do not stop the rest.
        if (!plan.enabled || !start)
            continue;
        // A year on must still be a day key (29 February gives 28 February).
        const QDate end = start->addYears(1);
        if (!end.isValid() || !Dates::parse(Dates::key(end)))
            continue;
        const QString note =
            QStringLiteral("Aus insights.json. Alter Sammelbetrag gezahlt: ") + NumberText::plain(plan.paid) +
            QStringLiteral(" €, Monatsabschlag ") + NumberText::plain(plan.monthlyAdvance) +
            QStringLiteral(" €. Bitte mit tatsächlichen Zahlungen abgleichen; keine automatische "
                           "Doppelbuchung. ") +
            plan.note;
        contracts.append(
            migratedContract(it.key(), Dates::key(end), plan.price, plan.feedPrice, plan.monthlyBase, note));
    }
    // Set even when both lists were empty, so a later call with data adds nothing.
    migrated = true;
}
