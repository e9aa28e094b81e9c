/*
 * Turns energy rows into cell texts, colours, tooltips, footer texts and CSV, with a constant
 * column list as its only stored data. displayed() settles the row order and cell() then builds
 * one cell at a time, while csv() sorts the rows itself. The position of a column in columns() has
 * to match its case number in cell(), so both change together.
 */
#include "DataTable.h"

#include "feeds/EnergyMath.h"
#include "ui/EnergyPalette.h"
#include "ui/EnergyText.h"

#include <algorithm>

namespace DataTable {

const QList<Column>& columns()
{
    static const QList<Column> list{
        {QStringLiteral("Zeitraum"), 100, 125, false},
        {QStringLiteral("PV Haus"), 90, 110, true},
        {QStringLiteral("PV Atelier"), 90, 110, true},
        {QStringLiteral("Gesamterzeugung"), 130, 145, true},
        {QStringLiteral("Wallboxen erfasst"), 100, 120, true},
        {QStringLiteral("Rechnerischer Rest"), 125, 145, true},
    };
    return list;
}

QString cellText(std::optional<double> value, bool partial)
{
    // An absent value gets no star even when partial is true, so the marker stands only beside a
    // figure.
    return value && partial ? energy(value) + QStringLiteral(" *") : energy(value);
}

Cell cell(const EnergyRow& row, int column, Resolution resolution)
{
    const auto numeric = [](std::optional<double> value, bool partial, const QColor& color) {
        // Without a value the caller's colour is dropped, and DataTableModel then falls back to
        // the placeholder colour.
        return Cell{cellText(value, partial), value ? std::optional(color) : std::nullopt, {}};
    };
    switch (column) {
    case 0:
        return {resolution.label(row.date), QColor(), {}};
    case 1:
        // 28 house days in a period of 31 mark the figure as partial.
        return numeric(row.house, row.houseDays < row.days, EnergyPalette::house());
    case 2:
        return numeric(row.studio, row.studioDays < row.days, EnergyPalette::studio());
    case 3:
        return numeric(row.generation(), !row.complete(), EnergyPalette::generation());
    case 4:
        return numeric(row.wallbox, false, EnergyPalette::wallbox());
    case 5: {
        const auto balance = row.balance();
        // A negative rest takes the consumption colour and zero the generation colour; for an
        // absent balance numeric() drops the colour chosen here.
        Cell rest =
            numeric(balance, !row.complete(),
                    balance && *balance < 0 ? EnergyPalette::consumption() : EnergyPalette::generation());
        rest.toolTip =
            QStringLiteral("PV-Erzeugung minus erfasste Wallboxenergie; kein gemessener Hausverbrauch");
        return rest;
    }
    }
    return {};
}

QList<EnergyRow> displayed(const QList<EnergyRow>& buckets, bool reverse)
{
    QList<EnergyRow> rows = buckets;
    // This flips the list and does not sort it, so newest first holds only for buckets that arrive
    // in ascending order.
    if (reverse)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

QString orderTitle(bool reverse)
{
    return reverse ? QStringLiteral("Neueste zuerst ↓") : QStringLiteral("Älteste zuerst ↑");
}

QString footerCount(qsizetype displayedRows)
{
    return QString::number(displayedRows) + QStringLiteral(" Zeilen");
}

QString footerTotals(const QList<EnergyRow>& filtered)
{
    QList<std::optional<double>> generation, wallbox;
    for (const EnergyRow& row : filtered) {
        generation.append(row.generation());
        wallbox.append(row.wallbox);
    }
    return QStringLiteral("PV: %1 kWh · Wallbox erfasst: %2 kWh")
        .arg(energy(EnergyMath::sum(generation)), energy(EnergyMath::sum(wallbox)));
}

QString csv(const QList<EnergyRow>& buckets, Resolution resolution)
{
    QList<EnergyRow> ascending = buckets;
    // Equal dates keep their incoming order.
    std::stable_sort(ascending.begin(), ascending.end(),
                     [](const EnergyRow& a, const EnergyRow& b) { return a.date < b.date; });
    return EnergyMath::csv(ascending, resolution);
}

QString fileName(Resolution resolution)
{
    return QStringLiteral("Enlumo-") + resolution.rawValue();
}

} // namespace DataTable
