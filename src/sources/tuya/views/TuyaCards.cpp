/*
 * Turns the store's sockets into cards for the grid base class. A change of the devices or the
 * redraw interval leads to addCards, which builds each card from the store's current list. lines
 * makes the texts without touching a widget, and card only places them.
 */
#include "TuyaCards.h"

#include "core/Dates.h"
#include "sources/tuya/TuyaStore.h"
#include "ui/EnergyPalette.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

using Style::TextStyle;

TuyaCards::TuyaCards(TuyaStore& store, QWidget* parent, Clock clock)
    : LiveCardGrid(QStringLiteral("tuyaCards"), redrawInterval, parent, std::move(clock)), m_store(store)
{
    follow(store, &TuyaStore::devicesChanged);
}

// 1234.5 with "W" gives "1.234,50 W"; a missing value gives a dash, so it cannot be taken for a
// measured zero.
QString TuyaCards::number(const std::optional<double>& value, const QString& unit)
{
    // German whatever the machine's locale: the whole interface is German.
    const QString digits = value ? Dates::locale().toString(*value, 'f', 2) : QStringLiteral("—");
    return digits + QLatin1Char(' ') + unit;
}

// card picks these texts by index, 0 to 4, so a change of their order or number must be made there
// too. The meter's own status text appears only once the reading is no longer fresh at now.
QStringList TuyaCards::lines(const TuyaMeter& meter, const QDateTime& now)
{
    return {meter.name, number(meter.watts, QStringLiteral("W")),
            number(meter.volts, QStringLiteral("V")) + QStringLiteral(" · ") +
                number(meter.amps, QStringLiteral("A")),
            QStringLiteral("Cloud-Abruf: ") + Dates::dateTimeText(meter.received),
            meter.fresh(now) ? QStringLiteral("ONLINE · Cloudzustand")
                             : QStringLiteral("OFFLINE / VERALTET · ") + meter.status};
}

void TuyaCards::addCards(const QDateTime& now)
{
    for (const TuyaMeter& meter : m_store.devices())
        add(card(meter, now));
}

QFrame* TuyaCards::card(const TuyaMeter& meter, const QDateTime& now)
{
    const QStringList texts = lines(meter, now);
    const Card card = LiveCardGrid::card(this, QStringLiteral("tuyaCard"), texts[0], "tuyaName", 18);

    QLabel* power = figure(texts[1], "tuyaPower", card.frame);
    Style::setTextColor(power, EnergyPalette::consumption());
    card.column->addWidget(power);

    card.column->addWidget(line(texts[2], TextStyle::body, "tuyaElectrics", card.frame));
    card.column->addWidget(line(texts[3], TextStyle::caption, "tuyaReceived", card.frame));
    QLabel* state = line(texts[4], TextStyle::caption, "tuyaState", card.frame);
    Style::setSecondary(state);
    card.column->addWidget(state);
    return card.frame;
}
