/*
 * Shows one billing period at a time with its figures, warnings and charts, above a history of all
 * periods. The picker and the history table both lead to select(), which stores the start day in
 * m_selected; start() and end() derive the shown period from it and the store's list of official
 * readings. refresh() then fills the whole page from both stores and also runs when either of them
 * reports a change. The removal question and its error have their own state, shown by showBoxes(),
 * so a refresh leaves them as they are.
 */
#include "BillingPage.h"

#include "BillingChart.h"
#include "BillingHistoryTable.h"
#include "BillingText.h"
#include "OfficialReadingSheet.h"
#include "meter/BillingMath.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartTools.h"
#include "ui/views/EmptyState.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

// Created without text; the error labels get their message and their visibility later, from
// refresh() or showBoxes().
QLabel* redLabel(const QString& objectName, QWidget* parent)
{
    QLabel* label = Style::label(QString(), TextStyle::body, parent);
    label->setObjectName(objectName);
    Style::setTextColor(label, EnergyPalette::error());
    return label;
}

QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

// A title over a large figure; the value label is returned through `value`.
QWidget* valueCard(const QString& objectName, const QString& title, QLabel*& titleLabel, QLabel*& value,
                   QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(objectName);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    titleLabel = Style::secondaryLabel(title, TextStyle::caption, card);
    titleLabel->setObjectName(QStringLiteral("billingCardTitle"));
    value = Style::label(QString(), TextStyle::title2, card);
    value->setObjectName(QStringLiteral("billingCardValue"));
    value->setFont(bold(value->font()));
    // A figure and its unit stay together on one line.
    value->setWordWrap(false);
    column->addWidget(titleLabel);
    column->addWidget(value);
    return card;
}

QString kWh(double value)
{
    return BillingText::number(value) + QStringLiteral(" kWh");
}

// A rounded panel with the page's inner spacing.
QFrame* panel(const QString& objectName, QWidget* parent)
{
    // The layout is installed here because callers add their content through frame->layout().
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    Style::makeCard(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    return frame;
}

} // namespace

// Widgets are built before the stores are connected and before the first refresh(), which uses the
// picker, period section, history and remove button without checking them. m_knownStarts begins as
// the store's current list, so the first startsChanged signal counts as a change only if the list
// really differs.
BillingPage::BillingPage(MeterStore& meter, BillingStore& billing, QWidget* parent)
    : QScrollArea(parent), m_meter(meter), m_billing(billing), m_knownStarts(billing.starts())
{
    setObjectName(QStringLiteral("billingPage"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A column that scrolls down; the history table scrolls sideways itself.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = Style::scrollPage(this);
    // The sections are children of the scrolled content and not of the scroll area itself, so that
    // they move with the page.
    QWidget* content = m_column->parentWidget();

    m_column->addWidget(buildTopRow(content));
    // The official reading sheet goes here, at index 1, while it is open.
    m_removeBox = buildRemoveBox(content);
    m_column->addWidget(m_removeBox);
    m_errorText = redLabel(QStringLiteral("billingError"), content);
    m_column->addWidget(m_errorText);
    m_loadError = redLabel(QStringLiteral("billingLoadError"), content);
    m_column->addWidget(m_loadError);
    m_period = buildPeriod(content);
    m_column->addWidget(m_period);
    m_placeholder = buildPlaceholder(content);
    m_column->addWidget(m_placeholder);

    QFrame* history = panel(QStringLiteral("billingHistoryPanel"), content);
    m_history = new BillingHistoryTable(history);
    history->layout()->addWidget(m_history);
    m_historyPanel = history;
    m_column->addWidget(history);
    connect(m_history, &BillingHistoryTable::periodChosen, this, [this](const QString& day) { select(day); });

    m_removeButton = new QPushButton(QStringLiteral("Letzte offizielle Ablesung zurücknehmen …"), content);
    m_removeButton->setObjectName(QStringLiteral("billingRemoveLatest"));
    Style::setTextColor(m_removeButton, EnergyPalette::error());
    // This button only opens the question; nothing is removed until its confirm button calls
    // takeBack().
    connect(m_removeButton, &QPushButton::clicked, this, [this] {
        m_remove = true;
        showBoxes();
    });
    m_column->addWidget(m_removeButton, 0, Qt::AlignLeft);
    m_column->addStretch(1);

    // New daily readings keep the chosen period and just redraw it. A changed list of official
    // readings goes through startsChanged(), which may move the selection first.
    connect(&m_meter, &MeterStore::readingsChanged, this, &BillingPage::refresh);
    connect(&m_billing, &BillingStore::startsChanged, this, &BillingPage::startsChanged);
    refresh();
    showBoxes();
}

QWidget* BillingPage::buildTopRow(QWidget* parent)
{
    auto* row = new AdaptiveRow(parent);
    row->setObjectName(QStringLiteral("billingTopRow"));
    auto* picker = new QWidget(row);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->addWidget(new QLabel(QStringLiteral("Ablesezeitraum"), picker));
    m_picker = new QComboBox(picker);
    m_picker->setObjectName(QStringLiteral("billingPeriodPicker"));
    m_picker->setFixedWidth(320);
    m_picker->setAccessibleName(QStringLiteral("Ablesezeitraum"));
    pickerRow->addWidget(m_picker);
    row->addWidget(picker);
    // The activated signal comes from a user's choice and not from setCurrentIndex(), so filling
    // the picker does not lead back here. The item data is the start day's key, the same value the
    // history table emits.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { select(m_picker->itemData(index).toString()); });

    m_confirmButton = new QPushButton(Icons::symbol(QStringLiteral("calendar.badge.checkmark")),
                                      QStringLiteral("Heute Zählerablesung"), row);
    m_confirmButton->setObjectName(QStringLiteral("billingConfirmToday"));
    m_confirmButton->setDefault(true);
    connect(m_confirmButton, &QPushButton::clicked, this, &BillingPage::openSheet);
    row->addWidget(m_confirmButton);
    return row;
}

QGroupBox* BillingPage::buildRemoveBox(QWidget* parent)
{
    auto* box = new QGroupBox(QStringLiteral("Letzte offizielle Ablesung zurücknehmen?"), parent);
    box->setObjectName(QStringLiteral("billingRemoveBox"));
    auto* column = new QVBoxLayout(box);
    column->addWidget(
        Style::label(QStringLiteral("Der vorherige Zeitraum wird wieder geöffnet. Tägliche "
                                    "Zählerstände bleiben erhalten; die Zeitraumdatei wird gesichert."),
                     TextStyle::body, box));
    auto* buttons = new AdaptiveRow(box);
    auto* cancel =
        Style::standardButton(QDialogButtonBox::Cancel, QStringLiteral("billingRemoveCancel"), buttons);
    // Cancelling drops the question but leaves an earlier error message in place; the next attempt
    // clears it.
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_remove = false;
        showBoxes();
    });
    buttons->addWidget(cancel);
    auto* confirm = new QPushButton(QStringLiteral("Ablesemarkierung zurücknehmen"), buttons);
    confirm->setObjectName(QStringLiteral("billingRemoveConfirm"));
    Style::setTextColor(confirm, EnergyPalette::error());
    connect(confirm, &QPushButton::clicked, this, &BillingPage::takeBack);
    buttons->addWidget(confirm);
    column->addWidget(buttons);
    return box;
}

QWidget* BillingPage::buildPeriod(QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("billingPeriod"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_heading = Style::label(QString(), TextStyle::title2, section);
    m_heading->setObjectName(QStringLiteral("billingHeading"));
    m_heading->setFont(bold(m_heading->font()));
    column->addWidget(m_heading);

    auto* cards = new AdaptiveRow(section, 30);
    cards->setObjectName(QStringLiteral("billingCards"));
    // Two of the cards keep a fixed title, so their title labels are not needed after building.
    // The latest card's title names a date and is kept in m_latestTitle.
    QLabel* unusedTitle = nullptr;
    cards->addWidget(valueCard(QStringLiteral("billingStartCard"), QStringLiteral("Offizieller Startstand"),
                               unusedTitle, m_startValue, cards));
    m_latestCard =
        valueCard(QStringLiteral("billingLatestCard"), QString(), m_latestTitle, m_latestValue, cards);
    cards->addWidget(m_latestCard);
    m_bufferCard = valueCard(QStringLiteral("billingBufferCard"), QStringLiteral("Puffer zur Startlinie"),
                             unusedTitle, m_bufferValue, cards);
    cards->addWidget(m_bufferCard);
    column->addWidget(cards);

    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Wie in deinen Jahresblättern: Puffer = offizieller Startstand − aktueller Stand. Positiv: "
            "der Zähler steht unter der Startlinie; negativ: darüber. Das Vorzeichen ist umgekehrt zum "
            "Netzsaldo in „Zählerstände“."),
        TextStyle::callout, section));

    // Built once with its fixed text; refreshPeriod() decides for each shown period whether it is
    // visible.
    m_meterChange = new QWidget(section);
    m_meterChange->setObjectName(QStringLiteral("billingMeterChange"));
    auto* warning = new QHBoxLayout(m_meterChange);
    warning->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(m_meterChange);
    icon->setPixmap(Icons::symbol(QStringLiteral("exclamationmark.triangle")).pixmap(16, 16));
    warning->addWidget(icon, 0, Qt::AlignTop);
    QLabel* warningText =
        Style::label(QStringLiteral("Zählerwechsel im Zeitraum: Darstellung endet davor. Werte "
                                    "verschiedener Zähler werden nicht verrechnet."),
                     TextStyle::body, m_meterChange);
    Style::setTextColor(warningText, Style::orange());
    warning->addWidget(warningText, 1);
    column->addWidget(m_meterChange);

    m_startDayNote = Style::label(QString(), TextStyle::callout, section);
    m_startDayNote->setObjectName(QStringLiteral("billingStartDayNote"));
    Style::setTextColor(m_startDayNote, Style::orange());
    column->addWidget(m_startDayNote);

    // Created without a parent; chartPanel() hands the chart to the ChartTools that go into the
    // panel.
    m_counterChart = new BillingChart(BillingChart::Kind::counter);
    column->addWidget(chartPanel(m_counterChart, section));
    m_bufferChart = new BillingChart(BillingChart::Kind::buffer);
    column->addWidget(chartPanel(m_bufferChart, section));

    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Messpunkte stammen aus deinen gespeicherten Ablesungen. Linien verbinden vorhandene Werte; "
            "fehlende Tage werden nicht als Messungen ergänzt. Eine neue offizielle Ablesung schließt den "
            "bisherigen Zeitraum und startet einen neuen; ältere Zeiträume bleiben auswählbar."),
        TextStyle::caption, section));
    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Die Vorauszahlungen selbst werden hier nicht geändert oder berechnet. Dafür wären "
            "zusätzlich Abschlagshöhe und Tarif nötig. Es erfolgt keine Meldung an den Energieversorger."),
        TextStyle::caption, section));
    return section;
}

// The panel takes its object name and both titles from the chart, so the chart must be fully
// constructed first: billingCounterChart gives billingCounterChartPanel.
QWidget* BillingPage::chartPanel(BillingChart* chart, QWidget* parent)
{
    QFrame* frame = panel(chart->objectName() + QStringLiteral("Panel"), parent);
    frame->layout()->addWidget(
        Style::label(BillingChart::heading(chart->kind()), TextStyle::headline, frame));
    frame->layout()->addWidget(new ChartTools(chart, BillingChart::title(chart->kind()), QString(), frame));
    return frame;
}

QWidget* BillingPage::buildPlaceholder(QWidget* parent)
{
    auto* placeholder = new EmptyState(
        QStringLiteral("calendar"), QStringLiteral("Noch kein Ablesezeitraum"),
        QStringLiteral("Mit einer bestätigten offiziellen Zählerablesung beginnt der erste Zeitraum."),
        parent);
    placeholder->setObjectName(QStringLiteral("billingPlaceholder"));
    return placeholder;
}

void BillingPage::select(const std::optional<QString>& startDay)
{
    // Choosing the period that is already selected stops here, which spares redrawing both charts.
    if (m_selected == startDay)
        return;
    m_selected = startDay;
    refresh();
}

// The selection is only a wish: if it is unset, or its day is no longer among the starts, the
// newest period is shown. This relies on the store listing the starts from oldest to newest, as do
// end() and startsChanged().
std::optional<MeterReading> BillingPage::start() const
{
    const QList<MeterReading>& starts = m_billing.starts();
    if (starts.isEmpty())
        return std::nullopt;
    const auto picked = std::find_if(starts.cbegin(), starts.cend(), [&](const MeterReading& s) {
        return m_selected && s.day == *m_selected;
    });
    return picked != starts.cend() ? *picked : starts.constLast();
}

// A period ends where the next one starts. With starts in May 2022, May 2023 and May 2024, the
// period from May 2023 ends in May 2024, and the one from May 2024 has no end and counts as
// running.
std::optional<MeterReading> BillingPage::end() const
{
    const std::optional<MeterReading> shown = start();
    if (!shown)
        return std::nullopt;
    const QList<MeterReading>& starts = m_billing.starts();
    // Strictly later, so a start is never its own end. Days are compared by their keys, which must
    // therefore sort in date order.
    const auto next = std::find_if(starts.cbegin(), starts.cend(),
                                   [&](const MeterReading& s) { return s.day > shown->day; });
    return next != starts.cend() ? std::optional(*next) : std::nullopt;
}

void BillingPage::startsChanged()
{
    // A new or removed official reading always brings the newest period up.
    const QList<MeterReading>& starts = m_billing.starts();
    // The signal can also arrive with the list unchanged; the period the user picked then stays
    // selected.
    if (starts != m_knownStarts) {
        m_knownStarts = starts;
        m_selected = starts.isEmpty() ? std::nullopt : std::optional(starts.constLast().day);
    }
    refresh();
}

// The shown period is worked out once, before anything is filled, so that picker and figures agree
// on it.
void BillingPage::refresh()
{
    const std::optional<MeterReading> shown = start();
    refreshPicker(shown);

    const std::optional<QString>& billingError = m_billing.loadError();
    const std::optional<QString>& meterError = m_meter.loadError();
    // An error in either store blocks a new official reading. If both have failed, the billing
    // store's message is the one displayed.
    m_confirmButton->setEnabled(!billingError && !meterError);
    const std::optional<QString> loadError = billingError ? billingError : meterError;
    m_loadError->setText(loadError.value_or(QString()));
    m_loadError->setVisible(loadError.has_value());

    // A load error alone does not hide the period: as long as there is a start to show, it stays
    // visible below the message.
    m_period->setVisible(shown.has_value());
    if (shown)
        refreshPeriod(*shown, end());
    // With a billing load error an empty list does not mean that no period exists, so the
    // invitation to start the first one is held back.
    m_placeholder->setVisible(!shown && !billingError);

    const QList<MeterReading>& starts = m_billing.starts();
    m_historyPanel->setVisible(!starts.isEmpty());
    // The periods are computed anew each time; the table compares them with its own and keeps its
    // rows if they are equal. This matters because select() can be reached from a click inside
    // that table.
    m_history->setPeriods(BillingMath::periods(starts, m_meter.readings()), m_selected);
    m_removeButton->setVisible(m_billing.canRemoveLatest());
}

// The list is built backwards so that the newest start is on top. Clearing and refilling moves the
// current index, hence the blocked signals. Without a shown period the index is -1 and the picker
// displays no entry.
void BillingPage::refreshPicker(const std::optional<MeterReading>& shown)
{
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    const QList<MeterReading>& starts = m_billing.starts();
    for (auto it = starts.crbegin(); it != starts.crend(); ++it)
        m_picker->addItem(QStringLiteral("Ab ") + BillingText::date(it->day), it->day);
    m_picker->setCurrentIndex(shown ? m_picker->findData(shown->day) : -1);
}

void BillingPage::refreshPeriod(const MeterReading& start, const std::optional<MeterReading>& end)
{
    const QList<MeterReading>& readings = m_meter.readings();
    m_heading->setText(BillingText::date(start.day) + QStringLiteral(" – ") +
                       (end ? BillingText::date(end->day) : QStringLiteral("laufend")));

    const QList<BillingPoint> points = BillingMath::points(start, end, readings);
    m_startValue->setText(kWh(start.value));
    // Without points there is no latest reading, so both cards are hidden and constLast(), which
    // needs a non-empty list, is not reached.
    m_latestCard->setVisible(!points.isEmpty());
    m_bufferCard->setVisible(!points.isEmpty());
    if (!points.isEmpty()) {
        const BillingPoint& last = points.constLast();
        m_latestTitle->setText(QStringLiteral("Stand am ") + BillingText::date(last.reading.day));
        m_latestValue->setText(kWh(last.reading.value));
        m_bufferValue->setText(kWh(last.buffer()));
    }

    // A change on the end day counts, one on the start day does not.
    m_meterChange->setVisible(std::any_of(readings.cbegin(), readings.cend(), [&](const MeterReading& r) {
        // Without an end, each meter change after the start counts.
        return r.newMeter && r.day > start.day && (!end || r.day <= end->day);
    }));

    // The daily reading of the start day may differ from the official one, for example 1002
    // against 1000. The note then names both values, while figures and charts go on using the
    // official 1000. If that day has no daily reading, there is nothing to compare and the note
    // stays hidden.
    const auto daily = std::find_if(readings.cbegin(), readings.cend(),
                                    [&](const MeterReading& r) { return r.day == start.day; });
    const bool differs = daily != readings.cend() && daily->value != start.value;
    m_startDayNote->setVisible(differs);
    if (differs)
        m_startDayNote->setText(QStringLiteral("Der tägliche Stand am Startdatum (") + kWh(daily->value) +
                                QStringLiteral(") weicht vom offiziellen Referenzstand (") +
                                kWh(start.value) +
                                QStringLiteral(") ab. Die offizielle Startlinie bleibt unverändert."));

    // Both charts get the same points, so they cover the same days. Each call redraws its chart at
    // once, even if nothing has changed.
    m_counterChart->setPeriod(start.value, points);
    m_bufferChart->setPeriod(start.value, points);
}

// Brings the removal question and the error text in line with m_remove and m_error. Nothing else
// does, so code that changes either one must call this afterwards.
void BillingPage::showBoxes()
{
    m_removeBox->setVisible(m_remove);
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
}

// At most one sheet is open: while m_sheet is set, another click changes nothing on the page.
void BillingPage::openSheet()
{
    m_confirm = true;
    if (m_sheet)
        return;
    // The sheet keeps this callback and may call it late, so it holds a guarded pointer that
    // becomes null when the page is destroyed.
    QPointer<BillingPage> self(this);
    m_sheet = new OfficialReadingSheet(
        m_meter, m_billing,
        [self] {
            if (self)
                self->closeSheet();
        },
        widget());
    QWidget* box = Style::leadingBox(m_sheet, widget());
    // Index 1 is directly below the top row and above the removal question. Adding a section
    // before that point in the constructor would shift it.
    m_column->insertWidget(1, box);
    // Read where it stands, after the top row.
    box->stackUnder(m_removeBox);
}

void BillingPage::closeSheet()
{
    m_confirm = false;
    if (!m_sheet)
        return;
    // The sheet may still be inside the handler that closes it.
    m_sheet->hide();
    // Deletion waits for the event loop, but the pointer is cleared at once, so openSheet() can
    // build a new sheet before the old one is gone.
    m_sheet->deleteLater();
    m_sheet = nullptr;
}

// Removes the latest official reading in the background and reports the outcome on the page. The
// question stays open while the store works and closes only on success; after a failure it
// remains, with the message, for another try.
void BillingPage::takeBack()
{
    // A new attempt starts without the last attempt's message.
    m_error.reset();
    showBoxes();
    // Page and store are passed as parameters because a coroutine keeps its parameters in its own
    // frame. Captures would live in the lambda object, which is gone once takeBack() returns,
    // while the coroutine may still be waiting.
    auto run = [](QPointer<BillingPage> page, BillingStore* billing) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            // The function may suspend here and resume much later. The store is held by a plain
            // pointer and has to outlive the wait.
            co_await billing->removeLatest();
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        // The page may have been closed in the meantime, so no member is touched before this
        // check.
        if (!page)
            co_return;
        if (!failure)
            page->m_remove = false;
        // On success this assigns an empty optional, which also hides the error label.
        page->m_error = failure;
        page->showBoxes();
    };
    // The continuation is empty because the coroutine has already updated the page by the time it
    // finishes.
    QCoro::connect(run(QPointer<BillingPage>(this), &m_billing), this, [] {});
}
