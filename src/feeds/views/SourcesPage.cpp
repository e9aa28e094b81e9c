/*
 * Shows a card for each source state of the store, between an editor for the connection settings
 * and a note on the calculation. SourcesPage lays out its column once and rebuilds all cards in
 * showStates(), at construction and on each statesChanged. A SourceCard reads its state only in
 * the constructor and has no way to update itself, so a change becomes visible only through a new
 * card. Its static functions hold the rules for wording and colour and need no card.
 */
#include "SourcesPage.h"

#include "ConnectionSettingsEditor.h"
#include "core/Dates.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/FeedStore.h"
#include "ui/EnergyPalette.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/MetricCard.h"
#include "ui/views/Style.h"
#include "ui/views/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

const QString calculationNote = QStringLiteral(
    "Berechnung: Tageswerte der PV-Quellen in kWh, Alt-Wallbox aus added_energy in kWh, Tesla-Historie aus "
    "energy_kwh; Leistungsanzeige aus estimated_power_kw. Die Restgröße darf negativ sein (mehr Ladeenergie "
    "als "
    "PV-Erzeugung). Monats-, Quartals-, Jahreszeiten- und Jahreswerte werden aus Tageswerten berechnet; "
    "bereits "
    "aggregierte Quellwerte werden nicht erneut addiert. Kein Rückschluss auf Netzbezug, Einspeisung oder "
    "Eigenverbrauch möglich. Aktualisierung beim Öffnen und per Schaltfläche; letzte erfolgreiche Antworten "
    "werden "
    "lokal für Offline-Nutzung gespeichert.");

const QString chargingNote = QStringLiteral("Ladungen werden vollständig dem Datum des Eintrags zugeordnet; "
                                            "keine Aufteilung über Mitternacht. Innerhalb "
                                            "der verfügbaren Wallboxhistorie bedeutet 0: kein erfasster "
                                            "Vorgang. Eine vollständige Messabdeckung ist damit "
                                            "nicht nachgewiesen. Aktive Tesla-Sitzungen werden einmalig mit "
                                            "ihrem aktuellen Energiewert berücksichtigt.");

} // namespace

// The first match wins. A retired source is shown as such even if it has a cached copy, and a
// cached copy is named before the reading is looked at, so only a reading that is not a cached
// copy counts as loaded.
QString SourceCard::statusText(const SourceState& state)
{
    if (state.source.isRetired())
        return QStringLiteral("AUSSER BETRIEB");
    if (state.cached)
        return QStringLiteral("OFFLINE-KOPIE");
    if (!state.reading)
        return QStringLiteral("AUSSTEHEND");
    return QStringLiteral("GELADEN");
}

// Tests the same conditions in the same order as statusText(), so label and colour agree; a new
// state has to be added to both. Cached and pending share the orange.
QColor SourceCard::statusColor(const SourceState& state, const QPalette& palette)
{
    if (state.source.isRetired()) {
        QColor dimmed = palette.color(QPalette::WindowText);
        dimmed.setAlphaF(0.62f);
        return dimmed;
    }
    if (state.cached || !state.reading)
        return Style::orange();
    return EnergyPalette::generation();
}

QString SourceCard::fetchedText(const QDateTime& fetched)
{
    return QStringLiteral("Zuletzt erfolgreich abgerufen: ") + Dates::dateTimeText(fetched);
}

QString SourceCard::dayRangeText(const Reading& reading)
{
    if (reading.daily.empty())
        return QString();
    // Counts the days with values, not the length of the span: values on 1, 2 and 5 March give 3
    // days, from the 1st to the 5th. This relies on daily being sorted by day. The count has its
    // own arg() call; the two-string arg() then fills the next places, %2 and %3.
    return QStringLiteral("%1 Tage mit Werten · %2 bis %3")
        .arg(reading.daily.size())
        .arg(Dates::key(reading.daily.begin()->first), Dates::key(reading.daily.rbegin()->first));
}

// Adds its parts from top to bottom, so the order of the blocks is the order on the card. Those up
// to the fetch time need only the state; those after the early return need a reading.
SourceCard::SourceCard(const SourceState& state, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("sourceCard.") + state.source.rawValue());
    Style::makeCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // Whatever is not one of these two gets the car charger symbol, so a further PV source has to
    // be added here.
    const bool plant = state.source == Source::house || state.source == Source::studio;
    icon->setPixmap(
        Icons::symbol(plant ? QStringLiteral("sun.max") : QStringLiteral("bolt.car")).pixmap(20, 20));
    header->addWidget(icon);
    QLabel* title = Style::label(state.source.title(), TextStyle::title3, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title, 1);
    QLabel* status = Style::label(statusText(state), TextStyle::caption, this);
    status->setObjectName(QStringLiteral("sourceStatus"));
    status->setWordWrap(false);
    QFont statusFont = status->font();
    statusFont.setBold(true);
    status->setFont(statusFont);
    Style::setTextColor(status, statusColor(state, palette()));
    header->addWidget(status);
    column->addLayout(header);

    // Read when the card is built; an address changed later shows up with the next rebuild of the
    // cards.
    const QString address = ConnectionPreferences::url(state.source).toString();
    auto* link = new WrappedLabel(QString(), this);
    link->setObjectName(QStringLiteral("sourceAddress"));
    link->setTextFormat(Qt::RichText);
    // Rich text would read characters such as & or < in the address as markup, so it is escaped
    // both as link target and as visible text.
    link->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), address.toHtmlEscaped()));
    link->setOpenExternalLinks(true);
    link->setFont(Style::font(TextStyle::callout, link->font()));
    column->addWidget(link);

    QLabel* message = Style::secondaryLabel(state.message, TextStyle::callout, this);
    message->setObjectName(QStringLiteral("sourceMessage"));
    column->addWidget(message);
    if (const auto note = state.source.retirementNote())
        column->addWidget(Style::secondaryLabel(*note, TextStyle::callout, this));
    if (state.fetched) {
        QLabel* fetched = Style::label(fetchedText(*state.fetched), TextStyle::caption, this);
        fetched->setObjectName(QStringLiteral("sourceFetched"));
        column->addWidget(fetched);
    }

    // A source without a reading ends here, with its header, address, message and, where known,
    // retirement note and last fetch time. The dereference below depends on this return.
    if (!state.reading)
        return;
    const Reading& reading = *state.reading;
    if (reading.timestamp)
        column->addWidget(Style::label(QStringLiteral("Zeitstempel der Quelle: ") + *reading.timestamp,
                                       TextStyle::caption, this));
    if (const QString range = dayRangeText(reading); !range.isEmpty()) {
        QLabel* days = Style::label(range, TextStyle::callout, this);
        days->setObjectName(QStringLiteral("sourceDays"));
        column->addWidget(days);
    }
    if (state.source == Source::tesla) {
        auto* metrics = new AdaptiveRow(this);
        metrics->setObjectName(QStringLiteral("teslaMetrics"));
        metrics->addWidget(new MetricCard(QStringLiteral("Leistung laut Quelle"), reading.power,
                                          QStringLiteral("Momentaufnahme · siehe Zeitstempel"),
                                          EnergyPalette::wallbox(), QStringLiteral("kW"), metrics));
        metrics->addWidget(new MetricCard(QStringLiteral("Aktuelle Ladesitzung"), reading.session,
                                          QStringLiteral("Kann mehrere Tage umfassen"),
                                          EnergyPalette::wallbox(), QStringLiteral("kWh"), metrics));
        metrics->addWidget(new MetricCard(QStringLiteral("Lebenszeitzähler"), reading.lifetime,
                                          QStringLiteral("Zeitlich nicht zuordenbar"),
                                          EnergyPalette::wallbox(), QStringLiteral("kWh"), metrics));
        column->addWidget(metrics);
        column->addWidget(Style::secondaryLabel(
            QStringLiteral("Die separate Ladehistorie fließt in die Zeitraumsummen ein. Momentaufnahme und "
                           "Lebenszeitzähler werden nicht zusätzlich addiert."),
            TextStyle::callout, this));
    }
    // Explains how charges are assigned to days, so it accompanies these two sources and not the
    // live Tesla one, whose card has its own explanation above.
    if (state.source == Source::pulsar || state.source == Source::teslaHistory)
        column->addWidget(Style::secondaryLabel(chargingNote, TextStyle::callout, this));
    if (reading.invalidCount >= 1) {
        QLabel* invalid = Style::label(QString::number(reading.invalidCount) +
                                           QStringLiteral(" ungültige oder doppelte Einträge ausgelassen."),
                                       TextStyle::body, this);
        invalid->setObjectName(QStringLiteral("sourceInvalid"));
        Style::setTextColor(invalid, Style::orange());
        column->addWidget(invalid);
    }
}

SourcesPage::SourcesPage(FeedStore& store, QWidget* parent, const QString& dataDirectory)
    : QScrollArea(parent), m_store(store)
{
    setObjectName(QStringLiteral("sourcesPage"));
    // Always shown, since a bar that comes and goes would change the width left for the cards and
    // rewrap their texts.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QVBoxLayout* column = Style::scrollPage(this, 16, QMargins(0, 0, 8, 0));
    QWidget* body = column->parentWidget();

    // Stands outside the cards' widget, so showStates() does not delete it when the store changes.
    m_editor = new ConnectionSettingsEditor(body, dataDirectory);
    column->addWidget(m_editor);
    // The cards are drawn anew in a widget of their own, so that a reader
    // meets them before the note below them.
    auto* cards = new QWidget(body);
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(16);
    column->addWidget(cards);
    QLabel* note = Style::secondaryLabel(calculationNote, TextStyle::callout, body);
    note->setObjectName(QStringLiteral("calculationNote"));
    column->addWidget(note);
    column->addStretch();

    // Drawn once directly because the store may already hold states, which this page would
    // otherwise show only after the next signal.
    showStates();
    connect(&store, &FeedStore::statesChanged, this, [this] { showStates(); });
}

void SourcesPage::showStates()
{
    // The layout gives up each item without its widget, so both are deleted. The cards go at once,
    // so statesChanged must not be set off from a handler inside a card.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SourceState& state : m_store.states())
        m_cards->addWidget(new SourceCard(state, m_cards->parentWidget()));
}
