#include "TuyaCards.h"

#include "core/Dates.h"
#include "sources/tuya/TuyaStore.h"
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

QLabel* line(const QString& text, TextStyle style, const char* name, QWidget* parent)
{
    QLabel* label = Style::label(text, style, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TuyaCards::TuyaCards(TuyaStore& store, QWidget* parent, Clock clock)
    : QWidget(parent), m_store(store), m_clock(std::move(clock)), m_grid(new CardGrid(this))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("tuyaCards"));
    connect(&store, &TuyaStore::devicesChanged, this, &TuyaCards::redraw);
    m_timer.setInterval(redrawInterval);
    connect(&m_timer, &QTimer::timeout, this, &TuyaCards::redraw);
    m_timer.start();
    redraw();
}

void TuyaCards::setClock(Clock clock)
{
    m_clock = std::move(clock);
    redraw();
}

QString TuyaCards::number(const std::optional<double>& value, const QString& unit)
{
    // German whatever the machine's locale: the whole interface is German.
    const QString digits = value ? Dates::locale().toString(*value, 'f', 2) : QStringLiteral("—");
    return digits + QLatin1Char(' ') + unit;
}

QStringList TuyaCards::lines(const TuyaMeter& meter, const QDateTime& now)
{
    return {meter.name, number(meter.watts, QStringLiteral("W")),
            number(meter.volts, QStringLiteral("V")) + QStringLiteral(" · ") +
                number(meter.amps, QStringLiteral("A")),
            QStringLiteral("Cloud-Abruf: ") + Dates::dateTimeText(meter.received),
            meter.fresh(now) ? QStringLiteral("ONLINE · Cloudzustand")
                             : QStringLiteral("OFFLINE / VERALTET · ") + meter.status};
}

void TuyaCards::redraw()
{
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QDateTime now = m_clock();
    for (const TuyaMeter& meter : m_store.devices())
        m_grid->addWidget(card(meter, now));
    updateGeometry();
}

QFrame* TuyaCards::card(const TuyaMeter& meter, const QDateTime& now)
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("tuyaCard"));
    card->setAccessibleName(meter.name);
    Style::makeCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const QStringList texts = lines(meter, now);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::symbol(QStringLiteral("powerplug.fill")).pixmap(18, 18));
    title->addWidget(icon);
    title->addWidget(line(texts[0], TextStyle::headline, "tuyaName", card), 1);
    column->addLayout(title);

    QLabel* power = line(texts[1], TextStyle::title2, "tuyaPower", card);
    QFont bold = power->font();
    bold.setBold(true);
    power->setFont(bold);
    Style::setTextColor(power, EnergyPalette::consumption());
    column->addWidget(power);

    column->addWidget(line(texts[2], TextStyle::body, "tuyaElectrics", card));
    column->addWidget(line(texts[3], TextStyle::caption, "tuyaReceived", card));
    QLabel* state = line(texts[4], TextStyle::caption, "tuyaState", card);
    Style::setSecondary(state);
    column->addWidget(state);
    return card;
}
