/*
 * Builds the grid's cards from the store's meters, with one moment in time shared by all cards of
 * a build. For each card, lines() first makes the texts and card() then places them in labels by
 * position, so text and layout meet only through the order of that list. Nothing here writes to
 * the store.
 */
#include "TapoCards.h"

#include "core/Dates.h"
#include "sources/tapo/TapoStore.h"
#include "ui/EnergyPalette.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

// A missing reading gives a dash, which stays distinct from a measured zero.
QString watts(const std::optional<double>& value)
{
    return value ? Dates::locale().toString(*value, 'f', 1) + QStringLiteral(" W") : QStringLiteral("— W");
}

// Three decimals keep single watt-hours visible: 0.0124 kWh rounds to 0.012. Unlike in watts(), a
// missing counter drops the unit too.
QString energy(const std::optional<double>& value)
{
    return value ? Dates::locale().toString(*value, 'f', 3) + QStringLiteral(" kWh") : QStringLiteral("—");
}

} // namespace

TapoCards::TapoCards(TapoStore& store, QWidget* parent, Clock clock)
    : LiveCardGrid(QStringLiteral("tapoCards"), redrawInterval, parent, std::move(clock)), m_store(store)
{
    follow(store, &TapoStore::devicesChanged);
}

QStringList TapoCards::lines(const TapoMeter& meter, const QDateTime& now)
{
    QStringList result{meter.name, meter.model + QStringLiteral(" · ") + meter.host, watts(meter.watts),
                       QStringLiteral("Heute: ") + energy(meter.todayKWh) + QStringLiteral(" · Monat: ") +
                           energy(meter.monthKWh),
                       QStringLiteral("Empfangen: ") + Dates::dateTimeText(meter.received)};
    // An absent optional line is left out rather than left blank, so positions after the fifth
    // text vary by meter.
    if (meter.deviceTime)
        result.append(QStringLiteral("Gerätezeit: ") + *meter.deviceTime);
    result.append(meter.fresh(now) ? QStringLiteral("AKTUELL")
                                   : QStringLiteral("VERALTET / OFFLINE · ") + meter.status);
    if (meter.isOn)
        result.append(*meter.isOn ? QStringLiteral("Steckdose eingeschaltet")
                                  : QStringLiteral("Steckdose ausgeschaltet"));
    return result;
}

void TapoCards::addCards(const QDateTime& now)
{
    for (const TapoMeter& meter : m_store.devices())
        add(card(meter, now));
}

QFrame* TapoCards::card(const TapoMeter& meter, const QDateTime& now)
{
    const bool fresh = meter.fresh(now);
    const QStringList texts = lines(meter, now);
    const Card card = LiveCardGrid::card(this, QStringLiteral("tapoCard"), texts[0], "tapoName", 18);
    Style::setTextColor(card.title, EnergyPalette::consumption());
    QVBoxLayout* column = card.column;
    // Index 0 went into the title. The tests on deviceTime and isOn below must match those in
    // lines(), in the same order, or texts land in the wrong labels and the index can run past the
    // end. The freshness text is at index 5 without a device time and at 6 with one.
    qsizetype next = 1;

    QLabel* place = line(texts[next++], TextStyle::caption, "tapoPlace", card.frame);
    Style::setSecondary(place);
    column->addWidget(place);

    QLabel* power = figure(texts[next++], "tapoPower", card.frame);
    if (fresh)
        Style::setTextColor(power, EnergyPalette::consumption());
    else
        Style::setSecondary(power);
    column->addWidget(power);

    column->addWidget(line(texts[next++], TextStyle::body, "tapoCounters", card.frame));
    column->addWidget(line(texts[next++], TextStyle::caption, "tapoReceived", card.frame));
    if (meter.deviceTime)
        column->addWidget(line(texts[next++], TextStyle::caption, "tapoDeviceTime", card.frame));
    QLabel* freshness = line(texts[next++], TextStyle::caption, "tapoFreshness", card.frame);
    Style::setSecondary(freshness);
    column->addWidget(freshness);
    if (meter.isOn)
        column->addWidget(line(texts[next++], TextStyle::caption, "tapoRelay", card.frame));
    return card.frame;
}
