/*
 * Shows one device's observed energy over a period as a total, an estimated cost, a chart, a table
 * of days and a list of runs, and lets the user store or export the result. The selection lives in
 * members such as m_selected, m_from, m_to and m_saved; the handlers of the pickers and date
 * fields change these, write them back with showState() and end in redraw(). There report() yields
 * either the chosen stored report or a new one built from the store's days and runs, and the
 * drawing methods show it. Store signals lead to the same redraw(), so the constructor creates the
 * widgets before connecting those signals.
 */
#include "DeviceAnalysisView.h"

#include "core/Dates.h"
#include "insights/InsightsStore.h"
#include "platform/AppError.h"
#include "platform/ChartSettings.h"
#include "ui/DeviceExport.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartCard.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/ExportFile.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/SaveDialog.h"
#include "ui/views/Style.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMap>
#include <QPen>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <qcoro/qcorotask.h>

using Style::named;
using Style::TextStyle;

namespace {

// Used both as the card's title and in the chart's accessible description, so the two agree.
const QString chartTitle = QStringLiteral("Beobachtete Geräteenergie");
// Explanatory text alone: this view applies none of the limits it names, so a change to the gap
// rules elsewhere has to be carried over here by hand.
const QString chartNote = QStringLiteral(
    "Aus Leistungswerten integrierte, beobachtete Energie. Lücken über 3 Minuten (Tapo/Matter) bzw. 11 "
    "Minuten "
    "(Tuya) werden nicht überbrückt. Cloudwerte können älter als ihr Abruf sein. Keine Rechnungssicherheit; "
    "keine Nullauffüllung. Tagesabdeckung siehe Tabelle.");
const QString runsNote = QStringLiteral(
    "Start bei der eingestellten Leistung; Ende nach der Ruhezeit. Kurze Heizpausen können je nach Schwelle "
    "einen Vorgang teilen. Messlücken und offene Enden werden markiert. Der erste beobachtete Punkt muss "
    "nicht "
    "der tatsächliche Start sein.");

// Fixed notation keeps trailing zeros, so values of one kind line up with the same number of
// decimals: 1.5 with three digits has the decimals 500.
QString number(double value, int digits)
{
    return Dates::locale().toString(value, 'f', digits);
}

// Abbreviated date and short time in Brussels: "1. März 2026, 10:00".
QString runTime(const QDateTime& instant)
{
    return Dates::locale().toString(Dates::inZone(instant), QStringLiteral("d. MMM yyyy, HH:mm"));
}

// Empties a layout so that it can be filled again. Deleting a layout item does not delete its
// widget, hence the two deletes; an item without a widget gives null, which delete accepts. The
// widgets go at once, not through deleteLater(), which works because the rows and labels in these
// layouts never trigger redraw() themselves.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// Builds the page from top to bottom, then connects the store, then fills the pickers and draws.
// The order matters: redraw() writes to the labels, the chart, both lists and the two buttons of
// the save row without checking for null.
DeviceAnalysisView::DeviceAnalysisView(InsightsStore& store, QWidget* parent)
    : QScrollArea(parent), m_store(store)
{
    setObjectName(QStringLiteral("deviceAnalysisPage"));
    setAccessibleName(QStringLiteral("Geräteauswertungen"));
    const QDate today = Dates::day(m_store.now());
    m_to = today;
    // addMonths() clamps to the target month's last day: 31 March gives 28 February, or 29 in a
    // leap year. Both ends count as part of the period.
    m_from = today.addMonths(-1);

    QVBoxLayout* column = Style::scrollPage(this, 16);
    QWidget* body = column->parentWidget();
    // The page's height changes as redraws add or remove days and runs. A permanent bar keeps the
    // viewport's width constant, so the wrapping rows do not jump when the content outgrows the
    // window.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QLabel* title = named(Style::label(QStringLiteral("Geräteauswertungen"), TextStyle::largeTitle, body),
                          "deviceAnalysisTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(buildControls(body));

    // Adds a named section to the page and returns its layout. The callers reach the section's
    // widget through parentWidget() and use it as the parent of what they put in.
    auto block = [&](const char* name) {
        auto* widget = new QWidget(body);
        widget->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        column->addWidget(widget);
        return layout;
    };

    QVBoxLayout* summary = block("analysisSection0");
    QWidget* summaryWidget = summary->parentWidget();
    m_summary = named(Style::label(QString(), TextStyle::title3, summaryWidget), "analysisSummary");
    QFont summaryFont = m_summary->font();
    summaryFont.setBold(true);
    m_summary->setFont(summaryFont);
    m_cost = named(Style::label(QString(), TextStyle::body, summaryWidget), "analysisCost");
    m_comparison =
        named(Style::secondaryLabel(QString(), TextStyle::body, summaryWidget), "analysisComparison");
    summary->addWidget(m_summary);
    summary->addWidget(m_cost);
    summary->addWidget(m_comparison);

    QVBoxLayout* chartBlock = block("analysisSection1");
    auto* frame = new QFrame(chartBlock->parentWidget());
    auto* chartColumn = new QVBoxLayout(frame);
    // The card calls redraw() through this callback, and redraw() draws into m_chart, the table
    // and the runs, so it must not fire before the constructor has set them.
    const ChartCard card =
        ChartCard::build(frame, chartColumn, chartTitle, QString(),
                         {QStringLiteral("analysisChartTitle"), QStringLiteral("analysisChartSubtitle"),
                          QStringLiteral("analysisChart")},
                         280, [this] { redraw(); });
    m_chart = card.view;
    m_tools = card.tools;
    m_chartSubtitle = card.subtitle;
    chartBlock->addWidget(frame);
    chartBlock->addWidget(named(
        Style::secondaryLabel(chartNote, TextStyle::caption, chartBlock->parentWidget()), "analysisNote"));

    QVBoxLayout* saveBlock = block("analysisSection2");
    saveBlock->addWidget(buildSaveRow(saveBlock->parentWidget()));
    m_message = named(Style::label(QString(), TextStyle::body, saveBlock->parentWidget()), "analysisMessage");
    saveBlock->addWidget(m_message);

    QVBoxLayout* tableBlock = block("analysisSection3");
    m_table = new QWidget(tableBlock->parentWidget());
    m_table->setObjectName(QStringLiteral("analysisDays"));
    m_tableGrid = new QGridLayout(m_table);
    m_tableGrid->setContentsMargins(0, 0, 0, 0);
    m_tableGrid->setHorizontalSpacing(24);
    m_tableGrid->setVerticalSpacing(6);
    m_tableGrid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tableBlock->addWidget(m_table);

    QVBoxLayout* runsBlock = block("analysisSection4");
    QLabel* runsTitle = Style::label(QStringLiteral("Erkannte Wasch-/Lade-/Betriebsvorgänge"),
                                     TextStyle::title3, runsBlock->parentWidget());
    runsTitle->setFont(summaryFont);
    runsBlock->addWidget(runsTitle);
    runsBlock->addWidget(Style::secondaryLabel(runsNote, TextStyle::caption, runsBlock->parentWidget()));
    m_runs = new QWidget(runsBlock->parentWidget());
    m_runs->setObjectName(QStringLiteral("analysisRuns"));
    m_runColumn = new QVBoxLayout(m_runs);
    m_runColumn->setContentsMargins(0, 0, 0, 0);
    m_runColumn->setSpacing(6);
    runsBlock->addWidget(m_runs);
    column->addStretch(1);

    // Device names, rooms and the chart colour come from the profiles, so a new configuration
    // needs the picker refilled as well as a redraw.
    connect(&m_store, &InsightsStore::configChanged, this, [this] {
        fillDevicePicker();
        redraw();
    });
    // The picker is rebuilt first because its entries carry the ids of the stored reports;
    // redraw() then looks the chosen id up again in the new list.
    connect(&m_store, &InsightsStore::reportsChanged, this, [this] {
        fillSavedPicker();
        redraw();
    });
    // Both signals have the same signature, which lets one loop connect them. New days or runs
    // change no picker, so a redraw is enough.
    for (auto changed : {&InsightsStore::daysChanged, &InsightsStore::runsChanged})
        connect(&m_store, changed, this, &DeviceAnalysisView::redraw);
    connect(&m_store, &InsightsStore::messageChanged, m_message, &QLabel::setText);
    // The signal reports later changes only; a message set before this page existed has to be
    // fetched once.
    m_message->setText(m_store.message());

    // The pickers need their entries before showState() can find the index that belongs to the
    // current state.
    fillDevicePicker();
    fillSavedPicker();
    showState();
    redraw();
}

// Creates the three rows of controls and connects them. The handlers are attached while the date
// fields still hold Qt's default date; the constructor's later showState() sets the real dates
// with signals blocked, so that default never reaches m_from or m_to.
QWidget* DeviceAnalysisView::buildControls(QWidget* parent)
{
    auto* controls = new QWidget(parent);
    controls->setObjectName(QStringLiteral("controls"));
    auto* rows = new QVBoxLayout(controls);
    rows->setContentsMargins(0, 0, 0, 0);

    auto* first = new AdaptiveRow(controls);
    m_device = named(new QComboBox(first), "analysisDevice");
    m_device->setAccessibleName(QStringLiteral("Gerät"));
    m_device->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QPushButton* reread =
        Style::button(QStringLiteral("Neu einlesen"), QStringLiteral("analysisReread"), first);
    m_savedPicker = named(new QComboBox(first), "analysisSaved");
    m_savedPicker->setAccessibleName(QStringLiteral("Gespeichert"));
    m_savedPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* deviceLabel = new QLabel(QStringLiteral("Gerät"), first);
    deviceLabel->setBuddy(m_device);
    auto* savedLabel = new QLabel(QStringLiteral("Gespeichert"), first);
    savedLabel->setBuddy(m_savedPicker);
    first->addWidget(deviceLabel);
    first->addWidget(m_device);
    first->addWidget(reread);
    first->addWidget(savedLabel);
    first->addWidget(m_savedPicker);
    rows->addWidget(first);

    auto* second = new AdaptiveRow(controls);
    auto dateEdit = [&](const QString& label, const char* name) {
        auto* caption = new QLabel(label, second);
        auto* edit = named(new QDateEdit(second), name);
        edit->setAccessibleName(label);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        caption->setBuddy(edit);
        second->addWidget(caption);
        second->addWidget(edit);
        return edit;
    };
    m_fromEdit = dateEdit(QStringLiteral("Von"), "analysisFrom");
    m_toEdit = dateEdit(QStringLiteral("Bis"), "analysisTo");
    QPushButton* all = Style::button(QStringLiteral("Gesamt"), QStringLiteral("analysisAll"), second);
    QPushButton* year =
        Style::button(QStringLiteral("Dieses Jahr"), QStringLiteral("analysisThisYear"), second);
    QPushButton* month =
        Style::button(QStringLiteral("Dieser Monat"), QStringLiteral("analysisThisMonth"), second);
    second->addWidget(all);
    second->addWidget(year);
    second->addWidget(month);
    rows->addWidget(second);

    auto* third = new AdaptiveRow(controls);
    m_resolutionPicker = named(new QComboBox(third), "analysisResolution");
    m_resolutionPicker->setAccessibleName(QStringLiteral("Auflösung"));
    // The enum value travels as an int in the item data, which is what showState() searches for
    // and what the handler below turns back into a Resolution. The position in the list therefore
    // carries no meaning.
    for (const Resolution resolution : Resolution::allCases())
        m_resolutionPicker->addItem(resolution.rawValue(), int(Resolution::Value(resolution)));
    auto* resolutionLabel = new QLabel(QStringLiteral("Auflösung"), third);
    resolutionLabel->setBuddy(m_resolutionPicker);
    m_includePriceToggle =
        Style::toggle(QStringLiteral("Kosten schätzen"), QStringLiteral("analysisIncludePrice"), third);
    auto* priceLabel = new QLabel(QStringLiteral("€/kWh"), third);
    m_priceField = Style::field(QStringLiteral("€/kWh"), QStringLiteral("analysisPrice"), third);
    m_priceField->setFixedWidth(90);
    // The shortest form that reads back as the same number, so the field shows the price without
    // rounding it to fixed decimals.
    m_priceField->setText(Dates::locale().toString(m_price, 'g', QLocale::FloatingPointShortest));
    priceLabel->setBuddy(m_priceField);
    third->addWidget(resolutionLabel);
    third->addWidget(m_resolutionPicker);
    third->addWidget(m_includePriceToggle);
    third->addWidget(priceLabel);
    third->addWidget(m_priceField);
    rows->addWidget(third);

    // activated fires for a choice by the user, not for setCurrentIndex(), so refilling or
    // resetting a picker does not come back here as a selection.
    connect(m_device, &QComboBox::activated, this,
            [this](int index) { setSelected(m_device->itemData(index).toString()); });
    // The empty callback is deliberate in effect: what a refresh brings reaches the page through
    // the store's change signals.
    connect(reread, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.refresh(), &m_store, [] {}); });
    // The first entry, "Aktuelle Auswahl", has no item data. Its invalid QVariant becomes nullopt,
    // which returns the page to live data.
    connect(m_savedPicker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_savedPicker->itemData(index);
        setSaved(id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt);
    });
    // Each date field supplies its own end and takes the other from the member, not from the other
    // widget, so the state stays the single source of the period.
    connect(m_fromEdit, &QDateEdit::dateChanged, this, [this](QDate date) { setPeriod(date, m_to); });
    connect(m_toEdit, &QDateEdit::dateChanged, this, [this](QDate date) { setPeriod(m_from, date); });
    // Sets the period from the selected device's first day in the store to today. The loop stops
    // at the first entry of that device, so it relies on the store listing a device's days from
    // the oldest on. Without an entry, or with a day that does not parse, the start stays as it
    // was.
    connect(all, &QPushButton::clicked, this, [this] {
        QDate from = m_from;
        for (const DeviceDay& day : m_store.days()) {
            if (day.device != m_selected)
                continue;
            if (const std::optional<QDate> first = Dates::parse(day.day))
                from = *first;
            break;
        }
        // A chosen stored report would take precedence in report() and hide the new period, so the
        // shortcut drops it before setPeriod() redraws. The year and month shortcuts do the same.
        m_saved.reset();
        setPeriod(from, Dates::day(m_store.now()));
    });
    connect(year, &QPushButton::clicked, this, [this] {
        const QDate today = Dates::day(m_store.now());
        m_saved.reset();
        setPeriod(QDate(today.year(), 1, 1), today);
    });
    connect(month, &QPushButton::clicked, this, [this] {
        const QDate today = Dates::day(m_store.now());
        m_saved.reset();
        setPeriod(QDate(today.year(), today.month(), 1), today);
    });
    connect(m_resolutionPicker, &QComboBox::activated, this, [this](int index) {
        setResolution(Resolution::Value(m_resolutionPicker->itemData(index).toInt()));
    });
    connect(m_includePriceToggle, &QCheckBox::toggled, this, [this](bool on) { setPrice(on, m_price); });
    // textEdited reports typing but not setText(), and setPrice() leaves this field alone, so
    // half-typed input such as a trailing decimal separator is not rewritten under the cursor.
    // Surrounding spaces are ignored.
    connect(m_priceField, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const double value = Dates::locale().toDouble(text.trimmed(), &ok);
        // Text that reads as no number leaves the price as it was.
        if (ok)
            setPrice(m_includePrice, value);
    });
    return controls;
}

// Builds the row with the report's name, the save button, the export format and the export button.
// m_save and m_export are enabled or disabled by redraw(), not here.
QWidget* DeviceAnalysisView::buildSaveRow(QWidget* parent)
{
    auto* row = new AdaptiveRow(parent);
    m_titleField = Style::field(QStringLiteral("Name der Auswertung"), QStringLiteral("analysisName"), row);
    m_titleField->setText(m_title);
    m_save = Style::button(QStringLiteral("Auswertung speichern"), QStringLiteral("analysisSave"), row);
    m_formatPicker = named(new QComboBox(row), "analysisFormat");
    m_formatPicker->setAccessibleName(QStringLiteral("Format"));
    m_formatPicker->addItems({QStringLiteral("CSV"), QStringLiteral("JSON"), QStringLiteral("HTML")});
    m_formatPicker->setFixedWidth(140);
    m_export = Style::button(QStringLiteral("Exportieren …"), QStringLiteral("analysisExport"), row);
    row->addWidget(m_titleField);
    row->addWidget(m_save);
    row->addWidget(m_formatPicker);
    row->addWidget(m_export);

    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_title = text;
        redraw();
    });
    connect(m_save, &QPushButton::clicked, this, &DeviceAnalysisView::saveReport);
    // Connected after the items were added, so the box's first selection does not reach m_format.
    // Its initial value therefore has to name the first entry, CSV, or the box would show another
    // format than the one exported.
    connect(m_formatPicker, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { m_format = text; });
    connect(m_export, &QPushButton::clicked, this, &DeviceAnalysisView::exportReport);
    return row;
}

// Rebuilds the device list and restores the selection by id. If no profile has that id, findData()
// returns -1 and max() turns it into 0, the "Auswählen" entry; m_selected is kept, so the device
// is chosen again once its profile reappears.
void DeviceAnalysisView::fillDevicePicker()
{
    const QSignalBlocker quiet(m_device);
    m_device->clear();
    m_device->addItem(QStringLiteral("Auswählen"), QString());
    for (const DeviceProfile& profile : m_store.config().profiles)
        m_device->addItem(profile.name + QStringLiteral(" · ") + profile.room, profile.id);
    m_device->setCurrentIndex(std::max(0, m_device->findData(m_selected)));
}

// Rebuilds the list of stored reports, with the live selection at index 0. An id that is no longer
// in the store also falls back to that entry, matching report(), which then builds live data.
void DeviceAnalysisView::fillSavedPicker()
{
    const QSignalBlocker quiet(m_savedPicker);
    m_savedPicker->clear();
    m_savedPicker->addItem(QStringLiteral("Aktuelle Auswahl"));
    for (const InsightReport& stored : m_store.reports())
        m_savedPicker->addItem(stored.title + QStringLiteral(" · ") + Dates::shortDateTime(stored.created),
                               stored.id);
    const int index = m_saved ? m_savedPicker->findData(*m_saved) : 0;
    m_savedPicker->setCurrentIndex(std::max(0, index));
}

// Copies the state into the controls, never the other way round. The blockers are needed above all
// for the date fields: setDate() emits dateChanged, whose handler calls setPeriod() and so this
// method again, causing extra redraws.
void DeviceAnalysisView::showState()
{
    const QSignalBlocker quietFrom(m_fromEdit);
    const QSignalBlocker quietTo(m_toEdit);
    const QSignalBlocker quietResolution(m_resolutionPicker);
    const QSignalBlocker quietSaved(m_savedPicker);
    m_fromEdit->setDate(m_from);
    m_toEdit->setDate(m_to);
    m_resolutionPicker->setCurrentIndex(m_resolutionPicker->findData(int(Resolution::Value(m_resolution))));
    const int saved = m_saved ? m_savedPicker->findData(*m_saved) : 0;
    m_savedPicker->setCurrentIndex(std::max(0, saved));
    m_device->setCurrentIndex(std::max(0, m_device->findData(m_selected)));
}

void DeviceAnalysisView::setSelected(const QString& id)
{
    m_selected = id;
    showState();
    redraw();
}

void DeviceAnalysisView::setPeriod(QDate from, QDate to)
{
    m_from = from;
    m_to = to;
    showState();
    redraw();
}

void DeviceAnalysisView::setResolution(Resolution resolution)
{
    m_resolution = resolution;
    showState();
    redraw();
}

// Takes both price values together, so the toggle and the field can each pass on the other's
// current one. The toggle is set with signals blocked because its handler leads here; the text
// field is left untouched. A negative price is stored as it is but gets no further than report().
void DeviceAnalysisView::setPrice(bool include, double price)
{
    m_includePrice = include;
    m_price = price;
    {
        const QSignalBlocker quiet(m_includePriceToggle);
        m_includePriceToggle->setChecked(include);
    }
    redraw();
}

void DeviceAnalysisView::setSaved(const std::optional<QUuid>& id)
{
    m_saved = id;
    showState();
    redraw();
}

// Picks the selected device's days with both ends included. Comparing the keys as text works
// because their order as text is their order in time. If m_from lies after m_to, nothing matches
// and the list is empty.
QList<DeviceDay> DeviceAnalysisView::visibleDays() const
{
    const QString first = Dates::key(m_from);
    const QString last = Dates::key(m_to);
    QList<DeviceDay> result;
    for (const DeviceDay& day : m_store.days()) {
        if (day.device == m_selected && day.day >= first && day.day <= last)
            result.append(day);
    }
    return result;
}

// Picks runs that overlap the period, including those that began before it or end after it; such a
// run is listed whole, not cut at the edge.
QList<DeviceRun> DeviceAnalysisView::visibleRuns() const
{
    const QDateTime begin = Dates::startOfDay(m_from);
    // The end is the start of the day after m_to and is itself excluded. Going by calendar day
    // instead of adding 24 hours covers the last day fully even when a clock change makes it 23 or
    // 25 hours long.
    const QDateTime end = Dates::startOfDay(m_to.addDays(1));
    QList<DeviceRun> result;
    for (const DeviceRun& run : m_store.runs()) {
        if (run.device == m_selected && run.end >= begin && run.start < end)
            result.append(run);
    }
    return result;
}

// The single source of what is shown, saved and exported. A stored report is returned as it was
// saved, with its own days, runs and price; if its id is not found, the live report is built
// instead. Each live call creates a new id and time, so two calls never give the same report.
InsightReport DeviceAnalysisView::report() const
{
    if (m_saved) {
        for (const InsightReport& stored : m_store.reports()) {
            if (stored.id == *m_saved)
                return stored;
        }
    }
    InsightReport live;
    live.id = QUuid::createUuid();
    live.created = m_store.now();
    live.title = m_title;
    live.from = Dates::key(m_from);
    live.to = Dates::key(m_to);
    // The id stands in until a profile supplies the name, so a device without a profile still has
    // a label.
    live.device = m_selected;
    for (const DeviceProfile& profile : m_store.config().profiles) {
        if (profile.id == m_selected) {
            live.device = profile.name;
            break;
        }
    }
    live.days = visibleDays();
    live.runs = visibleRuns();
    // A price that is switched off, negative or not finite leaves the report without one, and
    // redraw() then hides the cost line. Zero is accepted and gives a cost of 0.
    if (m_includePrice && std::isfinite(m_price) && m_price >= 0)
        live.price = m_price;
    return live;
}

// Adds up the report's days into the chart's buckets at the chosen resolution. When start() maps
// two days of 0.4 and 0.6 kWh to the same date, they become one bucket of 1.0 kWh under that
// date's key. Days that do not parse are skipped, and a bucket without days is not created, so
// gaps do not appear as zeros.
QList<DeviceDay> DeviceAnalysisView::buckets() const
{
    // Keyed by day-key text, so the map's order is the buckets' order.
    QMap<QString, double> sums;
    for (const DeviceDay& day : report().days) {
        const std::optional<QDate> date = Dates::parse(day.day);
        if (!date)
            continue;
        sums[Dates::key(m_resolution.start(*date))] += day.kWh;
    }
    QList<DeviceDay> result;
    // The last value is a filler: the chart reads just the day and the energy of a bucket, so
    // measured time is not summed here.
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        result.append(DeviceDay{m_selected, it.key(), it.value(), 0});
    return result;
}

// Sums the energy and measured time of the equally long stretch right before m_from. For 1 to 31
// March 2026, daysTo() gives 30 and the length is 31, so the stretch runs from 29 January to 28
// February. The upper bound is exclusive, which keeps m_from itself out.
QString DeviceAnalysisView::comparison() const
{
    const qint64 span = m_from.daysTo(m_to);
    // Adding one counts both end days. The minimum of 1 keeps the stretch at one day when the
    // dates are reversed.
    const qint64 length = std::max<qint64>(span + 1, 1);
    const QString previousStart = Dates::key(m_from.addDays(-length));
    const QString start = Dates::key(m_from);
    double kWh = 0;
    double seconds = 0;
    for (const DeviceDay& day : m_store.days()) {
        if (day.device == m_selected && day.day >= previousStart && day.day < start) {
            kWh += day.kWh;
            seconds += day.seconds;
        }
    }
    return QStringLiteral("Gleich langer Vorzeitraum: ") + number(kWh, 3) + QStringLiteral(" kWh bei ") +
           number(seconds / 3600, 1) +
           QStringLiteral(" Messstunden. Nur bei ähnlicher Abdeckung vergleichen.");
}

// Translates the profile's colour name into the palette. An unknown name, or a device without a
// profile, ends in the error colour.
QColor DeviceAnalysisView::markColor() const
{
    for (const DeviceProfile& profile : m_store.config().profiles) {
        if (profile.id != m_selected)
            continue;
        if (profile.color == u"Blau")
            return EnergyPalette::accent();
        if (profile.color == u"Violett")
            return EnergyPalette::purple();
        if (profile.color == u"Orange")
            return EnergyPalette::warning();
        break;
    }
    return EnergyPalette::error();
}

// Rebuilds everything that depends on the selection, from one report taken at the start. Measured
// time is converted from seconds, so 5400 becomes 1.5 hours; a price of 0.30 with 12.5 kWh gives a
// cost of 3.75.
void DeviceAnalysisView::redraw()
{
    const InsightReport shown = report();
    double kWh = 0;
    double seconds = 0;
    for (const DeviceDay& day : shown.days) {
        kWh += day.kWh;
        seconds += day.seconds;
    }
    m_summary->setText(number(kWh, 3) + QStringLiteral(" kWh beobachtet · ") + number(seconds / 3600, 1) +
                       QStringLiteral(" Messstunden"));
    m_cost->setVisible(shown.price.has_value());
    if (shown.price)
        m_cost->setText(QStringLiteral("Verbrauchskosten für beobachtete Energie: ") +
                        Dates::locale().toCurrencyString(*shown.price * kWh, QStringLiteral("€"), 2) +
                        QStringLiteral(" · ohne Grundpreis"));
    // The comparison is computed from the page's own dates and the store's current days, which
    // need not match a stored report, so it is hidden while one is chosen.
    m_comparison->setVisible(!m_saved);
    m_comparison->setText(comparison());

    const QString subtitle =
        shown.device + QStringLiteral(" · ") + shown.from + QStringLiteral(" bis ") + shown.to;
    m_tools->setSubtitle(subtitle);
    m_chartSubtitle->setText(subtitle);
    drawChart(shown);
    showTable(shown);
    showRuns(shown);

    // In live data a reversed period has no days anyway; the date check matters while a stored
    // report supplies days of its own. Exporting needs no valid dates, just days.
    m_save->setEnabled(!shown.days.isEmpty() && m_from <= m_to);
    m_export->setEnabled(!shown.days.isEmpty());
}

// Clears the chart and builds its series, axes and accessible description anew. The points come
// from buckets(), which calls report() itself, so the page's state decides them and not the
// argument.
void DeviceAnalysisView::drawChart(const InsightReport& shown)
{
    Q_UNUSED(shown);
    QChart* chart = m_chart->chart();
    ChartSurface::clear(chart);
    const QList<DeviceDay> points = buckets();
    const QColor color = markColor();
    double top = 0;
    QStringList keys;
    EnergyChartAccessibility::Series series{QStringLiteral("Auswertung"), {}};
    for (const DeviceDay& point : points) {
        top = std::max(top, point.kWh);
        keys << point.day;
        // The key was written by Dates::key() in buckets(), which is why the parsed date is used
        // without a check.
        series.points.append({Dates::startOfDay(*Dates::parse(point.day)), point.kWh});
    }
    if (ChartSettings::drawsBars()) {
        auto* set = new QBarSet(QStringLiteral("Auswertung"));
        for (const DeviceDay& point : points)
            set->append(point.kWh);
        set->setColor(color);
        set->setBorderColor(color);
        auto* bars = new QBarSeries;
        bars->append(set);
        // Qt takes the bar width as a share of the category's width, so values outside 0 to 1 are
        // cut off; at 1 neighbouring bars touch.
        bars->setBarWidth(std::clamp(ChartSettings::barWidth(), 0.0, 1.0));
        bars->setObjectName(QStringLiteral("analysisBars"));
        chart->addSeries(bars);
    } else {
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("Auswertung"));
        line->setObjectName(QStringLiteral("analysisLine"));
        // The category axis places its first entry at 0, the next at 1 and so on, so the bucket's
        // index, not its date, is the x value that puts a point above its label.
        for (qsizetype i = 0; i < points.size(); ++i)
            line->append(double(i), points[i].kWh);
        line->setPen(QPen(color, ChartSettings::lineWidth()));
        // A single bucket makes no line segment; the visible point is then all there is to see.
        line->setPointsVisible(true);
        chart->addSeries(line);
    }
    auto* x = new QBarCategoryAxis;
    x->setTitleText(QStringLiteral("Zeitraum"));
    // Without a device there are no buckets: an empty chart, no mark or line of a day.
    x->append(keys);
    x->setGridLineVisible(!keys.isEmpty());
    x->setLineVisible(!keys.isEmpty());
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("kWh beobachtet"));
    // An axis from 0 to 0 would have no extent, so 1 replaces a missing or zero maximum. The range
    // has to be set before applyNiceNumbers(), which widens it to round tick values.
    y->setRange(0, top > 0 ? top : 1);
    y->applyNiceNumbers();
    ChartSurface::attachAxes(chart, x, y);
    chart->legend()->hide();
    ChartAccessibility::describe(m_chart, {chartTitle, QStringLiteral("kWh"), {series}});
}

// Rebuilds the table, including its header, since clearLayout() removes row 0 too. It lists the
// report's single days whatever resolution the chart uses. coverage() is a fraction: 0.5 is shown
// as 50 percent.
void DeviceAnalysisView::showTable(const InsightReport& shown)
{
    clearLayout(m_tableGrid);
    const QStringList header{QStringLiteral("Tag"), QStringLiteral("kWh beobachtet"),
                             QStringLiteral("Tagesabdeckung")};
    for (int column = 0; column < header.size(); ++column) {
        QLabel* cell = Style::label(header[column], TextStyle::headline, m_table);
        m_tableGrid->addWidget(cell, 0, column);
    }
    int row = 1;
    for (const DeviceDay& day : shown.days) {
        const QStringList cells{day.day, number(day.kWh, 4),
                                number(day.coverage() * 100, 1) + QStringLiteral(" %")};
        for (int column = 0; column < cells.size(); ++column)
            m_tableGrid->addWidget(
                named(Style::label(cells[column], TextStyle::body, m_table), "analysisDayCell"), row, column);
        ++row;
    }
}

// Rebuilds the list with one wrapping row for each run in the report. The run's id serves as the
// row's accessible name.
void DeviceAnalysisView::showRuns(const InsightReport& shown)
{
    clearLayout(m_runColumn);
    for (const DeviceRun& run : shown.runs) {
        auto* row = new AdaptiveRow(m_runs);
        row->setObjectName(QStringLiteral("analysisRun"));
        row->setAccessibleName(run.id());
        // Each text on one line; the row wraps between them.
        auto add = [row](QLabel* label) {
            label->setWordWrap(false);
            row->addWidget(label);
        };
        add(Style::label(runTime(run.start), TextStyle::body, row));
        add(Style::label(QStringLiteral("– ") + runTime(run.end), TextStyle::body, row));
        add(Style::label(number(run.kWh, 3) + QStringLiteral(" kWh"), TextStyle::body, row));
        add(Style::secondaryLabel(run.status, TextStyle::body, row));
        m_runColumn->addWidget(row);
    }
}

// The task's completion is bound to the store and not to this page. Its result becomes visible
// through the store's reportsChanged and messageChanged signals, so the callback has nothing to
// do.
void DeviceAnalysisView::saveReport()
{
    // Built when the task runs, as the page stands then.
    QCoro::connect(m_store.saveReport(report()), &m_store, [] {});
}

// Renders the report first and then asks for a path, so the file holds what was on the page at the
// click, even if the data changes while the dialog is open. While m_exportDialog is set, further
// clicks do nothing.
void DeviceAnalysisView::exportReport()
{
    if (m_exportDialog)
        return;
    const DeviceExport::Format format = DeviceExport::format(m_format);
    DeviceExport document;
    // A failed rendering puts its text in the store's message, which the page displays, and no
    // dialog opens.
    try {
        document.data = report().exported(m_format);
    } catch (const std::exception& error) {
        m_store.setMessage(errorText(error));
        return;
    }
    QString filter;
    switch (format) {
    case DeviceExport::Format::json:
        filter = QStringLiteral("JSON-Dateien (*.json)");
        break;
    case DeviceExport::Format::html:
        filter = QStringLiteral("HTML-Dateien (*.html)");
        break;
    case DeviceExport::Format::csv:
        filter = QStringLiteral("CSV-Dateien (*.csv)");
        break;
    }
    InsightsStore* store = &m_store;
    m_exportDialog = SaveDialog::open(
        this, QStringLiteral("Geräteauswertung exportieren"), QStringLiteral("analysisExportDialog"),
        DeviceExport::suffix(format), filter, QStringLiteral("Enlumo-Geräteauswertung"),
        [store, bytes = document.data](const QString& path) {
            // The coroutine takes its values as parameters because those are copied into its
            // frame. Captures would belong to the lambda object, which is gone once this callback
            // returns, while the write may still be suspended.
            auto writing = [](QPointer<InsightsStore> store, QString path,
                              QByteArray bytes) -> QCoro::Task<void> {
                const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
                // The store can be destroyed during the write; the QPointer is then null and the
                // failure is dropped. A successful write leaves the message unchanged.
                if (store && failure)
                    store->setMessage(*failure);
            };
            QCoro::connect(writing(QPointer<InsightsStore>(store), path, bytes), store, [] {});
        });
}
