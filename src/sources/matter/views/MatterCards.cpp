/*
 * Builds one card per energy endpoint of the store, with three measured values and a status line.
 * The store's signals and the grid's timer lead to addCards(), which creates the cards from the
 * store's current state, so no value is kept here. The two static text functions only format;
 * whether a value is fresh is decided in card(), which uses the result for both the colour and the
 * line below the value.
 */
#include "MatterCards.h"

#include "core/Dates.h"
#include "sources/matter/MatterStore.h"
#include "ui/EnergyPalette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Style::TextStyle;

MatterCards::MatterCards(MatterStore& store, QWidget* parent, Clock clock)
    : LiveCardGrid(QStringLiteral("matterCards"), redrawInterval, parent, std::move(clock)), m_store(store)
{
    setAccessibleName(QStringLiteral("Matter-Messpunkte"));
    // The running state belongs here because it decides freshness, and the nodes because the card
    // titles contain their names.
    follow(store, &MatterStore::endpointsChanged, &MatterStore::runningChanged, &MatterStore::nodesChanged);
}

QString MatterCards::valueText(const std::optional<MatterValue>& value, const QString& unit)
{
    if (!value)
        return QStringLiteral("—");
    // Any unit other than "W" gets three decimals: 0.1234 kWh shows 0.123, while 12.34 W shows
    // 12.3.
    const int digits = unit == QStringLiteral("W") ? 1 : 3;
    return Dates::locale().toString(value->value, 'f', digits) + u' ' + unit;
}

QString MatterCards::receivedText(const std::optional<MatterValue>& value, bool fresh)
{
    if (!value)
        return QStringLiteral("Kein Messwert oder Attribut nicht unterstützt");
    // `fresh` is false for an old value as well as for a stopped controller, so the suffix names
    // both causes.
    return QStringLiteral("Empfangen ") + Dates::shortDateTime(value->received) +
           (fresh ? QString() : QStringLiteral(" · veraltet / Controller gestoppt"));
}

void MatterCards::addCards(const QDateTime& now)
{
    for (const MatterEndpoint& endpoint : m_store.endpoints())
        add(card(endpoint, now));
}

QWidget* MatterCards::card(const MatterEndpoint& endpoint, const QDateTime& now)
{
    // A node can have several endpoints; the number tells their cards apart.
    const QString title =
        m_store.name(endpoint.nodeID) + QStringLiteral(" · Messpunkt ") + QString::number(endpoint.endpoint);
    const Card made = LiveCardGrid::card(this, QStringLiteral("matterCard"), title, "matterCardTitle", 16);
    QFrame* card = made.frame;
    QVBoxLayout* column = made.column;

    const auto metric = [&](const QString& label, const std::optional<MatterValue>& value,
                            const QString& unit, const QColor& color, const char* objectName) {
        // The test for a value must stay before the dereference. With the controller stopped, even
        // a value received a second ago is not fresh.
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
    // Negative power counts as generation: -350 W takes the generation colour, 0 W and a missing
    // value the consumption colour. The colour shows only while the value is fresh.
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
