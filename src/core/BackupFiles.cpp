/*
 * Decides by path alone which files belong in a backup; no file is opened or looked up. A path
 * must first be well formed, and then either equal one of the fixed top-level names or lie
 * directly in one of the known folders. The Shelly folder has a narrower rule of its own. The name
 * lists are built once and shared by reference.
 */
#include "BackupFiles.h"

#include "platform/RelativePath.h"

namespace {

const QString shelly = QStringLiteral("Shelly");

// Only the two ends are compared, so "history-2024-05-01.jsonl" matches and "history.jsonl" does
// not.
bool dayFileName(const QString& name)
{
    return name.startsWith(QLatin1String("history-")) && name.endsWith(QLatin1String(".jsonl"));
}

QStringList makeRoots()
{
    QStringList names{
        QStringLiteral("collector.json"),
        QStringLiteral("connections.json"),
        QStringLiteral("connections.backup.json"),
        QStringLiteral("meter-readings.json"),
        QStringLiteral("meter-readings.backup.json"),
        QStringLiteral("billing-periods.json"),
        QStringLiteral("billing-periods.backup.json"),
        QStringLiteral("reports.json"),
        QStringLiteral("reports.backup.json"),
        QStringLiteral("insights.json"),
        QStringLiteral("insights.backup.json"),
        QStringLiteral("device-reports.json"),
        QStringLiteral("annual-cociter.json"),
        QStringLiteral("annual-cociter.backup.json"),
        QStringLiteral("historical-cociter.json"),
        QStringLiteral("historical-cociter.backup.json"),
        QStringLiteral("planning.json"),
        QStringLiteral("planning.backup.json"),
        QStringLiteral("monthly-reports.json"),
        QStringLiteral("solar-forecast.json"),
        QStringLiteral("fusion-forecast.json"),
        QStringLiteral("fusion-forecast.backup.json"),
        QStringLiteral("supply-contracts.json"),
        QStringLiteral("supply-contracts.backup.json"),
        QStringLiteral("index-series.json"),
        QStringLiteral("index-series.backup.json"),
        QStringLiteral("cociter-review.json"),
        QStringLiteral("cociter-review.backup.json"),
        QStringLiteral("pv-personal-tariffs.json"),
        QStringLiteral("pv-personal-tariffs.backup.json"),
        QStringLiteral("pv-investments.json"),
        QStringLiteral("pv-investments.backup.json"),
    };
    // The cache file of every feed, named after its raw value.
    for (const char* feed : {"house", "studio", "pulsar", "tesla", "teslaHistory"})
        names.append(QLatin1String(feed) + QStringLiteral(".json"));
    return names;
}

} // namespace

namespace BackupFiles {

// Built on the first call and kept for the program's life, so the returned reference stays valid.
const QStringList& roots()
{
    static const QStringList names = makeRoots();
    return names;
}

const QSet<QString>& folders()
{
    static const QSet<QString> names{
        QStringLiteral("Tapo"),      QStringLiteral("Tuya"),     QStringLiteral("Matter"),
        QStringLiteral("Aktuell"),   QStringLiteral("Dirigera"), QStringLiteral("Shelly"),
        QStringLiteral("Collector"),
    };
    return names;
}

bool safePath(const QString& path)
{
    return RelativePath::safe(path);
}

// "collector.json" passes as a top-level name and "Tapo/devices.json" by its folder, while
// "other.json" and "Tapo/a/b.json" fail.
bool supported(const QString& path)
{
    // Skipping empty parts makes "Shelly//latest.json" look like two components, so safePath() has
    // to judge the original path in both branches.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    // Shelly files are settled here: "Shelly/other.json" is refused, though the same name in Tapo
    // would pass.
    if (components.size() == 2 && components[0] == shelly) {
        const QString& name = components[1];
        return safePath(path) &&
               (name == QLatin1String("devices.json") || name == QLatin1String("devices.backup.json") ||
                name == QLatin1String("latest.json") || dayFileName(name));
    }

    if (!safePath(path))
        return false;
    // Refuses hidden files and folders such as "Tapo/.a.json", which safePath() does not rule out.
    for (const QString& component : components) {
        if (component.startsWith(QLatin1Char('.')))
            return false;
    }
    // Day files count only inside a folder; one at the top level has a single component and is
    // refused.
    if (!path.endsWith(QLatin1String(".json")) && !(components.size() == 2 && dayFileName(components[1])))
        return false;
    if (roots().contains(path))
        return true;
    return components.size() == 2 && folders().contains(components[0]);
}

} // namespace BackupFiles
