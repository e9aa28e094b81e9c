#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <optional>

// The three fixed window sizes a widget comes in.
enum class WidgetFamily
{
    small,
    medium,
    large
};

// One of the five widgets the program offers.
struct WidgetKind
{
    // Identifies placed widgets across versions; never changes.
    QString kind;
    QString displayName;
    QString description;
    // The sizes it comes in, the first being its default.
    QList<WidgetFamily> families;
    // What it shows without a snapshot.
    QString emptyText;

    bool supports(WidgetFamily family) const { return families.contains(family); }
};

namespace WidgetCatalogue {

// The five widgets in the order the picker lists them.
const QList<WidgetKind>& all();
const WidgetKind* find(const QString& kind);

// Window size of a family, in pixels.
QSize size(WidgetFamily family);
// "small", "medium", "large": the names of the command line and the settings.
QString name(WidgetFamily family);
std::optional<WidgetFamily> family(const QString& name);
// "klein", "mittel", "groß": what the menus show.
QString title(WidgetFamily family);

} // namespace WidgetCatalogue
