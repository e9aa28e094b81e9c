/*
 * Builds the block for one sample in a single pass of the constructor: power and status, a line
 * per warning, the counters, then the phase table. Nothing is updated afterwards; ShellyView
 * deletes the block and builds a new one whenever it redraws its cards. Measured values pass
 * through number(), which turns a missing one into a dash, so the power, counter and phase labels
 * exist whatever the sample lacks.
 */
#include "ShellyReadingView.h"

#include "core/Dates.h"
#include "sources/shelly/ShellySamples.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

using Style::TextStyle;

namespace {

// Wrapping is switched off so a value and its unit stay on one line.
QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* label = Style::label(text, style, parent);
    label->setWordWrap(false);
    return label;
}

// Works on a copy: a label changes only once the result is given back to it with setFont().
QFont semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QString ShellyReadingView::number(std::optional<double> value, const QString& unit)
{
    // NaN and infinity are treated like an absent value.
    if (!value || !std::isfinite(*value))
        return QStringLiteral("—");
    // Rounds to thousandths: 1234.5678 becomes 1234567.8, then 1234568, then 1234.568. A small
    // negative value such as -0.0004 rounds to negative zero, which compares equal to 0 and is
    // replaced below.
    double rounded = std::round(*value * 1000.0) / 1000.0;
    if (rounded == 0)
        rounded = 0; // no "-0"
    // The shortest form prints only the digits the value needs, so 230.0 gives "230" and 0.5 keeps
    // one decimal.
    return Dates::locale().toString(rounded, 'f', QLocale::FloatingPointShortest) + QLatin1Char(' ') + unit;
}

// The caller decides what counts as current; the receipt time is appended in both cases, so an old
// reading still shows its age.
QString ShellyReadingView::statusText(const ShellySample& sample, bool current)
{
    const QString time = Dates::dateTimeText(sample.received);
    return sample.channel + QStringLiteral(" · ") +
           (current ? QStringLiteral("Aktuell") : QStringLiteral("Pausiert oder veraltet")) +
           QStringLiteral(" · Abruf ") + time;
}

ShellyReadingView::ShellyReadingView(const ShellySample& sample, const QDateTime& now, bool active,
                                     QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("shellyReading"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Judged against the passed time, not the system clock, so all blocks built with the same now
    // agree.
    const bool current = active && ShellySamples::fresh(sample, now);
    auto* header = new AdaptiveRow(this);
    // A current sample without watts also ends as a dash, so only the status text tells a missing
    // value from an outdated one.
    QLabel* power = plainLabel(current ? number(sample.watts, QStringLiteral("W")) : QStringLiteral("—"),
                               TextStyle::body, header);
    power->setObjectName(QStringLiteral("shellyPower"));
    QFont large = semibold(power->font());
    large.setPointSizeF(30);
    power->setFont(large);
    header->addWidget(power);
    QLabel* status = Style::secondaryLabel(statusText(sample, current), TextStyle::caption, header);
    status->setObjectName(QStringLiteral("shellyStatus"));
    status->setWordWrap(false);
    header->addWidget(status);
    column->addWidget(header);

    for (const QString& code : sample.errors) {
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(line);
        icon->setPixmap(Icons::symbol(QStringLiteral("exclamationmark.triangle")).pixmap(16, 16));
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = Style::label(ShellySamples::warning(code), TextStyle::callout, line);
        text->setObjectName(QStringLiteral("shellyWarning"));
        Style::setTextColor(text, Style::orange());
        // The text takes the remaining width, while the icon stays at the top beside a warning
        // that wraps.
        row->addWidget(text, 1);
        column->addWidget(line);
    }

    auto* counters = new AdaptiveRow(this);
    QLabel* forward =
        plainLabel(QStringLiteral("Zähler vorwärts: ") + number(sample.forwardKWh, QStringLiteral("kWh")),
                   TextStyle::callout, counters);
    forward->setObjectName(QStringLiteral("shellyForward"));
    counters->addWidget(forward);
    QLabel* returned =
        plainLabel(QStringLiteral("Zähler rückwärts: ") + number(sample.returnedKWh, QStringLiteral("kWh")),
                   TextStyle::callout, counters);
    returned->setObjectName(QStringLiteral("shellyReturned"));
    counters->addWidget(returned);
    column->addWidget(counters);

    auto* table = new QWidget(this);
    table->setObjectName(QStringLiteral("shellyPhases"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    // The order must match the cells list below, since both are placed by column index.
    const QStringList headers{QStringLiteral("Phase / Kanal"), QStringLiteral("Leistung"),
                              QStringLiteral("Spannung"), QStringLiteral("Strom")};
    for (int c = 0; c < headers.size(); ++c) {
        QLabel* cell = plainLabel(headers[c], TextStyle::callout, table);
        cell->setFont(semibold(cell->font()));
        grid->addWidget(cell, 0, c, Qt::AlignLeft);
    }
    // Row 0 holds the headers, so phase r goes to row r + 1. Without phases only the headers
    // remain.
    for (int r = 0; r < sample.phases.size(); ++r) {
        const ShellyPhase& phase = sample.phases[r];
        const QStringList cells{phase.id, number(phase.watts, QStringLiteral("W")),
                                number(phase.voltage, QStringLiteral("V")),
                                number(phase.current, QStringLiteral("A"))};
        for (int c = 0; c < cells.size(); ++c)
            grid->addWidget(plainLabel(cells[c], TextStyle::callout, table), r + 1, c, Qt::AlignLeft);
    }
    // The column after the four data columns, index 4, takes all spare width, so the table stays
    // compact at the left.
    grid->setColumnStretch(headers.size(), 1);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, int(headers.size()));
    column->addWidget(table);
}
