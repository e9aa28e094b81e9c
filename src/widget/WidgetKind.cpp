/*
 * Holds the fixed table of widgets and translates sizes between the enum, pixels, stored names and
 * menu titles. The table is built once and handed out by reference, and find searches it by the
 * kind string that placements store. family() runs name() backwards, so the two directions cannot
 * disagree. Adding a size means extending each switch and the candidate list in family().
 */
#include "WidgetKind.h"

namespace WidgetCatalogue {

const QList<WidgetKind>& all()
{
    using enum WidgetFamily;
    // Entries are filled by position: kind, display name, description, families, empty text.
    // Swapping two of the strings would still compile. The first family listed acts as the default
    // size, so the order inside those braces matters.
    static const QList<WidgetKind> kinds{
        {QStringLiteral("EnlumoEnergy"),
         QStringLiteral("Enlumo Energie"),
         QStringLiteral(
             "PV-Ertrag, aktuelle Leistung und Puffer zur Ablesung. Aktualisierung nach Zeitplan."),
         {small, medium},
         QStringLiteral("Enlumo öffnen, um Messwerte bereitzustellen.")},
        {QStringLiteral("EnlumoPVHistory"),
         QStringLiteral("Enlumo PV-Verlauf"),
         QStringLiteral("PV-Erzeugung von Haus und Atelier je Tag · 14 Tage (mittel) oder 30 Tage (groß). "
                        "Lücken bleiben offen; * = vorläufige Tage."),
         {medium, large},
         QStringLiteral("Enlumo öffnen, um den PV-Verlauf bereitzustellen.")},
        {QStringLiteral("EnlumoSolarCharging"),
         QStringLiteral("Enlumo Sonne & Ladungen"),
         QStringLiteral("PV-Erzeugung gesamt und Wallbox-Ladungen je Tag · 14 oder 30 Tage."),
         {medium, large},
         QStringLiteral("Enlumo öffnen, um Sonne & Ladungen bereitzustellen.")},
        {QStringLiteral("EnlumoMeterBuffer"),
         QStringLiteral("Enlumo Ablesepuffer"),
         QStringLiteral("Puffer zur offiziellen Ablesung je erfasstem Zählerstand seit Beginn des "
                        "Ablesezeitraums. Positiv: Zähler unter dem Startstand."),
         {small, medium},
         QStringLiteral("Enlumo öffnen, um den Zählerverlauf bereitzustellen.")},
        {QStringLiteral("EnlumoSourcePower"),
         QStringLiteral("Enlumo Leistung je Quelle"),
         QStringLiteral("Aktuelle Leistung der stärksten Messpunkte (PV, Wallboxen, Shelly, Steckdosen). "
                        "Veraltete Werte sind grau."),
         {medium, large},
         QStringLiteral("Enlumo öffnen, um Messpunkte bereitzustellen.")},
    };
    return kinds;
}

const WidgetKind* find(const QString& kind)
{
    for (const WidgetKind& entry : all()) {
        // The pointer leads into the static table and stays valid while the program runs; the
        // caller must not delete it. Kinds compare exactly, including case.
        if (entry.kind == kind)
            return &entry;
    }
    return nullptr;
}

QSize size(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::small:
        return QSize(170, 170);
    case WidgetFamily::medium:
        return QSize(364, 170);
    case WidgetFamily::large:
        return QSize(364, 382);
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it then gets
    // the small size. Without a default label, compilers can warn when a new size is not handled
    // above.
    return QSize(170, 170);
}

QString name(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::small:
        return QStringLiteral("small");
    case WidgetFamily::medium:
        return QStringLiteral("medium");
    case WidgetFamily::large:
        return QStringLiteral("large");
    }
    return QString();
}

std::optional<WidgetFamily> family(const QString& name)
{
    for (WidgetFamily candidate : {WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large}) {
        // The qualifier is needed because the parameter hides the function of the same name. The
        // match is exact: "small" gives the small size, while "Small" or an empty text gives none.
        if (WidgetCatalogue::name(candidate) == name)
            return candidate;
    }
    return std::nullopt;
}

QString title(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::small:
        return QStringLiteral("klein");
    case WidgetFamily::medium:
        return QStringLiteral("mittel");
    case WidgetFamily::large:
        return QStringLiteral("groß");
    }
    return QString();
}

} // namespace WidgetCatalogue
