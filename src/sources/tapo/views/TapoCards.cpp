#include "TapoCards.h"

#include "core/Dates.h"
#include "sources/tapo/TapoStore.h"
#include "ui/EnergyPalette.h"
#include "ui/views/CardGrid.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

QString watts(const std::optional<double>& value)
{
    return value ? Dates::locale().toString(*value, 'f', 1) + QStringLiteral(" W") : QStringLiteral("— W");
}

QString energy(const std::optional<double>& value)
{
    return value ? Dates::locale().toString(*value, 'f', 3) + QStringLiteral(" kWh") : QStringLiteral("—");
}

QLabel* line(const QString& text, TextStyle style, const char* name, QWidget* parent)
{
    QLabel* label = Style::label(text, style, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TapoCards::TapoCards(TapoStore& store, QWidget* parent, Clock clock)
    : QWidget(parent), m_store(store), m_clock(std::move(clock)), m_grid(new CardGrid(this))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("tapoCards"));
    connect(&store, &TapoStore::devicesChanged, this, &TapoCards::redraw);
    m_timer.setInterval(redrawInterval);
    connect(&m_timer, &QTimer::timeout, this, &TapoCards::redraw);
    m_timer.start();
    redraw();
}

void TapoCards::setClock(Clock clock)
{
    m_clock = std::move(clock);
    redraw();
}

QStringList TapoCards::lines(const TapoMeter& meter, const QDateTime& now)
{
    QStringList result{meter.name, meter.model + QStringLiteral(" · ") + meter.host, watts(meter.watts),
                       QStringLiteral("Heute: ") + energy(meter.todayKWh) + QStringLiteral(" · Monat: ") +
                           energy(meter.monthKWh),
                       QStringLiteral("Empfangen: ") + Dates::dateTimeText(meter.received)};
    if (meter.deviceTime)
        result.append(QStringLiteral("Gerätezeit: ") + *meter.deviceTime);
    result.append(meter.fresh(now) ? QStringLiteral("AKTUELL")
                                   : QStringLiteral("VERALTET / OFFLINE · ") + meter.status);
    if (meter.isOn)
        result.append(*meter.isOn ? QStringLiteral("Steckdose eingeschaltet")
                                  : QStringLiteral("Steckdose ausgeschaltet"));
    return result;
}

void TapoCards::redraw()
{
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QDateTime now = m_clock();
    for (const TapoMeter& meter : m_store.devices())
        m_grid->addWidget(card(meter, now));
    updateGeometry();
}

QFrame* TapoCards::card(const TapoMeter& meter, const QDateTime& now)
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("tapoCard"));
    card->setAccessibleName(meter.name);
    Style::makeCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const bool fresh = meter.fresh(now);
    const QStringList texts = lines(meter, now);
    qsizetype next = 0;

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::symbol(QStringLiteral("powerplug.fill")).pixmap(18, 18));
    title->addWidget(icon);
    QLabel* name = line(texts[next++], TextStyle::headline, "tapoName", card);
    Style::setTextColor(name, EnergyPalette::consumption());
    title->addWidget(name, 1);
    column->addLayout(title);

    QLabel* place = line(texts[next++], TextStyle::caption, "tapoPlace", card);
    Style::setSecondary(place);
    column->addWidget(place);

    QLabel* power = line(texts[next++], TextStyle::title2, "tapoPower", card);
    QFont bold = power->font();
    bold.setBold(true);
    power->setFont(bold);
    if (fresh)
        Style::setTextColor(power, EnergyPalette::consumption());
    else
        Style::setSecondary(power);
    column->addWidget(power);

    column->addWidget(line(texts[next++], TextStyle::body, "tapoCounters", card));
    column->addWidget(line(texts[next++], TextStyle::caption, "tapoReceived", card));
    if (meter.deviceTime)
        column->addWidget(line(texts[next++], TextStyle::caption, "tapoDeviceTime", card));
    QLabel* freshness = line(texts[next++], TextStyle::caption, "tapoFreshness", card);
    Style::setSecondary(freshness);
    column->addWidget(freshness);
    if (meter.isOn)
        column->addWidget(line(texts[next++], TextStyle::caption, "tapoRelay", card));
    return card;
}
