#include "MatterCards.h"

#include "core/Dates.h"
#include "sources/matter/MatterStore.h"
#include "ui/EnergyPalette.h"
#include "ui/views/CardGrid.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Style::TextStyle;

MatterCards::MatterCards(MatterStore& store, QWidget* parent, Clock clock)
    : QWidget(parent), m_store(store), m_clock(std::move(clock)), m_grid(new CardGrid(this))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("matterCards"));
    setAccessibleName(QStringLiteral("Matter-Messpunkte"));
    connect(&store, &MatterStore::endpointsChanged, this, &MatterCards::redraw);
    connect(&store, &MatterStore::runningChanged, this, &MatterCards::redraw);
    connect(&store, &MatterStore::nodesChanged, this, &MatterCards::redraw);
    m_timer.setInterval(redrawInterval);
    connect(&m_timer, &QTimer::timeout, this, &MatterCards::redraw);
    m_timer.start();
    redraw();
}

void MatterCards::setClock(Clock clock)
{
    m_clock = std::move(clock);
    redraw();
}

QString MatterCards::valueText(const std::optional<MatterValue>& value, const QString& unit)
{
    if (!value)
        return QStringLiteral("—");
    const int digits = unit == QStringLiteral("W") ? 1 : 3;
    return Dates::locale().toString(value->value, 'f', digits) + u' ' + unit;
}

QString MatterCards::receivedText(const std::optional<MatterValue>& value, bool fresh)
{
    if (!value)
        return QStringLiteral("Kein Messwert oder Attribut nicht unterstützt");
    return QStringLiteral("Empfangen ") + Dates::shortDateTime(value->received) +
           (fresh ? QString() : QStringLiteral(" · veraltet / Controller gestoppt"));
}

void MatterCards::redraw()
{
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QDateTime now = m_clock();
    for (const MatterEndpoint& endpoint : m_store.endpoints())
        m_grid->addWidget(card(endpoint, now));
    updateGeometry();
}

QWidget* MatterCards::card(const MatterEndpoint& endpoint, const QDateTime& now)
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("matterCard"));
    const QString title =
        m_store.name(endpoint.nodeID) + QStringLiteral(" · Messpunkt ") + QString::number(endpoint.endpoint);
    card->setAccessibleName(title);
    Style::makeCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::symbol(QStringLiteral("powerplug.fill")).pixmap(18, 18));
    heading->addWidget(icon);
    QLabel* name = Style::label(title, TextStyle::headline, card);
    name->setObjectName(QStringLiteral("matterCardTitle"));
    heading->addWidget(name, 1);
    column->addLayout(heading);

    const auto metric = [&](const QString& label, const std::optional<MatterValue>& value,
                            const QString& unit, const QColor& color, const char* objectName) {
        const bool fresh = m_store.running() && value && value->isFresh(now);
        auto* row = new QHBoxLayout;
        row->addWidget(Style::label(label, TextStyle::body, card));
        row->addStretch(1);
        QLabel* text = Style::label(valueText(value, unit), TextStyle::body, card);
        text->setObjectName(QLatin1String(objectName));
        QFont digits = text->font();
        digits.setFamily(QStringLiteral("monospace"));
        text->setFont(digits);
        if (fresh)
            Style::setTextColor(text, color);
        else
            Style::setSecondary(text);
        row->addWidget(text);
        column->addLayout(row);
        QLabel* received = Style::secondaryLabel(receivedText(value, fresh), TextStyle::caption, card);
        received->setObjectName(QLatin1String(objectName) + QStringLiteral("Received"));
        column->addWidget(received);
    };
    const bool generating = endpoint.watts && endpoint.watts->value < 0;
    metric(QStringLiteral("Leistung"), endpoint.watts, QStringLiteral("W"),
           generating ? EnergyPalette::generation() : EnergyPalette::consumption(), "matterPower");
    metric(QStringLiteral("Bezug gesamt"), endpoint.importedKWh, QStringLiteral("kWh"),
           EnergyPalette::consumption(), "matterImported");
    metric(QStringLiteral("Einspeisung gesamt"), endpoint.exportedKWh, QStringLiteral("kWh"),
           EnergyPalette::generation(), "matterExported");
    QLabel* status = Style::secondaryLabel(endpoint.status, TextStyle::caption, card);
    status->setObjectName(QStringLiteral("matterStatus"));
    status->setWordWrap(true);
    column->addWidget(status);
    return card;
}
