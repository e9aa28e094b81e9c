/*
 * Shows the stored meter readings as figures, chart and table, and starts adding, editing,
 * deleting, undoing and exporting them. build() creates the widgets once; refresh() fills them
 * from the store, the settings and the page's own state, and is called whenever one of these
 * changes. Chart, table and export take their intervals from rows(), so they share one filter. The
 * inline panel follows m_adding, m_editing and m_official, which are set before showPanel() is
 * called. Store and disk work runs in coroutines that check a QPointer before they touch the page
 * again.
 */
#include "MeterReadingsPage.h"

#include "MeterChart.h"
#include "MeterChartPanel.h"
#include "MeterChartSettings.h"
#include "MeterReadingEditor.h"
#include "MeterText.h"
#include "OfficialReadingSheet.h"
#include "core/Dates.h"
#include "meter/BillingStore.h"
#include "meter/MeterMath.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/CSVDocument.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartTools.h"
#include "ui/views/EmptyState.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/SaveDialog.h"
#include "ui/views/Style.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

using Style::TextStyle;

namespace {

constexpr int minimumTableHeight = 300;

// The order is the display order, and the header labels in build() must match it. columnCount
// stays last because it serves as the number of columns.
enum Column
{
    dayColumn,
    valueColumn,
    previousColumn,
    daysColumn,
    deltaColumn,
    noteColumn,
    columnCount
};

// Has the same form as MeterReading::day, so the two can be compared directly.
QString todayKey()
{
    return Dates::key(QDateTime::currentDateTimeUtc());
}

// Returns the row widget and hands its layout back through the second argument, which must not be
// null; the caller adds its widgets to that layout.
QWidget* plainRow(QWidget* parent, QHBoxLayout** layout)
{
    auto* row = new QWidget(parent);
    *layout = new QHBoxLayout(row);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(12);
    return row;
}

// Leaves out the editable flag, so a cell can be selected but not changed. With digits set, the
// monospaced font keeps figures aligned below each other. The table owns the item once setItem()
// has taken it.
QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                       bool digits = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (digits) {
        QFont font = item->font();
        font.setFamilies({QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        item->setFont(font);
    }
    return item;
}

} // namespace

// m_year starts as the current year, so the page opens with this year's readings rather than with
// all of them. Both stores are kept by reference and must outlive the page.
MeterReadingsPage::MeterReadingsPage(MeterStore& meter, BillingStore& billing, QuickEntry quickEntry,
                                     QWidget* parent)
    : QScrollArea(parent), m_meter(meter), m_billing(billing), m_quickEntry(std::move(quickEntry)),
      m_year(Dates::day(QDateTime::currentDateTimeUtc()).year())
{
    setObjectName(QStringLiteral("meterReadingsPage"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Has to come before the connections, which need m_panel and m_chart.
    build();

    connect(&m_meter, &MeterStore::readingsChanged, this, &MeterReadingsPage::refresh);
    connect(&m_meter, &MeterStore::errorChanged, this, &MeterReadingsPage::refresh);
    connect(&m_meter, &MeterStore::canUndoChanged, this, &MeterReadingsPage::refresh);
    connect(m_panel, &MeterChartPanel::rangeChanged, this, &MeterReadingsPage::refresh);
    // Moving over the chart only changes the readout line; a full refresh() would rebuild the
    // table and hand the chart its rows again.
    connect(m_chart, &MeterChart::inspected, this, [this](const QDateTime& instant) {
        m_inspected = instant;
        showReadout();
    });
    // The chart follows its own settings; the page shows mode and presentation.
    ObservedSettings::shared().watch(this, {MeterChartSettings::modeKey, ChartSettings::presentationKey},
                                     [this] { refresh(); });
    refresh();
    // Comes last, because it may open a panel in the page that has just been filled.
    openQuickEntry();
}

// Runs once, from the constructor. Sections are added in display order and keep their place while
// hidden; refresh() decides what is visible. Store message, delete box and load failure lie
// outside m_main, so they can still show when m_main is hidden.
void MeterReadingsPage::build()
{
    QVBoxLayout* column = Style::scrollPage(this, 14, QMargins(0, 0, 0, 16));
    QWidget* content = column->parentWidget();
    content->setObjectName(QStringLiteral("meterContent"));

    // 1. The inline panel: editor or official reading.
    m_panelSlot = new QWidget(content);
    // Empty until showPanel() puts the editor or the official reading into it.
    m_panelSlot->setObjectName(QStringLiteral("meterPanelSlot"));
    auto* slotLayout = new QVBoxLayout(m_panelSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_panelSlot);

    // 2. The store's message.
    QHBoxLayout* row = nullptr;
    m_storeMessage = plainRow(content, &row);
    m_storeMessage->setObjectName(QStringLiteral("meterStoreMessage"));
    m_storeMessageText = Style::label(QString(), TextStyle::body, m_storeMessage);
    m_storeMessageText->setObjectName(QStringLiteral("meterStoreError"));
    Style::setTextColor(m_storeMessageText, EnergyPalette::error());
    row->addWidget(m_storeMessageText, 1);
    QPushButton* dismiss = Style::button(QStringLiteral("Meldung schließen"),
                                         QStringLiteral("meterDismissError"), m_storeMessage);
    row->addWidget(dismiss);
    // Clears the error in the store and not just the text here, as refresh() would otherwise show
    // it again.
    connect(dismiss, &QPushButton::clicked, this, [this] { m_meter.setError(std::nullopt); });
    column->addWidget(m_storeMessage);

    // 3. The delete confirmation.
    m_deleteBox = new QWidget(content);
    m_deleteBox->setObjectName(QStringLiteral("meterDeleteBox"));
    auto* deleteColumn = new QVBoxLayout(m_deleteBox);
    deleteColumn->setContentsMargins(0, 0, 0, 0);
    m_deleteText = Style::label(QString(), TextStyle::body, m_deleteBox);
    m_deleteText->setObjectName(QStringLiteral("meterDeleteText"));
    deleteColumn->addWidget(m_deleteText);
    auto* deleteButtons = new AdaptiveRow(m_deleteBox);
    QPushButton* keep =
        Style::standardButton(QDialogButtonBox::Cancel, QStringLiteral("meterDeleteCancel"), deleteButtons);
    QPushButton* remove = Style::button(QStringLiteral("Zählerstand löschen"),
                                        QStringLiteral("meterDeleteConfirm"), deleteButtons);
    Style::setTextColor(remove, EnergyPalette::error());
    deleteButtons->addWidget(keep);
    deleteButtons->addWidget(remove);
    deleteColumn->addWidget(deleteButtons);
    // The box merely mirrors m_deleting, so the flag changes first and refresh() then hides the
    // box.
    connect(keep, &QPushButton::clicked, this, [this] {
        m_deleting = false;
        refresh();
    });
    connect(remove, &QPushButton::clicked, this, &MeterReadingsPage::confirmDelete);
    column->addWidget(m_deleteBox);

    // 4. The file that could not be read.
    auto* loadFailed =
        new EmptyState(QStringLiteral("exclamationmark.triangle"),
                       QStringLiteral("Zählerdatei konnte nicht geladen werden"), QString(), content);
    loadFailed->setObjectName(QStringLiteral("meterLoadFailed"));
    m_loadFailed = loadFailed;
    m_loadFailedText = loadFailed->textLabel();
    m_loadFailedText->setObjectName(QStringLiteral("meterLoadError"));
    column->addWidget(m_loadFailed);

    // Holds everything that needs loaded readings, so refresh() can hide all of it in one step.
    m_main = new QWidget(content);
    m_main->setObjectName(QStringLiteral("meterMain"));
    auto* main = new QVBoxLayout(m_main);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(14);
    column->addWidget(m_main);
    column->addStretch();

    // 5. Header: the count and the latest reading, and the entry buttons.
    QHBoxLayout* header = nullptr;
    QWidget* headerRow = plainRow(m_main, &header);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(6);
    m_count = Style::secondaryLabel(QString(), TextStyle::body, headerRow);
    m_count->setObjectName(QStringLiteral("meterCount"));
    m_count->setWordWrap(false);
    figures->addWidget(m_count);
    m_latestValue = new QLabel(headerRow);
    m_latestValue->setObjectName(QStringLiteral("meterLatestValue"));
    QFont big = m_latestValue->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setWeight(QFont::DemiBold);
    m_latestValue->setFont(big);
    Style::setSecondary(m_latestValue);
    figures->addWidget(m_latestValue);
    m_latestDay = Style::secondaryLabel(QString(), TextStyle::caption, headerRow);
    m_latestDay->setObjectName(QStringLiteral("meterLatestDay"));
    m_latestDay->setWordWrap(false);
    figures->addWidget(m_latestDay);
    figures->addStretch();
    header->addLayout(figures);
    header->addStretch();
    auto* entries = new QVBoxLayout;
    entries->setSpacing(8);
    m_todayButton = Style::button(QString(), QStringLiteral("meterTodayButton"), headerRow);
    m_todayButton->setIcon(Icons::symbol(QStringLiteral("plus.circle.fill")));
    m_todayButton->setDefault(true); // the prominent one
    QPushButton* otherDay =
        Style::button(QStringLiteral("Anderes Datum erfassen"), QStringLiteral("meterOtherDay"), headerRow);
    QPushButton* official =
        Style::button(QStringLiteral("Heute Zählerablesung"), QStringLiteral("meterOfficial"), headerRow);
    m_todayNote = Style::secondaryLabel(QStringLiteral("Für heute ist bereits ein Stand gespeichert."),
                                        TextStyle::caption, headerRow);
    m_todayNote->setObjectName(QStringLiteral("meterTodayNote"));
    m_todayNote->setAlignment(Qt::AlignRight);
    for (QWidget* item : std::initializer_list<QWidget*>{m_todayButton, otherDay, official, m_todayNote})
        entries->addWidget(item, 0, Qt::AlignRight);
    entries->addStretch();
    header->addLayout(entries);
    main->addWidget(headerRow);
    connect(m_todayButton, &QPushButton::clicked, this, &MeterReadingsPage::openToday);
    // showPanel() prefers m_adding to m_editing. An edit left in m_editing would reappear as soon
    // as the new editor closed, so it is cleared here.
    connect(otherDay, &QPushButton::clicked, this, [this] {
        m_editing.reset();
        m_adding = true;
        showPanel();
    });
    // An open editor takes precedence over the official reading: it stays, and the sheet follows
    // once the editor closes and showPanel() runs again.
    connect(official, &QPushButton::clicked, this, [this] {
        m_official = true;
        showPanel();
    });

    // 6. What the numbers mean.
    QLabel* explanation = Style::secondaryLabel(
        QStringLiteral(
            "Rückwärts laufender Stromzähler: Positiv = Netto-Netzbezug, negativ = Netto-Einspeisung. "
            "Der Saldo gilt zwischen zwei morgendlichen Ablesungen, nicht für den Kalendertag. "
            "Fehlende Tage werden nicht aufgeteilt. Aus der Zählerdifferenz allein ergibt sich kein "
            "Hausverbrauch."),
        TextStyle::callout, m_main);
    explanation->setObjectName(QStringLiteral("meterExplanation"));
    explanation->setMargin(12);
    explanation->setAttribute(Qt::WA_StyledBackground);
    QColor tray = palette().color(QPalette::WindowText);
    tray.setAlphaF(0.06f);
    // HexArgb keeps the transparency that the plain colour name would drop: black text colour at 6
    // % becomes #0f000000.
    explanation->setStyleSheet(QStringLiteral("#meterExplanation { background: %1; border-radius: 10px; }")
                                   .arg(tray.name(QColor::HexArgb)));
    main->addWidget(explanation);

    // 7. Filter, chart mode and presentation, export.
    auto* controls = new AdaptiveRow(m_main);
    controls->setObjectName(QStringLiteral("meterControls"));
    m_yearPicker = new QComboBox(controls);
    m_yearPicker->setObjectName(QStringLiteral("meterYear"));
    m_yearPicker->setFixedWidth(180);
    m_yearPicker->setAccessibleName(QStringLiteral("Ablesejahr"));
    controls->addWidget(m_yearPicker);
    auto* modes = new QWidget(controls);
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    // A button group is exclusive by default, so checking one mode unchecks the other.
    auto* modeGroup = new QButtonGroup(modes);
    m_netMode = new QToolButton(modes);
    m_counterMode = new QToolButton(modes);
    m_netMode->setObjectName(QStringLiteral("meterModeNet"));
    m_counterMode->setObjectName(QStringLiteral("meterModeCounter"));
    m_netMode->setText(MeterChartSettings::netBalance);
    m_counterMode->setText(MeterChartSettings::counter);
    for (QToolButton* mode : {m_netMode, m_counterMode}) {
        mode->setCheckable(true);
        mode->setFixedWidth(130);
        mode->setAccessibleName(QStringLiteral("Messgröße: ") + mode->text());
        modeGroup->addButton(mode);
        modeRow->addWidget(mode);
    }
    controls->addWidget(modes);
    m_stylePicker = new QComboBox(controls);
    m_stylePicker->setObjectName(QStringLiteral("meterStyle"));
    m_stylePicker->setAccessibleName(QStringLiteral("Darstellung"));
    m_stylePicker->addItems({ChartSettings::bars, ChartSettings::lines});
    m_stylePicker->setFixedWidth(180);
    controls->addWidget(m_stylePicker);
    m_exportButton =
        Style::button(QStringLiteral("CSV exportieren"), QStringLiteral("meterCsvExport"), controls);
    controls->addWidget(m_exportButton);
    main->addWidget(controls);
    // An entry carries its year as data, with 0 for all years. An index of -1 means that nothing
    // is chosen and leaves m_year as it was.
    connect(m_yearPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_year = m_yearPicker->itemData(index).toInt();
        refresh();
    });
    // The click only writes the setting; the watch set up in the constructor then refreshes the
    // page. clicked is not emitted by setChecked(), so refresh() can update the buttons without
    // writing the setting again.
    connect(m_netMode, &QToolButton::clicked, this,
            [] { MeterChartSettings::setMode(MeterChartSettings::netBalance); });
    connect(m_counterMode, &QToolButton::clicked, this,
            [] { MeterChartSettings::setMode(MeterChartSettings::counter); });
    // Unlike clicked, this signal is also emitted when code changes the selection, which is why
    // refresh() blocks the picker's signals.
    connect(m_stylePicker, &QComboBox::currentTextChanged, this,
            [](const QString& style) { ChartSettings::setPresentation(style); });
    connect(m_exportButton, &QPushButton::clicked, this, &MeterReadingsPage::exportCsv);

    // 8. The chart's settings, collapsed whenever the page is built.
    m_panel = new MeterChartPanel(m_main);
    main->addWidget(Style::disclosure(QStringLiteral("Diagramm konfigurieren"),
                                      QStringLiteral("meterSettingsToggle"), m_panel, m_main));
    main->addWidget(m_panel);

    // 9. to 11. The chart, its caption and the readout.
    m_chartSlot = new QWidget(m_main);
    auto* chartLayout = new QVBoxLayout(m_chartSlot);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    // Starts in the slot without tools; wrapChart() at the end of build() puts the chart tools
    // around it.
    m_chart = new MeterChart(m_chartSlot);
    main->addWidget(m_chartSlot);
    m_chartCaption = Style::secondaryLabel(QString(), TextStyle::caption, m_main);
    m_chartCaption->setObjectName(QStringLiteral("meterChartCaption"));
    main->addWidget(m_chartCaption);
    m_readout = Style::label(QString(), TextStyle::caption, m_main);
    m_readout->setObjectName(QStringLiteral("meterReadout"));
    main->addWidget(m_readout);

    // 12. Actions on the selected reading.
    auto* actions = new AdaptiveRow(m_main);
    m_editButton = Style::button(QStringLiteral("Bearbeiten"), QStringLiteral("meterEdit"), actions);
    m_deleteButton = Style::button(QStringLiteral("Löschen"), QStringLiteral("meterDelete"), actions);
    Style::setTextColor(m_deleteButton, EnergyPalette::error());
    m_undoButton =
        Style::button(QStringLiteral("Letzte Änderung rückgängig"), QStringLiteral("meterUndo"), actions);
    for (QPushButton* action : {m_editButton, m_deleteButton, m_undoButton})
        actions->addWidget(action);
    main->addWidget(actions);
    connect(m_editButton, &QPushButton::clicked, this, &MeterReadingsPage::editSelected);
    // Only asks for confirmation; the reading is removed in confirmDelete().
    connect(m_deleteButton, &QPushButton::clicked, this, [this] {
        m_deleting = true;
        refresh();
    });
    connect(m_undoButton, &QPushButton::clicked, this, &MeterReadingsPage::undo);

    // 13. The table, newest first.
    m_table = new QTableWidget(0, columnCount, m_main);
    m_table->setObjectName(QStringLiteral("meterTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Ablesedatum"), QStringLiteral("Zählerstand · kWh"),
                                        QStringLiteral("Intervall ab"), QStringLiteral("Tage"),
                                        QStringLiteral("Netzsaldo · kWh"), QStringLiteral("Notiz")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    // Its height follows its rows (fitTable): the page scrolls down to them.
    m_table->installEventFilter(this);
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setStretchLastSection(true);
    m_table->setColumnWidth(dayColumn, 115);
    m_table->setColumnWidth(valueColumn, 145);
    m_table->setColumnWidth(previousColumn, 115);
    m_table->setColumnWidth(daysColumn, 45);
    columns->setSectionResizeMode(daysColumn, QHeaderView::Fixed);
    m_table->setColumnWidth(deltaColumn, 130);
    columns->setMinimumSectionSize(45);
    main->addWidget(m_table);
    // The selection is remembered as the reading's day and not as a row number, so it survives a
    // rebuilt or differently filtered table. Only the buttons are updated, because a full
    // refresh() would rebuild the table in the middle of the selection change.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> chosen = m_table->selectedItems();
        if (chosen.isEmpty())
            m_selection.reset();
        else
            m_selection = m_table->item(chosen.first()->row(), dayColumn)->data(Qt::UserRole).toString();
        showActions();
    });

    // 14. Footer.
    m_footer = Style::secondaryLabel(QString(), TextStyle::caption, m_main);
    m_footer->setObjectName(QStringLiteral("meterFooter"));
    main->addWidget(m_footer);

    wrapChart();
}

// The filter shared by chart, table and export. A custom range replaces the year and includes both
// of its end days; otherwise m_year applies, with 0 letting everything through. An interval counts
// by its later reading, so one from 30 December to 2 January belongs to the new year.
QList<MeterInterval> MeterReadingsPage::rows() const
{
    QList<MeterInterval> result;
    const QList<MeterInterval> all = m_meter.intervals();
    if (m_panel->customRange()) {
        const QDate from = m_panel->from(), through = m_panel->through();
        for (const MeterInterval& interval : all) {
            const QDate day = interval.reading.date();
            if (day >= from && day <= through)
                result.append(interval);
        }
        return result;
    }
    if (m_year == 0)
        return all;
    for (const MeterInterval& interval : all) {
        bool number = false;
        // The first four characters of the day are its year. A day where they are not a number
        // matches no single year and appears only under all years.
        const int year = interval.reading.day.left(4).toInt(&number, 10);
        if (number && year == m_year)
            result.append(interval);
    }
    return result;
}

// Starts with m_year so that the picker can show the current choice even when that year has no
// readings. The set sorts and drops repeats, and reading it backwards puts the newest first: 2025
// chosen with readings from 2023 and 2024 gives 2025, 2024, 2023.
QList<int> MeterReadingsPage::years() const
{
    std::set<int> found{m_year};
    for (const MeterReading& reading : m_meter.readings()) {
        bool number = false;
        const int year = reading.day.left(4).toInt(&number, 10);
        if (number)
            found.insert(year);
    }
    // 0 stands for all years, an entry that showYears() adds itself.
    found.erase(0);
    return QList<int>(found.rbegin(), found.rend());
}

// One pointer holds whichever panel is open, so the cast gives null both when there is none and
// when it is the other kind.
MeterReadingEditor* MeterReadingsPage::editor() const
{
    return qobject_cast<MeterReadingEditor*>(m_panelWidget.data());
}

OfficialReadingSheet* MeterReadingsPage::officialSheet() const
{
    return qobject_cast<OfficialReadingSheet*>(m_panelWidget.data());
}

// Compares day keys and returns a copy, so the result does not depend on the store's list staying
// unchanged.
std::optional<MeterReading> MeterReadingsPage::stored(const QString& day) const
{
    for (const MeterReading& reading : m_meter.readings()) {
        if (reading.day == day)
            return reading;
    }
    return std::nullopt;
}

std::optional<MeterReading> MeterReadingsPage::today() const
{
    return stored(todayKey());
}

// Looks the day up afresh at each call, so a remembered day whose reading is gone counts as
// nothing selected.
std::optional<MeterReading> MeterReadingsPage::selected() const
{
    return m_selection ? stored(*m_selection) : std::nullopt;
}

// Either callback may be missing, and without requested nothing opens. The request is consumed
// before the editor opens, so that it is acted on once.
void MeterReadingsPage::openQuickEntry()
{
    if (!m_quickEntry.requested || !m_quickEntry.requested())
        return;
    if (m_quickEntry.consume)
        m_quickEntry.consume();
    openToday();
}

// Opens today's reading for editing if it exists and an empty editor otherwise, so exactly one of
// m_adding and m_editing ends up set.
void MeterReadingsPage::openToday()
{
    m_adding = false;
    m_editing = today();
    m_adding = !m_editing;
    showPanel();
}

// m_adding has to be cleared, since showPanel() would otherwise prefer an empty editor to the
// chosen reading.
void MeterReadingsPage::editSelected()
{
    m_adding = false;
    m_editing = selected();
    showPanel();
}

// Brings the panel slot in line with the three state members, in the order adding, editing,
// official. The key names the wanted panel, including the day being edited, so choosing another
// reading replaces the editor. With no state set, the open panel is removed and the slot stays
// empty.
void MeterReadingsPage::showPanel()
{
    QString key;
    if (m_adding)
        key = QStringLiteral("add");
    else if (m_editing)
        key = QStringLiteral("edit:") + m_editing->day;
    else if (m_official)
        key = QStringLiteral("official");
    // The wanted panel is already there, or none is wanted and none was shown. Returning here
    // keeps typed input when the same button is pressed again; a panel that has vanished in the
    // meantime is built anew.
    if (key == m_panelKey && (key.isEmpty() || m_panelWidget))
        return;

    if (m_panelWidget) {
        // The panel may be closing itself right now.
        m_panelWidget->hide();
        // A closing editor calls its callback, which leads here while that callback and the
        // editor's own method are still running. Deleting it directly would destroy both under
        // their feet.
        m_panelWidget->deleteLater();
    }
    m_panelWidget = nullptr;
    m_panelKey = key;
    QPointer<MeterReadingsPage> self(this);
    if (m_adding) {
        // The callback clears only its own state and asks again what to show, so an official
        // reading that was waiting behind the editor can now appear. The QPointer covers a page
        // that is gone by then.
        m_panelWidget = new MeterReadingEditor(m_meter, std::nullopt, [self] {
            if (!self)
                return;
            self->m_adding = false;
            self->showPanel();
        });
    } else if (m_editing) {
        m_panelWidget = new MeterReadingEditor(m_meter, m_editing, [self] {
            if (!self)
                return;
            self->m_editing.reset();
            self->showPanel();
        });
    } else if (m_official) {
        m_panelWidget = new OfficialReadingSheet(m_meter, m_billing, [self] {
            if (!self)
                return;
            self->m_official = false;
            self->showPanel();
        });
    }
    if (m_panelWidget) {
        QWidget* box = Style::leadingBox(m_panelWidget, m_panelSlot);
        m_panelSlot->layout()->addWidget(box);
        box->show();
        m_panelWidget->show();
        // The page may be scrolled down to the table when an edit starts, while the panel opens at
        // the top.
        ensureWidgetVisible(m_panelWidget, 0, 0);
    }
}

// Derives what is shown from the store, the settings and the page's members, so callers change the
// state first and then call this. Pickers whose change signals lead back here or write a setting
// are filled with their signals blocked.
void MeterReadingsPage::refresh()
{
    const std::optional<QString>& storeError = m_meter.error();
    m_storeMessage->setVisible(storeError.has_value());
    m_storeMessageText->setText(storeError.value_or(QString()));

    m_deleteBox->setVisible(m_deleting);
    m_deleteText->setText(
        QStringLiteral("Zählerstand vom ") + (m_selection ? MeterText::date(*m_selection) : QString()) +
        QStringLiteral(" wirklich löschen? Die letzte Änderung kann rückgängig gemacht werden."));

    const std::optional<QString>& loadError = m_meter.loadError();
    m_loadFailed->setVisible(loadError.has_value());
    m_loadFailedText->setText(loadError.value_or(QString()));
    m_main->setVisible(!loadError);
    // Everything below fills m_main, which is hidden after a failed load.
    if (loadError)
        return;

    showHeader();
    showYears();
    // rows() ignores the year while a custom range is set.
    m_yearPicker->setEnabled(!m_panel->customRange());

    const bool counter = MeterChartSettings::showsCounter();
    const QString style = ChartSettings::presentation();
    {
        // Without this, selecting the entry would write the presentation back to the settings,
        // which this page watches.
        const QSignalBlocker quiet(m_stylePicker);
        m_stylePicker->setCurrentIndex(m_stylePicker->findText(style));
    }
    m_netMode->setChecked(MeterChartSettings::mode() == MeterChartSettings::netBalance);
    m_counterMode->setChecked(counter);

    const QList<MeterInterval> shown = rows();
    m_exportButton->setEnabled(!shown.isEmpty());
    // Has to precede showReadout(), which searches the points the chart makes from these rows.
    m_chart->setRows(shown);
    wrapChart();
    if (counter)
        m_chartCaption->setText(
            QStringLiteral("Originale Ablesewerte. Zählerwechsel unterbrechen die Linie; "
                           "fehlende Tage werden nur durch Verbindungslinien überbrückt."));
    else if (style == ChartSettings::bars)
        m_chartCaption->setText(
            QStringLiteral("Jeder Balken umfasst das vollständige Ableseintervall. Filter "
                           "nach dem Datum der späteren Ablesung."));
    else
        m_chartCaption->setText(
            QStringLiteral("Linienpunkte zeigen den Saldo des vollständigen Intervalls am Datum der späteren "
                           "Ablesung. Verbindungslinien sind keine zusätzlichen Messungen."));
    showReadout();

    showActions();
    showTable();
    // Counts the filtered rows, whereas the header counts all stored readings.
    m_footer->setText(
        QString::number(shown.size()) +
        QStringLiteral(" Ablesungen angezeigt · Import: PV.ods, erstes Blatt „Daten“, Spalten A/B · "
                       "Änderungen werden automatisch lokal gespeichert."));
}

// Editing and deleting need a selected day that still has a reading; undo depends on the store
// alone.
void MeterReadingsPage::showActions()
{
    const bool chosen = selected().has_value();
    m_editButton->setEnabled(chosen);
    m_deleteButton->setEnabled(chosen);
    m_undoButton->setEnabled(m_meter.canUndo());
}

// Works on all stored readings, whatever the filter. The last one in the list is taken as the
// latest, which relies on the store's ascending order.
void MeterReadingsPage::showHeader()
{
    const QList<MeterReading>& readings = m_meter.readings();
    m_count->setText(QString::number(readings.size()) + QStringLiteral(" gespeicherte Ablesungen"));
    m_latestValue->setVisible(!readings.isEmpty());
    m_latestDay->setVisible(!readings.isEmpty());
    if (!readings.isEmpty()) {
        m_latestValue->setText(MeterText::kilowattHours(readings.constLast().value) + QStringLiteral(" kWh"));
        m_latestDay->setText(QStringLiteral("Letzte Ablesung: ") + MeterText::date(readings.constLast().day));
    }
    const bool hasToday = today().has_value();
    m_todayButton->setText(hasToday ? QStringLiteral("Heutigen Stand bearbeiten")
                                    : QStringLiteral("Heutigen Stand erfassen"));
    m_todayNote->setVisible(hasToday);
}

void MeterReadingsPage::showYears()
{
    // clear() and setCurrentIndex() would emit currentIndexChanged, whose handler changes m_year
    // and calls refresh(), which leads back here.
    const QSignalBlocker quiet(m_yearPicker);
    m_yearPicker->clear();
    m_yearPicker->addItem(QStringLiteral("Alle Jahre"), 0);
    for (int year : years())
        m_yearPicker->addItem(QString::number(year), year);
    // m_year is in the list: years() includes the chosen year, and 0 finds the entry for all
    // years.
    m_yearPicker->setCurrentIndex(m_yearPicker->findData(m_year));
}

bool MeterReadingsPage::eventFilter(QObject* watched, QEvent* event)
{
    // A narrower table may have to scroll sideways, and its bar needs room.
    if (watched == m_table && event->type() == QEvent::Resize)
        fitTable();
    // The event is only observed and passed on, because QScrollArea uses this filter for its own
    // content widget.
    return QScrollArea::eventFilter(watched, event);
}

void MeterReadingsPage::fitTable()
{
    // The design's 300 at least, and all of its rows: with a height of its
    // own the table would be a second scroller inside the page.
    const QHeaderView* columns = m_table->horizontalHeader();
    const int frame = 2 * m_table->frameWidth();
    // Columns wider than the inside of the frame bring up the horizontal scroll bar, whose height
    // then has to be added so that it does not take room from the rows.
    const bool sideways = columns->length() > m_table->width() - frame;
    const int needed = frame + columns->sizeHint().height() + m_table->verticalHeader()->length() +
                       (sideways ? m_table->horizontalScrollBar()->sizeHint().height() : 0);
    // With a frame of 1, a header of 24 and rows of 30, twenty rows need 2 + 24 + 600 = 626, while
    // five rows need 176 and get 300.
    const int height = std::max(minimumTableHeight, needed);
    // Setting the height resizes the table, and the resize event calls this method again through
    // eventFilter(). Doing nothing when the height already fits ends that loop.
    if (m_table->height() != height || m_table->minimumHeight() != height)
        m_table->setFixedHeight(height);
}

void MeterReadingsPage::showTable()
{
    // clearSelection() would otherwise emit itemSelectionChanged and empty m_selection before the
    // loop below can select its row again.
    const QSignalBlocker quiet(m_table);
    const QList<MeterInterval> shown = rows();
    m_table->clearSelection();
    m_table->setRowCount(int(shown.size()));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    int row = 0;
    // The intervals come oldest first, so walking backwards puts the newest reading in the top
    // row.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it, ++row) {
        const MeterInterval& interval = *it;
        const MeterReading& reading = interval.reading;
        QTableWidgetItem* day = cell(MeterText::date(reading.day));
        // The cell shows a formatted date; the selection handler needs the raw day to find the
        // reading in the store.
        day->setData(Qt::UserRole, reading.day);
        m_table->setItem(row, dayColumn, day);
        m_table->setItem(row, valueColumn, cell(MeterText::kilowattHours(reading.value), right, true));
        m_table->setItem(
            row, previousColumn,
            cell(interval.previous ? MeterText::date(interval.previous->day) : QStringLiteral("—")));
        const std::optional<int> days = interval.days();
        m_table->setItem(row, daysColumn,
                         cell(days ? QString::number(*days) : QStringLiteral("—"), right, true));
        m_table->setItem(row, deltaColumn, cell(MeterText::number(interval.delta()), right, true));
        const QString note =
            reading.newMeter ? QStringLiteral("Zählerwechsel · ") + reading.note : reading.note;
        QTableWidgetItem* noteCell = cell(note);
        noteCell->setToolTip(reading.note);
        m_table->setItem(row, noteColumn, noteCell);
        // Restores the highlight after the rebuild. An empty m_selection equals no day, so then no
        // row is selected.
        if (m_selection == reading.day)
            m_table->selectRow(row);
    }
    // Comes after the rows are in place, as the height depends on their total.
    fitTable();
}

// Describes the reading closest to the inspected instant, and hides the line when nothing is
// inspected or the filter leaves no points. Distances run from the start of the reading's day:
// with readings on 1 and 4 March, 2 March at 18:00 is 42 hours from the first and 30 from the
// second, so the 4th is shown.
void MeterReadingsPage::showReadout()
{
    const QList<MeterPlot::Point>& points = m_chart->points();
    if (!m_inspected || points.isEmpty()) {
        m_readout->setVisible(false);
        return;
    }
    const MeterPlot::Point* nearest = nullptr;
    qint64 best = 0;
    for (const MeterPlot::Point& point : points) {
        const qint64 distance = std::abs(Dates::startOfDay(point.row.reading.date()).msecsTo(*m_inspected));
        // At equal distance the point found first stays.
        if (!nearest || distance < best) {
            nearest = &point;
            best = distance;
        }
    }
    const QString mode = MeterChartSettings::mode();
    QString text = MeterText::date(nearest->row.reading.day) + QStringLiteral(" · ") + mode +
                   QStringLiteral(": ") + MeterText::kilowattHours(nearest->value) + QStringLiteral(" kWh");
    // A balance covers a span, so its starting day is named; a counter value belongs to its
    // reading day alone.
    if (mode == MeterChartSettings::netBalance)
        text += QStringLiteral(" · Intervall ab ") +
                (nearest->row.previous ? MeterText::date(nearest->row.previous->day) : QStringLiteral("—"));
    m_readout->setText(text);
    m_readout->setVisible(true);
}

// Puts the chart into tools that carry the current mode as their title. refresh() calls this each
// time, so matching tools are kept.
void MeterReadingsPage::wrapChart()
{
    const QString title =
        MeterChartSettings::showsCounter() ? MeterChartSettings::counter : MeterChartSettings::netBalance;
    if (m_tools && m_tools->title() == title)
        return;
    // The tools name the chart in its images, so a new mode needs new tools.
    if (m_tools) {
        // Takes the chart out before the tools are deleted; as their child it would be destroyed
        // with them, leaving m_chart dangling.
        m_chart->setParent(m_chartSlot);
        delete m_tools;
    }
    m_tools = new ChartTools(
        m_chart, title, QStringLiteral("Gespeicherte Ablesungen · kWh · Linien verbinden vorhandene Werte"),
        m_chartSlot);
    m_chartSlot->layout()->addWidget(m_tools);
    // Qt keeps a widget hidden when it gets a new parent or joins one already on screen, so both
    // need an explicit show().
    m_tools->show();
    m_chart->show();
}

// Closes the question at once and removes the reading in the background. Without a selection only
// the box disappears.
void MeterReadingsPage::confirmDelete()
{
    m_deleting = false;
    if (m_selection) {
        // The lambda captures nothing and takes its data as parameters. These are copied into the
        // coroutine, while captures would die with the lambda object when this function returns.
        auto removing = [](QPointer<MeterReadingsPage> self, MeterStore* store,
                           QString day) -> QCoro::Task<void> {
            co_await store->deleteReading(day);
            // The page may have been closed while the store was working, so its members are
            // reached only through self.
            if (self) {
                self->m_selection.reset();
                self->refresh();
            }
        };
        QCoro::connect(removing(QPointer<MeterReadingsPage>(this), &m_meter, *m_selection), this, [] {});
    }
    // Hides the box without waiting for the store; the coroutine refreshes again when it is done.
    refresh();
}

void MeterReadingsPage::undo()
{
    auto undoing = [](QPointer<MeterReadingsPage> self, MeterStore* store) -> QCoro::Task<void> {
        co_await store->undo();
        if (self) {
            // Undoing can remove the selected reading or change its day, so the old selection is
            // dropped.
            self->m_selection.reset();
            self->refresh();
        }
    };
    QCoro::connect(undoing(QPointer<MeterReadingsPage>(this), &m_meter), this, [] {});
}

void MeterReadingsPage::exportCsv()
{
    // One export dialog at a time.
    if (m_exportDialog)
        return;
    // Made before the dialog opens, so the file holds the rows that were filtered at the click,
    // even if filter or readings change while the user picks a path.
    const QString text = MeterMath::csv(rows());
    m_exportDialog = SaveDialog::open(
        this, QStringLiteral("Zählerstände exportieren"), QStringLiteral("meterCsvDialog"),
        QString::fromLatin1(CSVDocument::fileSuffix), QStringLiteral("CSV-Dateien (*.csv)"),
        QStringLiteral("Enlumo-Zaehlerstaende"), [this, text](const QString& path) { exportTo(path, text); });
}

// Writes the file on m_disk and not on the interface thread's own time. Success passes silently; a
// failure goes to the store's error and so appears in the message row at the top of the page.
void MeterReadingsPage::exportTo(const QString& path, const QString& text)
{
    auto writing = [](QPointer<MeterReadingsPage> self, SerialExecutor* disk, MeterStore* store,
                      CSVDocument document, QString path) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            // Document and path are copied into the job, so it does not depend on the coroutine's
            // own variables.
            co_await disk->run([document, path] { document.save(path); });
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (self && failure)
            store->setError(failure);
    };
    QCoro::connect(writing(QPointer<MeterReadingsPage>(this), &m_disk, &m_meter, CSVDocument{text}, path),
                   this, [] {});
}
