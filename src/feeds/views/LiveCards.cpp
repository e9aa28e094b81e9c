/*
 * Builds the cards of the live view as plain widget trees. Each public function gets an empty card
 * and its column from frame and then adds rows from top to bottom, using the small label helpers
 * for fonts, colours and object names. A card shows the state it was given, with the time passed
 * in as now, and has no way to refresh itself, so new data needs a new card. Widgets belong to
 * their Qt parent; callers get a pointer to the card, not ownership apart from that.
 */
#include "LiveCards.h"

#include "ui/EnergyPalette.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

// Shared by the feed, retired, placeholder and appliance cards so that they line up in height; the
// total card does without it.
constexpr int cardMinimumHeight = 165;

// Gives back two things: the card as the result and its layout through column. The layout belongs
// to the card, so callers add rows to it and do not delete it.
QFrame* frame(const QString& name, int padding, int spacing, QWidget* parent, QVBoxLayout*& column)
{
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    Style::makeCard(card);
    column = new QVBoxLayout(card);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // Only up: across, every text has the card's whole width to wrap in.
    column->setAlignment(Qt::AlignTop);
    return card;
}

// Returns the label it was given, so calls can be nested inside addWidget. The names are how a row
// can be found again with findChild.
QLabel* named(QLabel* label, const char* name)
{
    label->setObjectName(QLatin1String(name));
    return label;
}

QLabel* bold(QLabel* label)
{
    // font() gives read access only, so the change is made on a copy and set back; size and family
    // stay as they were.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A figure in the rounded semibold style of the cards.
QLabel* figure(const QString& text, int pointSize, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    Style::setTextColor(label, color);
    return label;
}

// The normal text colour at 62 % opacity, read from the widget's palette at the time of the call.
// A later palette change does not alter a colour already handed out.
QColor secondary(const QWidget* widget)
{
    QColor dimmed = widget->palette().color(QPalette::WindowText);
    dimmed.setAlphaF(0.62f);
    return dimmed;
}

// The title with its symbol; the badge, if any, at the far end.
QHBoxLayout* header(const QString& symbol, const QString& title, const QColor& color, QWidget* parent)
{
    // The row has no parent yet and belongs to the card once the caller adds it to the column. The
    // labels in it are children of the card from the start.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* icon = new QLabel(parent);
    icon->setPixmap(Icons::symbol(symbol).pixmap(18, 18));
    row->addWidget(icon);
    // Takes the room beside the symbol and the badge, and wraps only where a
    // narrow window leaves it less than its line.
    QLabel* name = named(Style::label(title, TextStyle::headline, parent), "liveCardTitle");
    Style::setTextColor(name, color);
    // The stretch factor gives the title all spare width, which pushes a badge added afterwards to
    // the right edge.
    row->addWidget(name, 1);
    return row;
}

QLabel* badgeLabel(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* badge = bold(named(Style::label(text, TextStyle::caption, parent), "liveBadge"));
    // The title beside it may wrap; the badge keeps its line.
    badge->setWordWrap(false);
    Style::setTextColor(badge, color);
    return badge;
}

// Shared by the feed and appliance cards, so a failed fetch looks the same on both.
QLabel* problem(const QString& message, QWidget* parent)
{
    QLabel* label = named(
        Style::label(QStringLiteral("Abrufproblem: ") + message, TextStyle::caption, parent), "liveError");
    Style::setTextColor(label, Style::orange());
    return label;
}

} // namespace

namespace LiveCards {

// The value and count texts come ready-made from the total, so this function decides on layout and
// colour alone.
QFrame* total(const QString& title, const LiveFigures::Total& total, const QColor& tint, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* card = frame(QStringLiteral("liveTotal"), 20, 8, parent, column);
    card->setMinimumWidth(260);
    FlowLayout::stretch(card);
    column->addWidget(Style::label(title, TextStyle::headline, card));
    column->addWidget(named(figure(total.valueText(), 34, tint, card), "liveTotalValue"));
    column->addWidget(
        named(Style::secondaryLabel(total.countText(), TextStyle::caption, card), "liveTotalCount"));
    return card;
}

// reading may be null, meaning nothing has been received yet, and each use below tests for that.
// The error is independent of it: a card can show an older reading and a problem at the same time.
QFrame* feed(Source source, const LiveReading* reading, const std::optional<QString>& error,
             const QDateTime& now, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* card = frame(QStringLiteral("liveCard.") + source.rawValue(), 18, 8, parent, column);
    card->setMinimumHeight(cardMinimumHeight);
    // A missing reading counts as not current. The short-circuit also keeps the null pointer from
    // being used.
    const bool current = reading && reading->current(now);
    const QColor tint = LiveFigures::color(source);
    // An outdated figure stays visible but loses its colour, together with the badge, while the
    // title below keeps the feed's tint.
    const QColor shown = current ? tint : secondary(card);

    // The two solar feeds get the sun symbol; each other source gets the charging car.
    const bool plant = source == Source::house || source == Source::studio;
    QHBoxLayout* top = header(plant ? QStringLiteral("sun.max.fill") : QStringLiteral("bolt.car.fill"),
                              source.title(), tint, card);
    top->addWidget(badgeLabel(LiveFigures::badge(reading, now), shown, card));
    column->addLayout(top);

    // No reading and a reading without power both become an absent value here, so the formatter
    // has one case to handle instead of a null pointer.
    const std::optional<double> watts = reading ? reading->watts : std::nullopt;
    column->addWidget(named(figure(LiveFigures::watts(watts), 30, shown, card), "liveValue"));
    // The time is that of the measurement, not of the fetch. A reading can arrive without one, and
    // the card then says so.
    const QString measured = reading && reading->measured
                                 ? QStringLiteral("Messung: ") + LiveFigures::timeText(*reading->measured)
                                 : QStringLiteral("Messzeitpunkt nicht verfügbar");
    column->addWidget(named(Style::label(measured, TextStyle::caption, card), "liveMeasured"));
    column->addWidget(
        named(Style::secondaryLabel(reading ? reading->note
                                            : QStringLiteral("Noch keine Leistungsdaten empfangen."),
                                    TextStyle::caption, card),
              "liveNote"));
    // Added below the existing rows, so the last known figures are not replaced by the error.
    if (error)
        column->addWidget(problem(*error, card));
    return card;
}

// Needs neither a reading nor a time, since a retired feed has no live state; everything but the
// layout comes from the source itself.
QFrame* retired(Source source, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* card = frame(QStringLiteral("liveRetired.") + source.rawValue(), 18, 8, parent, column);
    card->setMinimumHeight(cardMinimumHeight);
    const QColor dimmed = secondary(card);
    column->addLayout(header(QStringLiteral("bolt.car"), source.title(), dimmed, card));
    QLabel* status =
        bold(named(Style::label(QStringLiteral("AUSSER BETRIEB"), TextStyle::caption, card), "liveBadge"));
    Style::setTextColor(status, dimmed);
    column->addWidget(status);
    // retirementNote is absent for a source that is not retired. The fallback then gives an empty
    // label instead of reading an absent value.
    QLabel* note = Style::label(source.retirementNote().value_or(QString()), TextStyle::callout, card);
    Style::setTextColor(note, dimmed);
    column->addWidget(note);
    return card;
}

// A card for something without data. The caller chooses the object name, so several placeholders
// can be told apart.
QFrame* placeholder(const QString& name, const QString& title, const QString& detail, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* card = frame(name, 18, 10, parent, column);
    card->setMinimumHeight(cardMinimumHeight);
    column->addLayout(header(QStringLiteral("powerplug"), title, EnergyPalette::consumption(), card));
    QLabel* dash = Style::secondaryLabel(QStringLiteral("—"), TextStyle::largeTitle, card);
    // Weight off, size kept: the dash stands where other cards show a figure.
    QFont plain = dash->font();
    plain.setBold(false);
    dash->setFont(plain);
    column->addWidget(dash);
    column->addWidget(named(Style::secondaryLabel(detail, TextStyle::callout, card), "liveDetail"));
    return card;
}

// One card per appliance, while badge, data time and error belong to the whole snapshot and are
// therefore the same on all cards built from it.
QFrame* home(const HomeAppliance& appliance, const HomeSnapshot& snapshot,
             const std::optional<QString>& homeError, const QDateTime& now, QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* card = frame(QStringLiteral("liveHome"), 18, 8, parent, column);
    card->setMinimumHeight(cardMinimumHeight);
    const QColor dimmed = secondary(card);
    // Only the exact type "Washer" gets the washer symbol; any other type, also an empty one,
    // falls to the dishwasher.
    QHBoxLayout* top = header(appliance.type == QStringLiteral("Washer") ? QStringLiteral("washer")
                                                                         : QStringLiteral("dishwasher"),
                              appliance.name, EnergyPalette::consumption(), card);
    top->addWidget(badgeLabel(LiveFigures::homeBadge(snapshot, now), dimmed, card));
    column->addLayout(top);

    // Fixed text, not a formatted value: this source has no power figure, and the line below says
    // so. The row keeps the card's build like that of the feed cards.
    column->addWidget(figure(QStringLiteral("— W"), 30, dimmed, card));
    column->addWidget(Style::secondaryLabel(QStringLiteral("Keine Leistungsmessung in dieser Quelle"),
                                            TextStyle::caption, card));
    column->addWidget(named(Style::label(QStringLiteral("Betrieb: ") + appliance.status() +
                                             QStringLiteral(" · Tür: ") + appliance.doorLabel(),
                                         TextStyle::callout, card),
                            "liveOperation"));
    // Program, phase and progress add a row only when there is something to show, so an idle
    // appliance leaves no empty lines.
    if (!appliance.program.isEmpty())
        column->addWidget(
            Style::label(QStringLiteral("Programm: ") + appliance.program, TextStyle::caption, card));
    if (!appliance.phase.isEmpty())
        column->addWidget(
            Style::label(QStringLiteral("Phase: ") + appliance.phase, TextStyle::caption, card));
    if (const auto progress = LiveFigures::progressLine(appliance))
        column->addWidget(named(Style::label(*progress, TextStyle::caption, card), "liveProgress"));
    // The age of the snapshot, not of this appliance's last change.
    const QString generated =
        snapshot.generated ? QStringLiteral("Datenstand: ") + LiveFigures::timeText(*snapshot.generated)
                           : QStringLiteral("Datenstand unbekannt");
    column->addWidget(named(Style::secondaryLabel(generated, TextStyle::caption, card), "liveGenerated"));
    if (homeError)
        column->addWidget(problem(*homeError, card));
    return card;
}

} // namespace LiveCards
