/*
 * Shows one year of the card archive at a time, below a row of year buttons and a line naming the
 * months without a card. Both a click and setYear lead through setYear to showYear, which is the
 * single place that fills the missing line and the cards. Creating cards is put off until the
 * group is first opened; from then on each change of year replaces them, even while the group is
 * closed. The archive itself is a constant copy.
 */
#include "HistoricalCOCITERView.h"

#include "PVFields.h"
#include "core/NumberText.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using Style::named;
using Style::TextStyle;

namespace {

// How many months of a year the archive is expected to hold: the current
// year's cards are researched up to October.
int expectedMonths(const QString& year)
{
    return year == QLatin1String("2026") ? 10 : 12;
}

QString priceText(const std::optional<double>& price)
{
    // The archive's price is in euros per kWh and is shown in cents with three digits: 0.12345
    // becomes "12,345 ct/kWh". A month without a price gets a sentence instead of a zero.
    if (!price)
        return QStringLiteral("Noch nicht bewertbar");
    return NumberText::german(*price * 100, 3) + QStringLiteral(" ct/kWh");
}

} // namespace

HistoricalCOCITERView::HistoricalCOCITERView(HistoricalCOCITER history, QWidget* parent)
    : QWidget(parent), m_history(std::move(history))
{
    setObjectName(QStringLiteral("historicalArchive"));
    auto* content = new QWidget(this);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(8);

    m_content->addWidget(
        named(Style::label(m_history.scope, TextStyle::caption, content), QStringLiteral("historicalScope")));
    m_content->addWidget(
        named(Style::label(QStringLiteral(
                               "Keine automatische Fortschreibung fehlender Monate. Januar 2021 enthält eine "
                               "widersprüchliche Einheit und bleibt unbewertet. Seit Juli 2022 gilt in den "
                               "betroffenen vorhandenen Karten der dokumentierte Krisen-Deckel; die Formel "
                               "wird mit dem tatsächlichen Monatsindex berechnet, nicht mit dem "
                               "Beispielindex des Vormonats."),
                           TextStyle::caption, content),
              QStringLiteral("historicalRules")));

    // A segmented picker: one checkable button per year, exactly one down.
    auto* picker = named(new QWidget(content), QStringLiteral("historicalYear"));
    picker->setAccessibleName(QStringLiteral("Jahr"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    for (const QString& option : years) {
        // The object name ends in the year, for example historicalYear2025, because setYear finds
        // the button again by that name.
        QPushButton* segment = Style::button(option, QStringLiteral("historicalYear") + option, picker);
        segment->setCheckable(true);
        // The initial state is set before the signal is connected, so the constructor does not
        // trigger setYear while the labels and the card list are still missing.
        segment->setChecked(option == m_year);
        segment->setAccessibleDescription(QStringLiteral("Jahr"));
        group->addButton(segment);
        segments->addWidget(segment);
        // A change of year toggles two buttons, the old one off and the new one on; only the one
        // going on may act, or the year would be handled twice.
        connect(segment, &QPushButton::toggled, this, [this, option](bool on) {
            if (on)
                setYear(option);
        });
    }
    segments->addStretch(1);
    m_content->addWidget(picker);

    // The text stays empty here; showYear fills it and hides the label when no month is missing.
    m_missing =
        named(Style::label(QString(), TextStyle::caption, content), QStringLiteral("historicalMissing"));
    Style::setTextColor(m_missing, Style::orange());
    m_content->addWidget(m_missing);

    m_cards = named(new QWidget(content), QStringLiteral("historicalCards"));
    auto* cardColumn = new QVBoxLayout(m_cards);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(12);
    m_content->addWidget(m_cards);

    m_content->addWidget(PVFields::link(QStringLiteral("COCITER-Tarifarchiv"), m_history.archive,
                                        QStringLiteral("historicalArchiveLink"), content));
    m_content->addWidget(PVFields::link(QStringLiteral("COCITER-Erklärung zum Preisdeckel"),
                                        m_history.capSource, QStringLiteral("historicalCapLink"), content));
    m_content->addWidget(
        named(Style::label(QStringLiteral("Recherche: ") + m_history.retrieved +
                               QStringLiteral(" · Quellen und Prüfsummen sind lokal gespeichert."),
                           TextStyle::caption, content),
              QStringLiteral("historicalRetrieved")));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The title counts the rows of the whole archive, not those of the selected year.
    column->addWidget(Style::disclosureGroup(QStringLiteral("Originalarchiv · ") +
                                                 QString::number(m_history.rows.size()) +
                                                 QStringLiteral(" Monatskarten (nicht die Jahreszuordnung)"),
                                             QStringLiteral("historicalToggle"), content, this));
    column->addStretch(1);
    // The archive starts closed: its cards are made when it is first opened.
    auto* toggle = findChild<QToolButton*>(QStringLiteral("historicalToggle"));
    connect(toggle, &QToolButton::toggled, this, [this](bool open) {
        // m_opened is set once and not taken back, so closing and reopening the group keeps the
        // cards instead of building them again.
        if (open && !m_opened) {
            m_opened = true;
            showYear();
        }
    });
    // With m_opened still false, this call fills only the missing line and returns before the
    // cards.
    showYear();
}

void HistoricalCOCITERView::setYear(const QString& year)
{
    // An unknown year is ignored, since it would have no button. The test for the same year also
    // ends the loop through the buttons: checking one below emits toggled, which calls setYear
    // again with the year just stored.
    if (year == m_year || !years.contains(year))
        return;
    // Must come before setChecked, because the nested call compares against it; set later, that
    // call would not stop at the test above.
    m_year = year;
    // After a click the button is already checked and this does nothing; after a call from code it
    // moves the selection, and the exclusive group releases the old button.
    if (auto* segment = findChild<QPushButton*>(QStringLiteral("historicalYear") + year))
        segment->setChecked(true);
    showYear();
}

void HistoricalCOCITERView::showYear()
{
    QStringList missing;
    for (int month = 1; month <= expectedMonths(m_year); ++month) {
        // The month is padded to two digits to match the archive's keys: year 2026 and month 3
        // give "2026-03". Without the zero, the months up to September would all be reported as
        // missing.
        const QString key = m_year + QStringLiteral("-%1").arg(month, 2, 10, QLatin1Char('0'));
        // A row counts as present even when it has no price; the missing line is about cards, not
        // about values.
        const bool present =
            std::any_of(m_history.rows.cbegin(), m_history.rows.cend(),
                        [&key](const HistoricalCOCITER::Row& row) { return row.month == key; });
        if (!present)
            missing.append(key);
    }
    m_missing->setText(missing.isEmpty()
                           ? QString()
                           : QStringLiteral("Keine Karte im Archiv: ") + missing.join(QStringLiteral(", ")));
    PVFields::setShown(m_missing, !missing.isEmpty());
    if (!m_opened)
        return;

    // The cast relies on the constructor having given m_cards a QVBoxLayout; another layout type
    // there must be changed here too.
    auto* column = static_cast<QVBoxLayout*>(m_cards->layout());
    PVFields::clear(column);
    for (const HistoricalCOCITER::Row& row : m_history.rows) {
        // The months start with the year, so the prefix selects the rows; they appear in the order
        // of the archive, without sorting.
        if (!row.month.startsWith(m_year))
            continue;
        auto* card = named(new QWidget(m_cards), QStringLiteral("historicalCard"));
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(0, 4, 0, 4);
        lines->setSpacing(4);
        auto* head = new AdaptiveRow(card);
        head->addWidget(
            named(Style::label(row.month, TextStyle::headline, head), QStringLiteral("historicalCardMonth")));
        head->addWidget(named(Style::label(priceText(row.price), TextStyle::body, head),
                              QStringLiteral("historicalCardPrice")));
        head->addWidget(PVFields::link(QStringLiteral("Originalkarte"), row.source,
                                       QStringLiteral("historicalCardSource"), head));
        lines->addWidget(head);
        lines->addWidget(named(Style::secondaryLabel(row.note, TextStyle::caption, card),
                               QStringLiteral("historicalCardNote")));
        // The index line is left out altogether when the row has no index, and the renewable
        // contribution is then not shown either.
        if (row.index) {
            lines->addWidget(
                named(Style::label(QStringLiteral("BELIX: ") + PVFields::decimal(*row.index) +
                                       QStringLiteral(" €/MWh · Erneuerbarenbeitrag: ") +
                                       PVFields::decimal(row.renewableCT) + QStringLiteral(" ct/kWh"),
                                   TextStyle::caption, card),
                      QStringLiteral("historicalCardIndex")));
        }
        column->addWidget(card);
        PVFields::setShown(card, true);
    }
}
