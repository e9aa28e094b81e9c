// The six notice rules.
#include "InsightEnergy.h"
#include "InsightMath.h"
#include "core/Dates.h"
#include "core/NumberText.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace {

// In seconds. An ordinary night from 00:00 to 06:00 has 21600, so up to an hour of it may go
// unmeasured.
constexpr double nightCoverageNeeded = 18000; // five hours
// The least DeviceDay::coverage() a day needs to count in the weekly comparison.
constexpr double dayCoverageNeeded = 0.8;
constexpr int daysPerWeek = 7;

// Rule 1: several main measuring points in one consumer group.
void duplicateMainMeters(const QList<DeviceProfile>& profiles, QList<InsightNotice>& notices)
{
    // Maps each group key to its position in the list below. The list carries the settings order,
    // which a hash would lose, so the notices come out in the same order on each call.
    QHash<QString, qsizetype> groupOf;
    QList<QList<const DeviceProfile*>> groups;
    for (const DeviceProfile& profile : profiles) {
        if (!profile.primary || profile.retired)
            continue;
        const QString key = InsightMath::consumerGroup(profile);
        const auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            // The size before appending is the position the new group is about to take.
            groupOf.insert(key, groups.size());
            groups.append({&profile});
        } else {
            groups[*found].append(&profile);
        }
    }
    for (const QList<const DeviceProfile*>& group : groups) {
        // A single main point is the normal case; from two on, selected() leaves the whole group
        // out.
        if (group.size() < 2)
            continue;
        QStringList names;
        for (const DeviceProfile* profile : group)
            names.append(profile->name);
        // The id carries the consumer text of the first profile as entered, not the trimmed group
        // key.
        notices.append({QStringLiteral("duplicate:") + group.first()->consumer,
                        QStringLiteral("Mehrfachmessung ungeklärt"),
                        names.join(QStringLiteral(", ")) +
                            QStringLiteral(": nur einen Hauptmesspunkt auswählen; Gruppe ist aus "
                                           "Gerätesummen ausgeschlossen.")});
    }
}

// The bounds shared by the night and week rules, worked out once per call. On 15 March the week
// keys are 8 March and 1 March: this week runs from 8 to 14 March, last week from 1 to 7 March,
// and the unfinished today is in neither.
struct Today
{
    QString key;
    QString thisWeekKey;   // today minus 7 days
    QString lastWeekKey;   // today minus 14 days
    qint64 nightStart = 0; // local midnight
    qint64 nightEnd = 0;   // local 06:00
};

Today today(const QDateTime& now)
{
    const QDate day = Dates::day(now);
    Today result;
    result.key = Dates::key(day);
    result.thisWeekKey = Dates::key(day.addDays(-7));
    result.lastWeekKey = Dates::key(day.addDays(-14));
    // Local hours 0 to 5 of one Brussels day are one unbroken stretch, also
    // on the days the clocks change at 2 and 3 o'clock.
    result.nightStart = Dates::startOfDay(day).toMSecsSinceEpoch();
    // Taken from the wall clock: midnight plus six hours would be 07:00 or 05:00 on the days the
    // clocks change.
    result.nightEnd = QDateTime(day, QTime(6, 0), Dates::timeZone()).toMSecsSinceEpoch();
    return result;
}

// Rule 5 on the device's samples among `allNight`, those of every device in
// the early hours of today.
void nightBaseLoad(const DeviceProfile& profile, const QList<DeviceSample>& allNight, const Today& day,
                   QList<InsightNotice>& notices)
{
    QList<DeviceSample> night;
    for (const DeviceSample& sample : allNight) {
        if (InsightEnergy::sameDevice(sample.device, profile.id))
            night.append(sample);
    }
    if (night.isEmpty())
        return;
    // Integrating the night samples alone counts just the time between them, without the stretch
    // that leads in from before midnight. Pairs further apart than their gap limit add nothing.
    // Samples every 300 s from 00:00 to 05:00, with a limit of at least 300 s, give 18000 s and
    // just suffice.
    double covered = 0;
    for (const DeviceDay& entry : InsightMath::days(night))
        covered += entry.seconds;
    if (covered < nightCoverageNeeded)
        return;
    // The lowest reading stands for the base load, so a single sample at or below the profile's
    // baseWatts is enough to prevent the notice.
    double lowest = night.first().watts;
    for (const DeviceSample& sample : night)
        lowest = std::min(lowest, sample.watts);
    if (lowest > profile.baseWatts) {
        // The day in the id gives each night a notice of its own, unlike the offline, power and
        // duration ids, which stay the same from day to day.
        notices.append({profile.id + QStringLiteral(":base:") + day.key,
                        profile.name + QStringLiteral(": hohe Nachtgrundlast"),
                        QStringLiteral("Mindestens %1 W während der beobachteten Nacht (mindestens fünf "
                                       "Stunden Abdeckung).")
                            .arg(NumberText::fixedC(lowest, 0))});
    }
}

// Rule 6 on the well-covered days of the last two weeks before today.
void weeklyIncrease(const DeviceProfile& profile, const QList<DeviceDay>& days, const Today& day,
                    QList<InsightNotice>& notices)
{
    int thisWeekDays = 0;
    int lastWeekDays = 0;
    double thisWeek = 0;
    double lastWeek = 0;
    for (const DeviceDay& entry : days) {
        // Day keys are compared as text, from lastWeekKey up to but not including today.
        if (entry.day < day.lastWeekKey || !(entry.day < day.key) ||
            !InsightEnergy::sameDevice(entry.device, profile.id))
            continue;
        // A day key that does not parse has coverage 0.
        if (!(entry.coverage() >= dayCoverageNeeded))
            continue;
        if (entry.day >= day.thisWeekKey) {
            ++thisWeekDays;
            thisWeek += entry.kWh;
        } else {
            ++lastWeekDays;
            lastWeek += entry.kWh;
        }
    }
    // Both weeks need all seven days well covered. One thin day prevents the notice, as sums over
    // different numbers of days would not compare.
    if (thisWeekDays != daysPerWeek || lastWeekDays != daysPerWeek)
        return;
    // Both a rise by half and a rise by 1 kWh must be exceeded. After 10 kWh last week the limit
    // is 15; after 1 kWh it is 2 rather than 1.5, so small consumers do not trigger it by trifles.
    if (thisWeek > std::max(1.5 * lastWeek, lastWeek + 1)) {
        notices.append({profile.id + QStringLiteral(":week:") + day.key,
                        profile.name + QStringLiteral(": Wochenverbrauch gestiegen"),
                        QStringLiteral("%1 statt %2 kWh beobachtet; beide Wochen mindestens 80 % je Tag "
                                       "abgedeckt.")
                            .arg(NumberText::fixedC(thisWeek, 2), NumberText::fixedC(lastWeek, 2))});
    }
}

} // namespace

namespace InsightMath {

QList<InsightNotice> notices(const QList<DeviceProfile>& profiles, const QList<DeviceSample>& input,
                             const QDateTime& now, const std::optional<QList<DeviceDay>>& cachedDays,
                             const std::optional<QList<DeviceRun>>& cachedRuns)
{
    // The steps below rely on time order: the last sample met per device is its latest, and the
    // night is found by binary search.
    const QList<DeviceSample> all = samples(input);
    const QList<DeviceDay> dayList = cachedDays ? *cachedDays : days(all);
    const Today day = today(now);
    const qint64 nowMsecs = now.toMSecsSinceEpoch();

    // The last sample of each device, in one walk; the samples stay in place.
    InsightEnergy::DeviceIds ids;
    std::vector<const DeviceSample*> lastOf;
    for (const DeviceSample& sample : all) {
        const auto id = std::size_t(ids.of(sample.device));
        if (id == lastOf.size())
            lastOf.push_back(nullptr);
        // Later samples overwrite earlier ones. The pointers lead into `all`, which must therefore
        // stay unchanged until the end of the function.
        lastOf[id] = &sample;
    }
    QHash<QString, const DeviceSample*> latestByDevice;
    for (std::size_t id = 0; id < lastOf.size(); ++id)
        latestByDevice.insert(ids.name(int(id)), lastOf[id]);

    // Local hours 0 to 5 of today, found by time in the sorted samples.
    const auto byTime = [](const DeviceSample& sample, qint64 msecs) {
        return sample.date.toMSecsSinceEpoch() < msecs;
    };
    const auto nightBegin = std::lower_bound(all.cbegin(), all.cend(), day.nightStart, byTime);
    // The end is exclusive, so a sample at exactly 06:00 is not part of the night.
    const auto nightEnd = std::lower_bound(nightBegin, all.cend(), day.nightEnd, byTime);
    const QList<DeviceSample> night(nightBegin, nightEnd);

    // Without cached runs, every profile's runs come from one walk.
    QList<QList<DeviceRun>> detected;
    // All profiles go in, retired ones too, so that detected[index] below belongs to
    // profiles[index].
    if (!cachedRuns)
        detected = runs(all, profiles);

    QList<InsightNotice> result;
    duplicateMainMeters(profiles, result);

    for (qsizetype index = 0; index < profiles.size(); ++index) {
        const DeviceProfile& profile = profiles[index];
        if (profile.retired)
            continue;
        const DeviceSample* last = latestByDevice.value(profile.id);
        if (!last)
            continue; // no samples, no notice
        const DeviceSample& latest = *last;
        const double age = double(nowMsecs - latest.date.toMSecsSinceEpoch()) / 1000.0;
        // With a gap limit of 300 s a sample 300 s old still counts as current and one 301 s old
        // does not. A sample dated after now has a negative age and counts as current.
        const bool offline = age > latest.maxGap;

        // Power and duration describe the present, so they are judged only while the device
        // reports. The night and week rules look back and run in either case.
        if (offline) {
            result.append({profile.id + QStringLiteral(":offline"),
                           profile.name + QStringLiteral(": Messwerte fehlen"),
                           QStringLiteral("Letzter Messpunkt: ") + Dates::shortDateTime(latest.date) +
                               QStringLiteral(". Alte Werte werden nicht als Nullverbrauch gewertet.")});
        } else {
            if (latest.watts > profile.warningWatts) {
                result.append({profile.id + QStringLiteral(":power"),
                               profile.name + QStringLiteral(": hohe Leistung"),
                               QStringLiteral("%1 W überschreiten die eingestellte Schwelle %2 W.")
                                   .arg(NumberText::fixedC(latest.watts, 0),
                                        NumberText::fixedC(profile.warningWatts, 0))});
            }
            std::optional<DeviceRun> newest;
            if (cachedRuns) {
                // Cached runs may mix devices. The first match is taken as the newest, so each
                // device's runs must come latest first, the order runs() promises.
                const auto found =
                    std::find_if(cachedRuns->cbegin(), cachedRuns->cend(), [&](const DeviceRun& run) {
                        return InsightEnergy::sameDevice(run.device, profile.id);
                    });
                if (found != cachedRuns->cend())
                    newest = *found;
            } else if (!detected[index].isEmpty()) {
                newest = detected[index].first();
            }
            // The start of the status text is what marks a run as still going, so changing that
            // wording where runs are made would silence this rule. With a limit of 2 hours, a run
            // of exactly 7200 s gives no notice yet.
            if (newest && newest->status.startsWith(QStringLiteral("Offen")) &&
                double(newest->start.msecsTo(newest->end)) / 1000.0 > profile.warningHours * 3600) {
                result.append({profile.id + QStringLiteral(":duration"),
                               profile.name + QStringLiteral(": langer Betrieb"),
                               QStringLiteral("Die eingestellte Laufzeitgrenze wurde überschritten. "
                                              "Automatische Erkennung prüfen.")});
            }
        }
        nightBaseLoad(profile, night, day, result);
        weeklyIncrease(profile, dayList, day, result);
    }
    return result;
}

} // namespace InsightMath
