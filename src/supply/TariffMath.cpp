/*
 * Prices a billing period from meter readings, contracts and monthly index values, and derives the
 * price of one extra kWh on a given day. calculate turns the balance between two readings into
 * daily shares, prices each day with the contract and components valid then, and sums the days
 * into one line per component and month, collecting gaps as German issue texts. completed calls it
 * for ever shorter periods until one has a total. The marginal functions check and price a single
 * day without readings. All state is local to a call, and periods are half open: the end day
 * supplies a reading but is not itself priced.
 */
#include "TariffMath.h"

#include "core/Dates.h"
#include "core/Json.h"
#include "meter/MeterMath.h"
#include "platform/AppError.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// 3660 days of 24 hours, measured between the two Brussels midnights.
constexpr qint64 periodLimitSeconds = 316224000;
// The tier is exceeded only above this value, so a basis of exactly 20000 raises no issue.
constexpr double exciseTierKWh = 20000;

const QString singleRate = QStringLiteral("Eintarif");
const QString periodIssue = QStringLiteral("Abrechnungszeitraum fehlt oder ist zu lang.");
// completed compares issues with this exact text to replace it with the missing days, so both
// places must keep using the same constant.
const QString boundaryIssue = QStringLiteral("Zählerstände an Anfang und Ende fehlen.");

QString todayKey()
{
    return Dates::key(QDateTime::currentDateTimeUtc());
}

// Both days must parse and the start must lie before the end, so an empty period is refused. The
// limit is exclusive: a span of exactly 3660 days of 24 hours is already too long.
bool periodUsable(const std::optional<QDate>& start, const std::optional<QDate>& end)
{
    return start && end && *start < *end &&
           Dates::startOfDay(*start).secsTo(Dates::startOfDay(*end)) < periodLimitSeconds;
}

// The first seven characters of a day key are its month, as in "2024-03" for "2024-03-15". Index
// entries and profile weights are looked up by this text.
QString monthKey(QDate day)
{
    return Dates::key(day).left(7);
}

// Going to the first of the month before adding one avoids the clamping of short months: 31
// January becomes 1 January, then 1 February.
QDate nextMonthStart(QDate day)
{
    return QDate(day.year(), day.month(), 1).addMonths(1);
}

// For failures found before a balance exists: the result carries the one issue and no lines or
// allocations.
SupplyResult early(const QString& issue)
{
    SupplyResult result;
    result.issues = {issue};
    return result;
}

// A QSet has no defined iteration order, so sorting gives the same list for the same input on
// every run.
QStringList sorted(const QSet<QString>& texts)
{
    QStringList list(texts.begin(), texts.end());
    std::sort(list.begin(), list.end());
    return list;
}

// One calendar month of the period, clipped to it.
struct MonthSpan
{
    QString key;
    qint64 firstDay = 0; // Julian day numbers, end exclusive
    qint64 endDay = 0;
    // Length of the whole calendar month even when the span is clipped, so a partial month takes
    // only its days' part of the monthly weight.
    int daysInMonth = 0;
    int daysInYear = 0;
    std::optional<double> index; // the month's BELIX, first entry in the given order
};

// A component with its period as day numbers; the line it feeds in the
// month being priced.
struct PreparedPart
{
    // Points into the caller's configuration, which has to outlive the calculation.
    const SupplyComponent* component = nullptr;
    qint64 from = 0;
    qint64 until = 0;
    QString id;
    // The line index holds only while lineMonth equals the month being priced; -1 means no line
    // has been opened yet.
    int lineMonth = -1;
    // An index rather than a pointer, because the vector of lines grows and may move its elements.
    int line = -1;
};

// The components sharing one code are successive or alternative rates of the same charge: at most
// one of them is charged per day.
struct PartGroup
{
    QString code;
    // Indexes into PreparedContract::parts in the contract's order, which decides which rate wins
    // when two cover the same day.
    std::vector<int> parts;
    int missingMonth = -1; // the month whose "Satz fehlt" is already noted
};

// A contract's components grouped by code once, not once per day.
struct PreparedContract
{
    const SupplyContract* contract = nullptr;
    qint64 from = 0;
    qint64 until = 0;
    QString id;
    bool singleRate = false; // meter "Eintarif"
    bool cociter = false;    // supplier "COCITER", case included
    bool prepared = false;
    std::vector<PreparedPart> parts;
    std::vector<PartGroup> groups;
    bool meterNoted = false;
    bool emptyNoted = false;

    // Runs once, on the first day the contract applies; a second call would append every part
    // again. Contracts that never apply are not prepared.
    void prepare()
    {
        prepared = true;
        for (const SupplyComponent& component : contract->components) {
            // Feed components and those of another register cost nothing here. A contract holding
            // only such components ends up without groups, which calculate reports as having no
            // cost components.
            if (component.register_ != contract->meter || component.kind == SupplyKind::feed)
                continue;
            // Both days parse: the configuration passed its check.
            parts.push_back({&component, Dates::parse(component.from)->toJulianDay(),
                             Dates::parse(component.until)->toJulianDay(), Json::uuidText(component.id)});
            const int index = int(parts.size()) - 1;
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const PartGroup& g) { return g.code == component.code; });
            if (group == groups.end())
                groups.push_back({component.code, {index}});
            else
                group->parts.push_back(index);
        }
    }
};

// The readings of the only days the calculation looks at: the year before
// the end and the period, whichever starts earlier, up to the end.
class ReadingWindow
{
public:
    // Both ends are included, so the window needs last >= first and holds last - first + 1 slots.
    // Days outside are dropped, and a later entry for the same day would overwrite an earlier one.
    ReadingWindow(const QList<MeterReading>& readings, qint64 first, qint64 last)
        : m_first(first), m_values(std::size_t(last - first + 1)), m_present(std::size_t(last - first + 1))
    {
        for (const MeterReading& reading : readings) {
            // Every day parses: the readings passed their check.
            const qint64 day = Dates::parse(reading.day)->toJulianDay();
            if (day < first || day > last)
                continue;
            m_values[std::size_t(day - first)] = reading.value;
            // Presence is kept apart from the value because 0 is a valid reading and must not look
            // like a missing one.
            m_present[std::size_t(day - first)] = true;
        }
    }

    // A day outside the window and a day without a reading both give nullopt, so callers need no
    // range check of their own.
    std::optional<double> at(qint64 day) const
    {
        const qint64 index = day - m_first;
        if (index < 0 || index >= qint64(m_values.size()) || !m_present[std::size_t(index)])
            return std::nullopt;
        return m_values[std::size_t(index)];
    }

private:
    qint64 m_first;
    std::vector<double> m_values;
    std::vector<bool> m_present;
};

// Running totals of one line. Once missing is set, the summed amount is withheld at the end, while
// the quantity is still shown.
struct LineSum
{
    SupplyLine line;
    double quantity = 0;
    double amount = 0;
    bool missing = false;
    // Tells "not looked up yet" from "looked up and no price found", since price is empty in both
    // cases.
    bool priced = false;
    std::optional<double> price;
    bool priceNoted = false;
};

// Cuts the period at each first of a month. From 15 January to 10 March 2024 it gives spans of 17,
// 29 and 9 days, ascending and without gaps, the last one ending before 10 March.
std::vector<MonthSpan> monthSpans(QDate start, QDate end, const QList<SupplyIndex>& indexes)
{
    std::vector<MonthSpan> months;
    for (QDate day = start; day < end;) {
        const QDate segmentEnd = std::min(nextMonthStart(day), end);
        MonthSpan month{monthKey(day),     day.toJulianDay(), segmentEnd.toJulianDay(),
                        day.daysInMonth(), day.daysInYear(),  std::nullopt};
        for (const SupplyIndex& index : indexes) {
            if (index.month == month.key) {
                month.index = index.value;
                break;
            }
        }
        months.push_back(month);
        day = segmentEnd;
    }
    return months;
}

} // namespace

namespace TariffMath {

// Invalid input, an unusable period, a meter change or missing boundary readings end the
// calculation with a single issue. Unusable weights end it after the balance is set. Gaps found
// while pricing do not stop it: they are collected as issues and the remaining lines are still
// priced.
SupplyResult calculate(const QString& from, const QString& to, const QList<MeterReading>& readings,
                       const SupplyConfig& config, const QList<SupplyIndex>& indexes, SupplyAllocation method,
                       std::optional<double> scenarioSaldo)
{
    // 1. Validation; the checked copies are not used further.
    try {
        // Has to come first: the steps below dereference parsed contract, component and reading
        // days without testing them.
        config.validated();
        MeterMath::check(readings);
        SupplyConfig::validateIndexes(indexes, todayKey());
    } catch (const std::exception& error) {
        // The text of the failed check becomes the only issue, so no exception from the checks
        // reaches the caller.
        return early(errorText(error));
    }

    // 2. Period.
    const std::optional<QDate> start = Dates::parse(from);
    const std::optional<QDate> end = Dates::parse(to);
    if (!periodUsable(start, end))
        return early(periodIssue);

    // 3. Meter change inside the period; one on its first day is allowed.
    for (const MeterReading& reading : readings) {
        // Day keys compare as text in date order. A change on the end day counts as well, because
        // the balance would then subtract readings of two different meters.
        if (reading.newMeter && from < reading.day && reading.day <= to)
            return early(QStringLiteral("Zählerwechsel: getrennte, geprüfte Abrechnung erforderlich."));
    }

    // 4. Balance.
    const qint64 firstDay = start->toJulianDay();
    const qint64 endDay = end->toJulianDay();
    // One year before the end; Qt turns 29 February into 28 February when the earlier year has no
    // such day.
    const QDate referenceDay = end->addYears(-1);
    // For a period shorter than a year the window starts at the reference day, for a longer one at
    // the period's first day, so both lookups below fall inside it.
    const ReadingWindow readingOf(readings, std::min(firstDay, referenceDay.toJulianDay()), endDay);
    double balance = 0;
    // A finite scenario replaces the measured balance and needs no boundary readings; NaN or
    // infinity falls back to the readings.
    if (scenarioSaldo && std::isfinite(*scenarioSaldo)) {
        balance = *scenarioSaldo;
    } else {
        const auto first = readingOf.at(firstDay);
        const auto last = readingOf.at(endDay);
        if (!first || !last)
            return early(boundaryIssue);
        balance = *last - *first;
    }
    SupplyResult result;
    result.saldo = balance;
    // A surplus is priced as zero consumption: a balance of -300 stays in saldo, energy lines get
    // quantity 0, and annual and capacity charges still accrue.
    const double consumption = balance >= 0 ? balance : 0;

    // 5. Days, as Julian day numbers, walked month by month.
    const qint64 dayCount = endDay - firstDay;
    const std::vector<MonthSpan> months = monthSpans(*start, *end, indexes);

    // 6. Day weights.
    QSet<QString> issues;
    std::vector<double> weights;
    double weightSum = 0;
    // Without consumption there is nothing to spread, so missing daily readings or profile weights
    // do not matter. The weights then stay empty, and the share below must not index them.
    if (consumption > 0) {
        weights.assign(std::size_t(dayCount), 0.0);
        // Each day weighs the difference to the next day's reading, so the end day's reading is
        // needed too. Readings 100, 104, 103, 110 give weights 4, -1 and 7, whose sum 10 is the
        // balance; single days may be negative.
        if (method == SupplyAllocation::readings) {
            for (qint64 i = 0; i < dayCount; ++i) {
                const auto today = readingOf.at(firstDay + i);
                const auto next = readingOf.at(firstDay + i + 1);
                if (!today || !next)
                    issues.insert(QStringLiteral("Tagesablesung fehlt: ") +
                                  Dates::key(QDate::fromJulianDay(firstDay + i)));
                else
                    weights[std::size_t(i)] = *next - *today;
            }
        } else {
            for (const MonthSpan& month : months) {
                const auto weight = config.weights.constFind(month.key);
                // Without a named profile source even existing weights are refused, and every
                // month of the period is reported.
                if (weight == config.weights.constEnd() || config.profileSource.isEmpty()) {
                    issues.insert(QStringLiteral("RLP-Gewicht/Quelle fehlt: ") + month.key);
                    continue;
                }
                // A month's weight is spread evenly over its days: 0.31 in January gives 0.01 a
                // day, and a January clipped to 10 days contributes 0.10.
                const double perDay = *weight / month.daysInMonth;
                for (qint64 day = month.firstDay; day < month.endDay; ++day)
                    weights[std::size_t(day - firstDay)] = perDay;
            }
        }
        // 7. Incomplete or useless weights end the calculation.
        if (!issues.isEmpty()) {
            result.issues = sorted(issues);
            return result;
        }
        for (double weight : weights)
            weightSum += weight;
        // Written as a negation so that a NaN sum is caught too; the shares below divide by this
        // sum.
        if (!(weightSum > 0)) {
            result.issues = {QStringLiteral("Gewichtung ergibt keine positive Summe.")};
            return result;
        }
    }

    // 8. Annual consumption, for tiers and the excise check.
    const QString referenceKey = Dates::key(referenceDay);
    std::optional<double> annual;
    const auto referenceReading = readingOf.at(referenceDay.toJulianDay());
    const auto endReading = readingOf.at(endDay);
    // The measured year needs real readings exactly on the reference day and on the end day; a
    // scenario rules it out.
    bool measured = !scenarioSaldo && !readings.isEmpty() && referenceReading && endReading;
    for (const MeterReading& reading : readings) {
        // The check in step 3 covers only the period. This one also covers the part of the year
        // before it, where a change would make the yearly difference meaningless.
        if (reading.newMeter && referenceKey < reading.day && reading.day <= to)
            measured = false;
    }
    if (measured) {
        // A year with net feed-in counts as zero annual consumption, not as a negative one.
        annual = std::max(0.0, *endReading - *referenceReading);
    } else {
        // Otherwise the period is scaled up by the profile: 900 kWh in a period weighing 0.25 of a
        // year weighing 1.0 gives 3600 kWh. If a month's weight is missing, annual stays empty.
        const auto yearSum = profileSum(referenceDay, *end, config.weights);
        const auto periodSum = profileSum(*start, *end, config.weights);
        if (yearSum && periodSum && *periodSum > 0)
            annual = consumption * *yearSum / *periodSum;
    }
    // The larger of the two, because a period longer than a year can use more than its last year.
    // It serves only the excise check; component prices receive annual itself.
    const double tierBasis = annual && *annual >= consumption ? *annual : consumption;
    const bool exciseCheck = consumption > 0 || annual.has_value();

    // 9. Pricing, day by day.
    std::vector<PreparedContract> contracts;
    contracts.reserve(std::size_t(config.contracts.size()));
    for (const SupplyContract& contract : config.contracts) {
        PreparedContract prepared;
        // Stays valid because the configuration is only read during the calculation.
        prepared.contract = &contract;
        prepared.from = Dates::parse(contract.from)->toJulianDay();
        prepared.until = Dates::parse(contract.until)->toJulianDay();
        prepared.id = Json::uuidText(contract.id);
        prepared.singleRate = contract.meter == singleRate;
        prepared.cociter = contract.supplier == QStringLiteral("COCITER");
        contracts.push_back(std::move(prepared));
    }
    std::vector<LineSum> lines;
    // These three flags report an issue once per calculation, whereas contractNoted below starts
    // afresh each month.
    bool exciseNoted = false;
    bool kvaNoted = false;
    bool feedNoted = false;

    for (int monthIndex = 0; monthIndex < int(months.size()); ++monthIndex) {
        const MonthSpan& month = months[std::size_t(monthIndex)];
        bool contractNoted = false;
        double allocated = 0;
        for (qint64 day = month.firstDay; day < month.endDay; ++day) {
            // The day's part of the consumption in kWh: with 10 kWh and weights 4, -1 and 7 the
            // shares are 4, -1 and 7 kWh.
            const double share =
                consumption > 0 ? consumption * weights[std::size_t(day - firstDay)] / weightSum : 0.0;
            // Added before the contract is looked up, so the monthly allocations sum to the
            // consumption even when some days cannot be priced.
            allocated += share;

            PreparedContract* current = nullptr;
            // The first active contract in configuration order wins; its until day already belongs
            // to the next one.
            for (PreparedContract& candidate : contracts) {
                if (candidate.contract->active && candidate.from <= day && day < candidate.until) {
                    current = &candidate;
                    break;
                }
            }
            if (!current) {
                if (!contractNoted)
                    issues.insert(QStringLiteral("Aktiver Vertrag fehlt: ") + month.key);
                contractNoted = true;
                continue;
            }
            const SupplyContract& contract = *current->contract;
            // The readings give one total only, so a contract with another meter type gets no
            // lines for its days, just one issue per contract.
            if (!current->singleRate) {
                if (!current->meterNoted)
                    issues.insert(QStringLiteral("Separate Zählwerksablesungen für ") + contract.meter +
                                  QStringLiteral(" erforderlich."));
                current->meterNoted = true;
                continue;
            }
            // Only an issue is added; the contract is still priced with the rates it has.
            if (!exciseNoted && current->cociter && exciseCheck && tierBasis > exciseTierKWh) {
                issues.insert(QStringLiteral("Akzisenstaffel über 20.000 kWh nicht hinterlegt."));
                exciseNoted = true;
            }
            if (!current->prepared)
                current->prepare();
            if (current->groups.empty() && !current->emptyNoted) {
                issues.insert(QStringLiteral("Keine Kostenbestandteile: ") + contract.supplier);
                current->emptyNoted = true;
            }

            for (PartGroup& group : current->groups) {
                PreparedPart* part = nullptr;
                // The first part in contract order that covers the day wins, so overlapping rates
                // of one code are never charged twice.
                for (int index : group.parts) {
                    PreparedPart& candidate = current->parts[std::size_t(index)];
                    if (candidate.from <= day && day < candidate.until) {
                        part = &candidate;
                        break;
                    }
                }
                if (!part) {
                    // One issue per code and month, however many days lack a rate; the contract's
                    // other codes are still priced.
                    if (group.missingMonth != monthIndex)
                        issues.insert(QStringLiteral("Satz fehlt: ") + group.code + QStringLiteral(" · ") +
                                      month.key);
                    group.missingMonth = monthIndex;
                    continue;
                }
                const SupplyComponent& component = *part->component;

                double quantity = share;
                bool kvaMissing = false;
                if (component.kind == SupplyKind::annual) {
                    // Fixed charges accrue by day: all of January 2024 gives 31/366 of the yearly
                    // amount.
                    quantity = 1.0 / month.daysInYear;
                } else if (component.kind == SupplyKind::capacity) {
                    // Without compensation the capacity charge has quantity 0. A line still
                    // appears, with amount 0 and without needing a price.
                    if (!contract.compensation) {
                        quantity = 0;
                    } else if (contract.houseKVA) {
                        // For example, 5 kVA over 30 days of a 365-day year sum to 150/365, about
                        // 0.41.
                        quantity = *contract.houseKVA / month.daysInYear;
                    } else {
                        // Counts as if for 1 kVA so that the line exists and its price is still
                        // looked up; kvaMissing then withholds the amount.
                        quantity = 1.0 / month.daysInYear;
                        kvaMissing = true;
                    }
                }

                // The first day a part applies in a month opens its line. A rate that changes in
                // mid-month therefore gives two lines, one per component, told apart by the
                // component id.
                if (part->lineMonth != monthIndex) {
                    part->lineMonth = monthIndex;
                    part->line = int(lines.size());
                    LineSum sum;
                    sum.line.id.reserve(current->id.size() + part->id.size() + month.key.size() + 2);
                    sum.line.id.append(current->id).append(QLatin1Char('|')).append(part->id);
                    sum.line.id.append(QLatin1Char('|')).append(month.key);
                    sum.line.month = month.key;
                    sum.line.name = component.name;
                    sum.line.category = component.category;
                    lines.push_back(std::move(sum));
                }
                // Taken only after the push_back above, which may move the vector's elements; not
                // to be kept beyond this pass.
                LineSum& line = lines[std::size_t(part->line)];
                line.quantity += quantity;
                if (kvaMissing) {
                    line.missing = true;
                    if (!kvaNoted)
                        issues.insert(
                            QStringLiteral("Abgerechnete Haus-Wechselrichterleistung in kVA fehlt."));
                    kvaNoted = true;
                }
                // Skipping the price lookup keeps a missing index value from being reported for
                // something that costs nothing that day.
                if (quantity == 0) {
                    line.amount += 0;
                    continue;
                }
                // One line is one component in one month: its price is the same every day.
                if (!line.priced) {
                    // The price is unset when the component cannot be priced, for instance without
                    // the month's index value; priced still becomes true, so the lookup is not
                    // repeated.
                    line.price = component.gross(month.index, annual);
                    line.priced = true;
                }
                if (!line.price) {
                    line.missing = true;
                    if (!line.priceNoted)
                        issues.insert(QStringLiteral("Betrag/BELIX fehlt: ") + component.name +
                                      QStringLiteral(" · ") + month.key);
                    line.priceNoted = true;
                    continue;
                }
                line.amount += quantity * *line.price;
            }

            // With a negative balance and no compensation the fed-in energy would have to be paid
            // separately. It is not computed here, only noted once.
            if (!feedNoted && balance < 0 && !contract.compensation) {
                issues.insert(QStringLiteral("Einspeisevergütung dokumentiert; separate Einspeisemessung und "
                                             "Abrechnung erforderlich."));
                feedNoted = true;
            }
        }
        result.allocated.insert(month.key, allocated);
    }

    // 10. Result.
    result.lines.reserve(qsizetype(lines.size()));
    for (LineSum& sum : lines) {
        sum.line.quantity = sum.quantity;
        // A line with any unpriced day passes on no amount, so a partial sum cannot be taken for
        // the full cost.
        if (!sum.missing)
            sum.line.amount = sum.amount;
        result.lines.append(std::move(sum.line));
    }
    // Lines arose month by month in ascending order: sorting each month by name
    // orders the whole list by month, then name.
    for (auto begin = result.lines.begin(); begin != result.lines.end();) {
        const auto end = std::find_if(begin, result.lines.end(),
                                      [&](const SupplyLine& line) { return line.month != begin->month; });
        // Stable, so lines of the same name, such as an old and a new rate, keep the order in
        // which they arose.
        std::stable_sort(begin, end,
                         [](const SupplyLine& a, const SupplyLine& b) { return a.name < b.name; });
        begin = end;
    }
    result.issues = sorted(issues);
    return result;
}

// Finds the longest run of finished months from the start that can be fully priced. For 15 January
// to 31 December 2024 and today 10 April 2024, it tries the ends 1 April, 1 March and 1 February
// and keeps the first with a total.
CompletedSupplyReport completed(const QString& from, const QString& to, const QList<MeterReading>& readings,
                                const SupplyConfig& config, const QList<SupplyIndex>& indexes,
                                SupplyAllocation method, const QString& today)
{
    CompletedSupplyReport report;
    const std::optional<QDate> start = Dates::parse(from);
    const std::optional<QDate> end = Dates::parse(to);
    const std::optional<QDate> now = Dates::parse(today);
    // An unreadable today is reported with the same text as an unusable period.
    if (!now || !periodUsable(start, end)) {
        report.notes = {periodIssue};
        return report;
    }

    const QDate currentMonth(now->year(), now->month(), 1);
    // Exclusive end of what may be priced: the running month is left out, and a period that ended
    // earlier keeps its own end.
    const QDate limit = std::min(currentMonth, *end);
    if (*end > currentMonth)
        report.notes.append(QStringLiteral("Ab ") + Dates::key(std::max(currentMonth, *start)) +
                            QStringLiteral(": laufender Monat und spätere Daten ausgeklammert; noch nicht "
                                           "abgeschlossen."));
    if (!(*start < limit))
        return report;

    QList<QDate> ends;
    for (QDate monthStart = nextMonthStart(*start); monthStart < limit; monthStart = monthStart.addMonths(1))
        ends.append(monthStart);
    // Added separately because it need not be the first of a month, as when the period ended on
    // the 15th of an earlier month.
    ends.append(limit);

    QSet<QString> readingDays;
    for (const MeterReading& reading : readings)
        readingDays.insert(reading.day);

    QSet<QString> notes;
    // Latest end first; an earlier one is tried only when the longer period has no total.
    for (auto candidate = ends.crbegin(); candidate != ends.crend(); ++candidate) {
        const QString endKey = Dates::key(*candidate);
        const SupplyResult result = calculate(from, endKey, readings, config, indexes, method, std::nullopt);
        if (result.total()) {
            report.result = result;
            // Like every end here this day is exclusive: the costs run up to the day before it.
            report.through = endKey;
            break;
        }
        // The text names the last day included, hence one day before the exclusive end.
        const QString range =
            from + QStringLiteral(" bis ") + Dates::key(candidate->addDays(-1)) + QStringLiteral(": ");
        for (const QString& issue : result.issues) {
            QString text = issue;
            // The general text is replaced by the boundary days that lack a reading, so the user
            // knows which ones to enter.
            if (issue == boundaryIssue) {
                QStringList missing;
                for (const QString& day : {from, endKey}) {
                    if (!readingDays.contains(day))
                        missing.append(day);
                }
                if (!missing.isEmpty())
                    text = QStringLiteral("Zählerstand fehlt am ") + missing.join(QStringLiteral(" und ")) +
                           QStringLiteral(" (Zeitraumgrenze; keine Schätzung).");
            }
            notes.insert(range + text);
        }
    }
    // Reasons why longer periods failed are kept even when a shorter one succeeded; they follow
    // the note about the running month.
    report.notes.append(sorted(notes));
    return report;
}

// Sums the daily parts of the monthly weights from start up to, but not including, end. An empty
// or reversed range gives 0, while a touched month without a weight gives nullopt, so a gap is not
// mistaken for zero.
std::optional<double> profileSum(QDate start, QDate end, const QMap<QString, double>& weights)
{
    if (!(start < end))
        return 0.0;
    double sum = 0;
    for (QDate day = start; day < end;) {
        const QDate segmentEnd = std::min(nextMonthStart(day), end);
        const auto weight = weights.constFind(monthKey(day));
        if (weight == weights.constEnd())
            return std::nullopt;
        const double perDay = *weight / day.daysInMonth();
        for (qint64 i = day.toJulianDay(); i < segmentEnd.toJulianDay(); ++i)
            sum += perDay;
        day = segmentEnd;
    }
    return sum;
}

// Checks all inputs on every call. For many days over the same inputs, call marginalInputsValid
// once and then checkedMarginal per day.
std::optional<double> marginal(const QString& day, const SupplyConfig& config,
                               const QList<SupplyIndex>& indexes)
{
    if (!marginalInputsValid(config, indexes))
        return std::nullopt;
    return checkedMarginal(day, config, indexes);
}

// Applies the same configuration and index checks as calculate, but reduces a failure to false and
// drops its text.
bool marginalInputsValid(const SupplyConfig& config, const QList<SupplyIndex>& indexes)
{
    try {
        config.validated();
        SupplyConfig::validateIndexes(indexes, todayKey());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Expects inputs that passed marginalInputsValid and does not check them again. The result is the
// sum of the per-kWh prices valid on the day, or nullopt as soon as one part of it is unknown.
std::optional<double> checkedMarginal(const QString& day, const SupplyConfig& config,
                                      const QList<SupplyIndex>& indexes)
{
    const SupplyContract* contract = nullptr;
    for (const SupplyContract& candidate : config.contracts) {
        if (candidate.active && candidate.from <= day && day < candidate.until) {
            contract = &candidate;
            break;
        }
    }
    if (!contract || contract->meter != singleRate)
        return std::nullopt;

    // Collects each code once, whether or not its rate covers the day, so that a gap in a rate's
    // periods is noticed below.
    QStringList codes;
    for (const SupplyComponent& component : contract->components) {
        if (SupplyKinds::perKWh(component.kind) && component.register_ == contract->meter &&
            !codes.contains(component.code))
            codes.append(component.code);
    }
    if (codes.isEmpty())
        return std::nullopt;

    // Stays empty when the series lacks the month; the day then has no price only if a component
    // cannot be priced without it.
    std::optional<double> index;
    const QString month = day.left(7);
    for (const SupplyIndex& entry : indexes) {
        if (entry.month == month) {
            index = entry.value;
            break;
        }
    }

    double sum = 0;
    for (const QString& code : codes) {
        const SupplyComponent* valid = nullptr;
        for (const SupplyComponent& component : contract->components) {
            if (component.code == code && SupplyKinds::perKWh(component.kind) &&
                component.register_ == contract->meter && component.from <= day && day < component.until) {
                valid = &component;
                break;
            }
        }
        // A code without a rate on this day makes the whole price unknown; leaving it out would
        // give a price that is too low.
        if (!valid)
            return std::nullopt;
        // No annual consumption: a tiered rate has no price here.
        const auto price = valid->gross(index, std::nullopt);
        if (!price)
            return std::nullopt;
        sum += *price;
    }
    // Adding finite prices can still overflow, and callers get no infinite or NaN price.
    if (!std::isfinite(sum))
        return std::nullopt;
    return sum;
}

} // namespace TariffMath
