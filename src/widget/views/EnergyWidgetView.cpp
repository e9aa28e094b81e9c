/*
 * Builds the column from the entry's snapshot, top to bottom, or shows a hint to open the
 * application and stops when there is none. Freshness is worked out once and decides two things:
 * whether the power value appears and how the state line begins. Yield, day, buffer and last
 * reading are shown even when stale. The helpers above the class code handle missing values and
 * unreadable days, so build adds its labels without checking for them.
 */
#include "EnergyWidgetView.h"

#include "WidgetPalette.h"
#include "WidgetStyle.h"
#include "core/Dates.h"
#include "ui/views/Style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// German form with no fraction for watts and one for anything else; "—"
// alone without a value.
QString number(std::optional<double> value, const QString& unit)
{
    if (!value)
        return QStringLiteral("—");
    // 812.6 W becomes "813 W" and 3.27 kWh becomes "3,3 kWh".
    const int digits = unit == QLatin1String("W") ? 0 : 1;
    return Dates::locale().toString(*value, 'f', digits) + QLatin1Char(' ') + unit;
}

// "14.03.2025" of a Brussels day key; the key itself when it does not parse.
QString dayLabel(const QString& key)
{
    const std::optional<QDate> day = Dates::parse(key);
    return day ? day->toString(QStringLiteral("dd.MM.yyyy")) : key;
}

} // namespace

EnergyWidgetView::EnergyWidgetView(WidgetFamily family, QWidget* parent) : WidgetView(family, parent)
{
    setObjectName(QStringLiteral("EnlumoEnergy"));
}

void EnergyWidgetView::build(QVBoxLayout* column)
{
    using WidgetStyle::Text;
    column->setSpacing(6);
    column->addWidget(WidgetStyle::brand(this));
    if (!entry().snapshot) {
        QLabel* hint = WidgetStyle::label(QStringLiteral("Enlumo öffnen, um Messwerte bereitzustellen."),
                                          Text::caption, QStringLiteral("emptyText"), this);
        hint->setWordWrap(true);
        column->addWidget(hint);
        column->addStretch(1);
        return;
    }
    const PowerSnapshot& snapshot = *entry().snapshot;
    // Judged at the entry's own date, so the second entry turns stale by itself.
    const bool fresh = snapshot.fresh(entry().date);

    // A dash can arise in two ways: a stale snapshot gives "PV —" whatever its value, while a
    // fresh one without pvWatts gives the bare "—" of number().
    QLabel* power =
        WidgetStyle::label(fresh ? number(snapshot.pvWatts, QStringLiteral("W")) : QStringLiteral("PV —"),
                           Text::title2, QStringLiteral("power"), this);
    // The label's font is changed on a copy and set back, which keeps the size that the title
    // style chose.
    QFont bold = power->font();
    bold.setBold(true);
    power->setFont(bold);
    Style::setTextColor(power, WidgetPalette::green());
    column->addWidget(power);

    // The asterisk marks a yield whose day is not complete yet.
    column->addWidget(WidgetStyle::label(QStringLiteral("Ertrag: ") +
                                             number(snapshot.todayKWh, QStringLiteral("kWh")) +
                                             (snapshot.todayComplete ? QString() : QStringLiteral(" *")),
                                         Text::caption, QStringLiteral("yield"), this));
    column->addWidget(WidgetStyle::label(QStringLiteral("Tag: ") + dayLabel(snapshot.day), Text::caption2,
                                         QStringLiteral("day"), this, true));
    column->addWidget(
        WidgetStyle::label(QStringLiteral("Puffer: ") + number(snapshot.bufferKWh, QStringLiteral("kWh")),
                           Text::caption, QStringLiteral("buffer"), this));
    if (family() == WidgetFamily::medium)
        column->addWidget(WidgetStyle::label(
            QStringLiteral("Letzte Ablesung: ") +
                (snapshot.meterDay ? dayLabel(*snapshot.meterDay) : QStringLiteral("unbekannt")),
            Text::caption2, QStringLiteral("lastReading"), this));
    // The moment is moved into the zone of Dates before its clock time is taken; otherwise the
    // hour would be that of whatever zone the value carries.
    const QString time =
        Dates::locale().toString(Dates::inZone(snapshot.generated).time(), QLocale::ShortFormat);
    column->addWidget(WidgetStyle::label(
        (fresh ? QStringLiteral("Stand ") : QStringLiteral("Veraltet / unvollständig · ")) + time,
        Text::caption2, QStringLiteral("state"), this, true));
    column->addStretch(1);
}
