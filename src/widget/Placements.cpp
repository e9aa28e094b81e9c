/*
 * Stores placed widgets as one settings group per kind, each holding an array "placed" of family,
 * x and y. Both directions walk the catalogue instead of the file or the list, so load returns
 * placements in catalogue order and save writes nothing for a kind the catalogue lacks. Within a
 * kind the order is kept.
 */
#include "Placements.h"

#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QSettings>

namespace Placements {

QString filePath()
{
    return Paths::configHome() + QStringLiteral("/Enlumo/EnlumoWidget.ini");
}

QList<Placement> load()
{
    const auto opened = Settings::openFile(filePath());
    QSettings& settings = *opened;
    QList<Placement> placements;
    for (const WidgetKind& kind : WidgetCatalogue::all()) {
        settings.beginGroup(kind.kind);
        const int count = settings.beginReadArray(QStringLiteral("placed"));
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            const std::optional<WidgetFamily> family =
                WidgetCatalogue::family(settings.value(QStringLiteral("family")).toString());
            // A missing or misspelt family ends here too, because the lookup matches no name; the
            // remaining array entries are still read.
            if (!family || !kind.supports(*family))
                continue;
            // A missing or non-numeric coordinate reads as 0.
            const QPoint position(settings.value(QStringLiteral("x")).toInt(),
                                  settings.value(QStringLiteral("y")).toInt());
            placements.append(Placement{kind.kind, *family, position});
        }
        settings.endArray();
        settings.endGroup();
    }
    return placements;
}

void save(const QList<Placement>& placements)
{
    const auto opened = Settings::openFile(filePath());
    QSettings& settings = *opened;
    // Must come before the loop: a kind without placements is skipped below, so its old group
    // would otherwise survive and its removed widgets would return on the next load.
    settings.clear();
    for (const WidgetKind& kind : WidgetCatalogue::all()) {
        QList<Placement> ofKind;
        for (const Placement& placement : placements) {
            if (placement.kind == kind.kind)
                ofKind.append(placement);
        }
        if (ofKind.isEmpty())
            continue;
        settings.beginGroup(kind.kind);
        settings.beginWriteArray(QStringLiteral("placed"), int(ofKind.size()));
        for (int i = 0; i < ofKind.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("family"), WidgetCatalogue::name(ofKind[i].family));
            settings.setValue(QStringLiteral("x"), ofKind[i].position.x());
            settings.setValue(QStringLiteral("y"), ofKind[i].position.y());
        }
        settings.endArray();
        settings.endGroup();
    }
    settings.sync();
}

} // namespace Placements
