/*
 * Lets the user choose period, year, month, resolution and a custom date range, and writes the
 * choices to the shared state. The state's filtersChanged signal then calls showState, which sets
 * the controls from the state again, so the bar also follows changes made elsewhere. Which pickers
 * are visible depends on the period alone. Handlers must not react to this refresh, or they would
 * write to the state while it is still reporting a change.
 */
#include "OverviewFilterBar.h"

#include "core/Dates.h"
#include "overview/OverviewState.h"
#include "ui/EnergyPalette.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A picked calendar day at the time of day the instant had, in Brussels.
QDateTime onDay(QDate day, const QDateTime& previous)
{
    // The old time is read in the same zone the result is built in; taken from an instant held in
    // UTC, it would be off by the zone's offset. An instant at 14:30 local time moved to 5 March
    // becomes 5 March, 14:30.
    return QDateTime(day, Dates::inZone(previous).time(), Dates::timeZone());
}

QDateEdit* dayPicker(const QString& name, QWidget* parent)
{
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    picker->setLocale(Dates::locale());
    return picker;
}

} // namespace

OverviewFilterBar::OverviewFilterBar(OverviewState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("overviewFilters"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* row = new AdaptiveRow(this, 16);
    auto* segments = new QWidget(row);
    segments->setObjectName(QStringLiteral("periodPicker"));
    segments->setAccessibleName(QStringLiteral("Zeitraum"));
    segments->setFixedWidth(330);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // A button group is exclusive by default, so checking one segment releases the one checked
    // before.
    m_periods = new QButtonGroup(this);
    for (Period period : Period::allCases()) {
        auto* segment = new QToolButton(segments);
        segment->setObjectName(QStringLiteral("period") + period.rawValue());
        segment->setText(period.rawValue());
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The enum value serves as the button id, so the click handler and showState convert
        // between the two without a lookup.
        m_periods->addButton(segment, int(Period::Value(period)));
        segmentRow->addWidget(segment);
    }
    connect(m_periods, &QButtonGroup::idClicked, this,
            [this](int id) { m_state.setPeriod(Period::Value(id)); });
    row->addWidget(segments);

    m_year = new QComboBox(row);
    m_year->setObjectName(QStringLiteral("yearPicker"));
    m_year->setAccessibleName(QStringLiteral("Jahr"));
    m_year->setFixedWidth(135);
    connect(m_year, &QComboBox::activated, this,
            [this](int index) { m_state.setYear(m_year->itemData(index).toInt()); });
    row->addWidget(m_year);

    m_month = new QComboBox(row);
    m_month->setObjectName(QStringLiteral("monthPicker"));
    m_month->setAccessibleName(QStringLiteral("Monat"));
    m_month->setFixedWidth(170);
    // The months are added from January on, so the month is the index plus one. The handler below
    // and showState both count on this order.
    for (int month = 1; month <= 12; ++month)
        m_month->addItem(Dates::locale().monthName(month, QLocale::LongFormat), month);
    connect(m_month, &QComboBox::activated, this, [this](int index) { m_state.setMonth(index + 1); });
    row->addWidget(m_month);

    auto* resolutionBox = new QWidget(row);
    auto* resolutionRow = new QHBoxLayout(resolutionBox);
    resolutionRow->setContentsMargins(0, 0, 0, 0);
    resolutionRow->addWidget(new QLabel(QStringLiteral("Auflösung"), resolutionBox));
    m_resolution = new QComboBox(resolutionBox);
    m_resolution->setObjectName(QStringLiteral("resolutionPicker"));
    m_resolution->setAccessibleName(QStringLiteral("Auflösung"));
    m_resolution->setFixedWidth(200);
    for (Resolution resolution : Resolution::allCases())
        m_resolution->addItem(resolution.rawValue(), int(Resolution::Value(resolution)));
    connect(m_resolution, &QComboBox::activated, this, [this](int index) {
        m_state.setResolution(Resolution::Value(m_resolution->itemData(index).toInt()));
    });
    resolutionRow->addWidget(m_resolution);
    row->addWidget(resolutionBox);
    column->addWidget(row);

    // Holds the two date pickers and the message together, so showState can show or hide them as
    // one.
    m_range = new QWidget(this);
    m_range->setObjectName(QStringLiteral("customRange"));
    auto* rangeRow = new QHBoxLayout(m_range);
    rangeRow->setContentsMargins(0, 0, 0, 0);
    m_start = dayPicker(QStringLiteral("startPicker"), m_range);
    rangeRow->addWidget(Style::fieldLabel(QStringLiteral("Von"), m_start, m_range));
    rangeRow->addWidget(m_start);
    m_end = dayPicker(QStringLiteral("endPicker"), m_range);
    rangeRow->addWidget(Style::fieldLabel(QStringLiteral("Bis"), m_end, m_range));
    rangeRow->addWidget(m_end);
    // The pickers do not limit each other: a start after the end is passed to the state as picked,
    // and this message then appears beside them.
    m_reversed = new QLabel(QStringLiteral("Startdatum liegt nach dem Enddatum."), m_range);
    m_reversed->setObjectName(QStringLiteral("rangeReversed"));
    Style::setTextColor(m_reversed, EnergyPalette::error());
    rangeRow->addWidget(m_reversed);
    rangeRow->addStretch();
    // The picker yields a day only, so the time of day is taken from the instant the state holds
    // at that moment.
    connect(m_start, &QDateEdit::userDateChanged, this,
            [this](QDate day) { m_state.setStart(onDay(day, m_state.start())); });
    connect(m_end, &QDateEdit::userDateChanged, this,
            [this](QDate day) { m_state.setEnd(onDay(day, m_state.end())); });
    column->addWidget(m_range);

    connect(&m_state, &OverviewState::filtersChanged, this, [this] { showState(); });
    showState();
}

void OverviewFilterBar::showState()
{
    const Period period = m_state.period();
    m_periods->button(int(Period::Value(period)))->setChecked(true);

    const QSignalBlocker quietYear(m_year);
    // The list is built anew on each refresh, so it follows the years the state offers at that
    // time.
    m_year->clear();
    for (int year : m_state.years())
        m_year->addItem(QString::number(year), year);
    // If the year is not in the list, findData returns -1 and the box shows no selection.
    m_year->setCurrentIndex(m_year->findData(m_state.year()));
    // A month is fixed only together with its year, so the year picker stays visible for both
    // periods.
    m_year->setVisible(period == Period::year || period == Period::month);

    m_month->setCurrentIndex(m_state.month() - 1);
    m_month->setVisible(period == Period::month);
    m_resolution->setCurrentIndex(m_resolution->findData(int(Resolution::Value(m_state.resolution()))));

    m_range->setVisible(period == Period::custom);
    // Despite its name, userDateChanged is also emitted by setDate. Without the blockers, filling
    // the pickers would call setStart and setEnd from inside the state's own signal.
    const QSignalBlocker quietStart(m_start);
    const QSignalBlocker quietEnd(m_end);
    // The dates are filled in even while the range is hidden, so they are current as soon as the
    // custom period is chosen.
    m_start->setDate(Dates::day(m_state.start()));
    m_end->setDate(Dates::day(m_state.end()));
    // The label is a child of the range widget, so it can be seen only while the custom period is
    // chosen.
    m_reversed->setVisible(m_state.customRangeReversed());
}
