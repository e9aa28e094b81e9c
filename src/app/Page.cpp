/*
 * Ties each page's enum value to its title and symbol name and lays the pages out in sidebar
 * groups. The infos table holds both texts and is indexed by the enum value, so its rows must
 * follow the order of Page::Value. fromRawValue builds its lookup from allCases and rawValue, so a
 * title edited in the table changes the lookup too, and a stored last page with the former title
 * no longer matches. The groups are written by hand, so a new page needs an entry there as well.
 */
#include "Page.h"

#include <QHash>
#include <utility>

namespace {

struct PageInfo
{
    // Read as UTF-8, because the titles hold umlauts; the symbol below is read as Latin-1 and has
    // to stay within it.
    const char* title;
    const char* symbol;
};

// In case order.
constexpr PageInfo infos[Page::count] = {
    {"Pi-Erfassung & MQTT", "server.rack"},
    {"Shelly-Messgeräte", "bolt.horizontal.circle"},
    {"Hilfe & Einrichtung", "questionmark.circle"},
    {"Fusion Forecast", "cloud.sun"},
    {"PV-Überwachung", "waveform.path.ecg"},
    {"Jahresvergleich", "calendar.badge.clock"},
    {"Tarife & Zahlungen", "creditcard"},
    {"PV-Startplanung", "sun.max"},
    {"Erzeugung & Zählerszenarien", "chart.line.uptrend.xyaxis"},
    {"Vorgänge", "clock.arrow.circlepath"},
    {"Monatsberichte", "doc.text"},
    {"Bilanzvergleich", "equal.square"},
    {"Systemdiagnose", "stethoscope"},
    {"Überschussregeln", "bolt.badge.clock"},
    {"Schnittstellen & Widget", "antenna.radiowaves.left.and.right"},
    {"Thread", "point.3.connected.trianglepath.dotted"},
    {"PV-Wirtschaftlichkeit", "chart.line.uptrend.xyaxis"},
    {"Betrieb & Erinnerungen", "calendar.badge.checkmark"},
    {"IKEA DIRIGERA", "house.lodge"},
    {"Software-Update", "arrow.down.circle"},
    {"Mein Dashboard", "square.grid.2x2"},
    {"Geräte verwalten", "slider.horizontal.3"},
    {"Geräteauswertungen", "chart.xyaxis.line"},
    {"Hausbilanz & Kosten", "eurosign.circle"},
    {"Verbrauchshinweise", "bell"},
    {"Sichern & Wiederherstellen", "externaldrive"},
    {"Tuya / Smart Life", "powerplug.fill"},
    {"Überblick", "chart.bar.xaxis"},
    {"Aktuell", "bolt.circle"},
    {"Auswertungen", "doc.text.magnifyingglass"},
    {"Datentabelle", "tablecells"},
    {"Datenquellen", "externaldrive.connected.to.line.below"},
    {"Zählerstände", "gauge.with.needle"},
    {"Ablesezeiträume", "calendar.badge.clock"},
    {"Datenprüfung", "checkmark.shield"},
    {"Sicherung prüfen", "externaldrive.badge.checkmark"},
    {"Matter", "network"},
    {"Tapo-Messgeräte", "powerplug"},
};

const PageInfo& info(Page page)
{
    // The value must lie between 0 and count - 1. Page::help is 2 and gets the third row, "Hilfe &
    // Einrichtung". A table with too few rows would still compile and leave null texts for the
    // last pages.
    return infos[int(Page::Value(page))];
}

template <std::size_t... index>
constexpr std::array<Page, sizeof...(index)> casesInOrder(std::index_sequence<index...>)
{
    // Page has no default constructor, so the array can't be created first and filled in a loop;
    // the expansion names each element, from Page(Value(0)) to Page(Value(37)). A new enum value
    // is picked up without a change here as long as tapo stays last, since count is tapo + 1.
    return {Page(Page::Value(index))...};
}

} // namespace

const std::array<Page, Page::count>& Page::allCases()
{
    static constexpr std::array<Page, count> cases = casesInOrder(std::make_index_sequence<count>());
    return cases;
}

const QList<Page::Group>& Page::groups()
{
    static const QList<Group> sidebar{
        {QStringLiteral("Im Blick"), {dashboard, live, overview, notices}},
        {QStringLiteral("Zähler & Kosten"), {meter, billing, tariffs, balanceCost, economics}},
        {QStringLiteral("Auswertungen"),
         {reports, yearComparison, monthly, deviceAnalysis, activities, reconciliation, table}},
        {QStringLiteral("Planung"), {fusion, pvMonitor, forecast, seasonal, surplus}},
        {QStringLiteral("Geräte & Verbindungen"),
         {devices, collector, shelly, tapo, tuya, matter, thread, dirigera, services}},
        {QStringLiteral("Einstellungen & Wartung"),
         {help, planning, sources, quality, health, recovery, backupCheck, updates}},
    };
    return sidebar;
}

std::optional<Page> Page::fromRawValue(QStringView raw)
{
    // Filled once, on the first call. Titles have to be unique: insert replaces an equal key, so
    // of two pages with one title only the later in declaration order could be found.
    static const QHash<QString, Page> byTitle = [] {
        QHash<QString, Page> titles;
        for (Page page : allCases())
            titles.insert(page.rawValue(), page);
        return titles;
    }();
    const auto it = byTitle.constFind(raw.toString());
    if (it == byTitle.constEnd())
        return std::nullopt;
    return *it;
}

QString Page::rawValue() const
{
    return QString::fromUtf8(info(*this).title);
}

QString Page::symbol() const
{
    return QString::fromLatin1(info(*this).symbol);
}
