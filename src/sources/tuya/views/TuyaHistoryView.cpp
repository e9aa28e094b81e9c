/*
 * Shows the stored statistics of one device for a chosen year or month, fetches them on request
 * and exports them. Store signals and both selectors lead to showStore, which updates the button
 * and the error, looks up the matching record and calls showRecord only when that record differs
 * from the one shown. showRecord rebuilds the part below the fixed controls, with chart, value
 * rows and export. Fetched data never comes back to the button's handler: it arrives through the
 * store's signals.
 */
#include "TuyaHistoryView.h"

#include "core/Dates.h"
#include "core/NumberText.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "sources/tuya/TuyaRules.h"
#include "sources/tuya/TuyaStore.h"
#include "ui/DeviceExport.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartCard.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/ExportFile.h"
#include "ui/views/SaveDialog.h"
#include "ui/views/Style.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

const QString boxTitle = QStringLiteral("Smart-Life-Verbrauchshistorie");
const QString caption = QStringLiteral(
    "Tuya add_ele-Statistik in kWh nach Standardschema. Beim ersten echten Abruf mit Smart Life abgleichen; "
    "gerätespezifische Skalierung ist noch nicht am Livegerät bestätigt. Keine Addition zu den aus "
    "Leistungswerten berechneten Historien. Fehlende Tage/Monate bleiben unbekannt.");

// Hands the label back, so that naming fits into the expression that creates it.
QLabel* named(QLabel* label, const char* name)
{
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TuyaHistoryView::TuyaHistoryView(TuyaStore& store, QWidget* parent, Clock clock)
    : QGroupBox(boxTitle, parent), m_store(store)
{
    // An empty clock would throw when called, so the system time stands in before the first use
    // below.
    if (!clock)
        clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("tuyaHistory"));
    setAccessibleName(boxTitle);
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(12);
    m_column->setContentsMargins(8, 8, 8, 8);

    m_column->addWidget(Style::label(
        QStringLiteral(
            "Für die oben eingegebene Geräte-ID. Jahresansicht zeigt Monate, Monatsansicht zeigt Tage."),
        TextStyle::body, this));

    auto* row = new QHBoxLayout;
    m_year = new QSpinBox(this);
    m_year->setObjectName(QStringLiteral("tuyaHistoryYear"));
    m_year->setAccessibleName(QStringLiteral("Jahr"));
    m_year->setPrefix(QStringLiteral("Jahr: "));
    m_year->setRange(2000, 2100);
    // Without this a year could show with a thousands separator, such as 2.025.
    m_year->setGroupSeparatorShown(false);
    // The Brussels year, whatever the machine's zone.
    m_year->setValue(Dates::day(clock()).year());
    m_month = new QComboBox(this);
    m_month->setObjectName(QStringLiteral("tuyaHistoryMonth"));
    m_month->setAccessibleName(QStringLiteral("Zeitraum"));
    // The item data, not the text, carries the choice: 0 stands for the whole year and 1 to 12 for
    // the month. month() reads it back.
    m_month->addItem(QStringLiteral("Ganzes Jahr"), 0);
    for (int month = 1; month <= 12; ++month)
        m_month->addItem(QString::number(month), month);
    m_fetch = Style::button(QStringLiteral("Historie abrufen"), QStringLiteral("tuyaHistoryFetch"), this);
    row->addWidget(m_year);
    row->addWidget(Style::label(QStringLiteral("Zeitraum"), TextStyle::body, this));
    row->addWidget(m_month);
    row->addWidget(m_fetch);
    row->addStretch(1);
    m_column->addLayout(row);

    m_column->addWidget(Style::secondaryLabel(caption, TextStyle::caption, this));
    // The error and the empty notice exist for as long as the box does and are only shown or
    // hidden, unlike the record part, which is deleted and rebuilt.
    m_error = named(Style::label(QString(), TextStyle::body, this), "tuyaHistoryError");
    Style::setTextColor(m_error, Style::orange());
    m_column->addWidget(m_error);
    m_none =
        named(Style::label(QStringLiteral("Noch keine lokal gespeicherte Statistik für diese Auswahl. Der "
                                          "Abruf benötigt ein aktives Tuya-API-Kontingent."),
                           TextStyle::body, this),
              "tuyaHistoryNone");
    m_column->addWidget(m_none);

    // Not tied to the box: a fetch runs to its end when the page goes.
    connect(m_fetch, &QPushButton::clicked, this, [this] {
        // The store expects no month for a whole year, so 0 becomes nullopt; 3 is passed on as
        // March.
        const int chosen = month();
        QCoro::connect(
            m_store.fetchStatistics(year(), chosen == 0 ? std::nullopt : std::optional<int>(chosen)),
            &m_store, [] {});
    });
    // Connected only now: setting the year and filling the month list above emit these signals
    // too, and showStore needs the button and the labels to exist.
    connect(m_year, &QSpinBox::valueChanged, this, &TuyaHistoryView::showStore);
    connect(m_month, &QComboBox::currentIndexChanged, this, &TuyaHistoryView::showStore);
    // The credentials matter for the fetch button alone, while the device id also decides which
    // record is shown.
    for (auto changed :
         {&TuyaStore::statisticsChanged, &TuyaStore::statisticsErrorChanged, &TuyaStore::busyChanged,
          &TuyaStore::deviceIDChanged, &TuyaStore::clientIDChanged, &TuyaStore::secretChanged})
        connect(&store, changed, this, &TuyaHistoryView::showStore);
    showStore();
}

int TuyaHistoryView::year() const
{
    return m_year->value();
}

int TuyaHistoryView::month() const
{
    return m_month->currentData().toInt();
}

// Finds the record for the device id as it is typed now. The period is built as the records store
// it: year 2025 gives "2025" with kind "months", and March 2025 gives "202503" with kind "days".
// No match gives nullopt, which shows the empty notice.
std::optional<TuyaStatistics> TuyaHistoryView::snapshot() const
{
    QString period = QString::number(year());
    if (month() != 0)
        period += QStringLiteral("%1").arg(month(), 2, 10, QLatin1Char('0'));
    const QString kind = month() == 0 ? QStringLiteral("months") : QStringLiteral("days");
    for (const TuyaStatistics& record : m_store.statistics()) {
        if (record.device == m_store.deviceID() && record.period == period && record.kind == kind)
            return record;
    }
    return std::nullopt;
}

// One row per value in key order, each with the same device and fetch time, the latter in UTC. A
// record without values gives the header line alone, and the last row has no line break after it.
QByteArray TuyaHistoryView::csv(const TuyaStatistics& record)
{
    QStringList lines;
    const QString received = record.received.toUTC().toString(Qt::ISODate);
    for (auto entry = record.values.cbegin(); entry != record.values.cend(); ++entry)
        lines.append(entry.key() + QLatin1Char(';') + record.device + QLatin1Char(';') +
                     NumberText::fixed(entry.value(), 6) + QLatin1Char(';') + received);
    return (QStringLiteral("Zeitraum;Geräte-ID;kWh laut Tuya;Cloud-Abruf\n") + lines.join(QLatin1Char('\n')))
        .toUtf8();
}

QByteArray TuyaHistoryView::json(const TuyaStatistics& record)
{
    return QJsonDocument(record.toJson()).toJson(QJsonDocument::Indented);
}

// Safe to call as often as signals arrive: button and error are set each time, but the record part
// only when it has to change.
void TuyaHistoryView::showStore()
{
    m_fetch->setEnabled(!m_store.busy() && m_store.hasAccount() && TuyaRules::validID(m_store.deviceID()));
    m_error->setVisible(m_store.statisticsError().has_value());
    m_error->setText(m_store.statisticsError().value_or(QString()));
    const std::optional<TuyaStatistics> record = snapshot();
    // Without this return a mere change of busy would rebuild the chart and reset the chosen
    // export format. The second test makes sure that a record part exists exactly when there is a
    // record.
    if (record == m_shown && (m_record != nullptr) == record.has_value())
        return;
    m_shown = record;
    showRecord();
}

void TuyaHistoryView::showRecord()
{
    // Deleting the container takes its child widgets along, the chart and the format box among
    // them. The pointers into it must be cleared in the same step, because drawChart and
    // exportRecord test them to learn whether there is anything to work on.
    delete m_record;
    m_record = nullptr;
    m_view = nullptr;
    m_tools = nullptr;
    m_format = nullptr;
    m_none->setVisible(!m_shown);
    if (!m_shown)
        return;
    const TuyaStatistics& record = *m_shown;

    m_record = new QWidget(this);
    m_record->setObjectName(QStringLiteral("tuyaHistoryRecord"));
    auto* column = new QVBoxLayout(m_record);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel* received = named(Style::secondaryLabel(QStringLiteral("Gespeicherter Cloud-Abruf: ") +
                                                       Dates::shortDateTime(record.received),
                                                   TextStyle::caption, m_record),
                             "tuyaHistoryReceived");
    column->addWidget(received);

    auto* frame = new QFrame(m_record);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* chartColumn = new QVBoxLayout(frame);
    const QString subtitle =
        record.device + QStringLiteral(" · ") + record.period + QStringLiteral(" · kWh laut Tuya");
    // The callback lets the card ask for a new drawing later. m_view is set only after build
    // returns, so the first drawing is called for explicitly below; a call before that would end
    // at drawChart's guard.
    const ChartCard card =
        ChartCard::build(frame, chartColumn, boxTitle, subtitle,
                         {QStringLiteral("tuyaHistoryTitle"), QStringLiteral("tuyaHistorySubtitle"),
                          QStringLiteral("tuyaHistoryChart")},
                         230, [this] { drawChart(); });
    m_view = card.view;
    m_tools = card.tools;
    column->addWidget(frame);
    drawChart();

    for (auto entry = record.values.cbegin(); entry != record.values.cend(); ++entry) {
        auto* line = new QHBoxLayout;
        line->addWidget(Style::label(entry.key(), TextStyle::body, m_record));
        line->addStretch(1);
        // Three decimals for reading; the CSV export writes the same values with six.
        QLabel* value = Style::label(Dates::locale().toString(entry.value(), 'f', 3) + QStringLiteral(" kWh"),
                                     TextStyle::body, m_record);
        value->setObjectName(QStringLiteral("tuyaHistoryValue"));
        line->addWidget(value);
        column->addLayout(line);
    }
    // A record can exist and still hold no values. It then keeps its chart and export, and this
    // text tells it apart from a period that has no stored record.
    if (record.values.isEmpty())
        column->addWidget(
            named(Style::label(QStringLiteral("Keine Statistikwerte für diesen Zeitraum geliefert."),
                               TextStyle::body, m_record),
                  "tuyaHistoryNoValues"));

    auto* exportRow = new QHBoxLayout;
    exportRow->addWidget(Style::label(QStringLiteral("Export"), TextStyle::body, m_record));
    m_format = new QComboBox(m_record);
    m_format->setObjectName(QStringLiteral("tuyaHistoryFormat"));
    m_format->setAccessibleName(QStringLiteral("Export"));
    // exportRecord reads the item data, so the visible text could change without affecting the
    // export.
    m_format->addItem(QStringLiteral("CSV"), QStringLiteral("CSV"));
    m_format->addItem(QStringLiteral("JSON"), QStringLiteral("JSON"));
    QPushButton* exporting = Style::button(QStringLiteral("Historie exportieren …"),
                                           QStringLiteral("tuyaHistoryExport"), m_record);
    connect(exporting, &QPushButton::clicked, this, &TuyaHistoryView::exportRecord);
    exportRow->addWidget(m_format);
    exportRow->addWidget(exporting);
    exportRow->addStretch(1);
    column->addLayout(exportRow);
    m_column->addWidget(m_record);
}

// Draws m_shown into the existing chart, as bars or as a line by the current chart settings. It
// can run again on the same chart, so the old content is cleared first.
void TuyaHistoryView::drawChart()
{
    if (!m_view || !m_shown)
        return;
    QChart* chart = m_view->chart();
    ChartSurface::clear(chart);
    const QStringList keys = m_shown->values.keys(); // ascending text order is time order
    double top = 0;
    for (const double value : m_shown->values)
        top = std::max(top, value);
    const QColor color = EnergyPalette::consumption();
    if (ChartSettings::drawsBars()) {
        auto* set = new QBarSet(QStringLiteral("kWh laut Statistik"));
        for (const double value : m_shown->values)
            set->append(value);
        set->setColor(color);
        set->setBorderColor(color);
        auto* series = new QBarSeries;
        series->append(set);
        // The bar width is a share of the category's width: a setting of 1.4 is drawn as 1.0,
        // where neighbouring bars touch.
        series->setBarWidth(std::clamp(ChartSettings::barWidth(), 0.0, 1.0));
        series->setObjectName(QStringLiteral("tuyaHistoryBars"));
        chart->addSeries(series);
    } else {
        auto* series = new QLineSeries;
        series->setName(QStringLiteral("kWh laut Statistik"));
        series->setObjectName(QStringLiteral("tuyaHistoryLine"));
        // A category axis puts its categories at 0, 1, 2 and so on, so the running index places
        // each point over its own label. Values and keys come from the same map in the same order.
        qsizetype index = 0;
        for (const double value : m_shown->values)
            series->append(double(index++), value);
        series->setPen(QPen(color, ChartSettings::lineWidth(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        // A single value makes no line segment and would be invisible without its point.
        series->setPointsVisible(keys.size() == 1);
        chart->addSeries(series);
    }
    auto* x = new QBarCategoryAxis;
    x->setTitleText(QStringLiteral("Zeitraum"));
    // An empty record gets one placeholder category, so the axis still has something to show.
    x->append(keys.isEmpty() ? QStringList{QStringLiteral("–")} : keys);
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("kWh laut Statistik"));
    // With no values, or only zeros, top stays 0 and the range becomes 0 to 1, since 0 to 0 has no
    // height. The rounding to nice numbers has to follow, as it works on the range set here.
    y->setRange(0, top > 0 ? top : 1);
    y->applyNiceNumbers();
    // Comes after addSeries, because Qt attaches an axis only to a series that is already in the
    // chart.
    ChartSurface::attachAxes(chart, x, y);
    chart->legend()->hide();
}

QFileDialog* TuyaHistoryView::exportDialog() const
{
    return m_exportDialog;
}

void TuyaHistoryView::exportRecord()
{
    // Nothing happens without a record or while an export dialog is still open, so a second click
    // opens no second one.
    if (!m_shown || !m_format || m_exportDialog)
        return;
    const DeviceExport::Format format = DeviceExport::format(m_format->currentData().toString());
    // The content is fixed when the dialog opens. A fetch or another selection made while it is
    // open does not change what gets written.
    m_data = format == DeviceExport::Format::json ? json(*m_shown) : csv(*m_shown);
    const DeviceExport document{m_data};
    const QString suffix = DeviceExport::suffix(format);
    m_exportDialog = SaveDialog::open(
        this, QStringLiteral("Historie exportieren"), QStringLiteral("tuyaHistoryDialog"), suffix,
        format == DeviceExport::Format::json ? QStringLiteral("JSON-Dateien (*.json)")
                                             : QStringLiteral("CSV-Dateien (*.csv)"),
        QStringLiteral("Enlumo-Tuya-Historie"), [this, bytes = document.data](const QString& path) {
            // The coroutine captures nothing and takes all it needs as parameters by value. Those
            // are kept in its own frame, while captures would belong to the lambda object, which
            // is gone once the callback returns and the write is still pending.
            auto writing = [](TuyaStore* store, QString path, QByteArray bytes) -> QCoro::Task<void> {
                const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
                if (failure)
                    store->setStatisticsError(failure);
            };
            // Tied to the store and not to this box, so a write goes on when the page closes. A
            // failure is set on the store, whose signal brings it to the error label here.
            QCoro::connect(writing(&m_store, path, bytes), &m_store, [] {});
        });
}
