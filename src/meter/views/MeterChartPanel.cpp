/*
 * Builds the controls of the meter chart and keeps two kinds of state in step with them. The date
 * range lives in members: an edit goes through setCustomRange() or setRange(), which store it,
 * refresh the controls and then emit rangeChanged(). The look goes straight from the controls into
 * the settings, and showSettings() reads it back whenever a watched setting changes. Both
 * refreshing methods block the controls' signals, so showing a value never counts as an edit.
 */
#include "MeterChartPanel.h"

#include "MeterChartSettings.h"
#include "core/Dates.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

using Style::TextStyle;

namespace {

QDateEdit* dateField(const QString& name, QWidget* parent)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setCalendarPopup(true);
    return edit;
}

QComboBox* tonePicker(const QString& name, const QStringList& options, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setObjectName(name);
    picker->addItems(options);
    return picker;
}

// A labelled control, as one item of a wrapping row.
QWidget* labelled(const QString& text, QWidget* control, QWidget* parent, QLabel** label = nullptr)
{
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* title = new QLabel(text, item);
    row->addWidget(title);
    control->setParent(item);
    row->addWidget(control);
    // Hands the title back to callers that change its text later, as the two slider labels do.
    if (label)
        *label = title;
    return item;
}

} // namespace

MeterChartPanel::MeterChartPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("meterChartPanel"));
    const QDate today = Dates::day(QDateTime::currentDateTimeUtc());
    // QDate shortens the day where the earlier month lacks it: 31 March goes back to 28 or 29
    // February.
    m_from = today.addMonths(-1);
    m_through = today;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(10);

    auto* rangeRow = new AdaptiveRow(this);
    m_rangeToggle =
        Style::toggle(QStringLiteral("Individueller Zeitraum"), QStringLiteral("meterCustomRange"), rangeRow);
    rangeRow->addWidget(m_rangeToggle);
    // The date fields and the warning share one parent, so showRange() can hide them together.
    m_rangeFields = new QWidget(rangeRow);
    auto* fields = new QHBoxLayout(m_rangeFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    m_fromEdit = dateField(QStringLiteral("meterFrom"), m_rangeFields);
    m_throughEdit = dateField(QStringLiteral("meterThrough"), m_rangeFields);
    fields->addWidget(Style::fieldLabel(QStringLiteral("Von"), m_fromEdit, m_rangeFields));
    fields->addWidget(m_fromEdit);
    fields->addWidget(Style::fieldLabel(QStringLiteral("Bis"), m_throughEdit, m_rangeFields));
    fields->addWidget(m_throughEdit);
    m_rangeWarning = Style::label(QStringLiteral("Zeitraum prüfen"), TextStyle::body, m_rangeFields);
    m_rangeWarning->setObjectName(QStringLiteral("meterRangeWarning"));
    m_rangeWarning->setWordWrap(false);
    Style::setTextColor(m_rangeWarning, EnergyPalette::error());
    fields->addWidget(m_rangeWarning);
    rangeRow->addWidget(m_rangeFields);
    auto* reset = new QPushButton(QStringLiteral("Standard wiederherstellen"), rangeRow);
    reset->setObjectName(QStringLiteral("meterChartReset"));
    rangeRow->addWidget(reset);
    column->addWidget(rangeRow);

    auto* toggles = new AdaptiveRow(this, 20);
    m_grid = Style::toggle(QStringLiteral("Gitternetz"), QStringLiteral("meterGrid"), toggles);
    m_zero = Style::toggle(QStringLiteral("Null in Y-Achse"), QStringLiteral("meterZero"), toggles);
    m_points = Style::toggle(QStringLiteral("Messpunkte"), QStringLiteral("meterPoints"), toggles);
    m_stepped = Style::toggle(QStringLiteral("Stufenlinie"), QStringLiteral("meterStepped"), toggles);
    for (QCheckBox* box : {m_grid, m_zero, m_points, m_stepped})
        toggles->addWidget(box);
    column->addWidget(toggles);

    auto* sliders = new AdaptiveRow(this);
    m_height = new QSlider(Qt::Horizontal);
    m_height->setObjectName(QStringLiteral("meterHeight"));
    m_height->setRange(6, 18); // steps of 20 px from 120 to 360
    m_height->setFixedWidth(160);
    // The title starts empty because showSettings() writes it together with the current value. The
    // call also sets m_heightText, which must happen before the label gets its object name below.
    sliders->addWidget(labelled(QString(), m_height, sliders, &m_heightText));
    m_lineWidth = new QSlider(Qt::Horizontal);
    m_lineWidth->setObjectName(QStringLiteral("meterLineWidth"));
    m_lineWidth->setRange(2, 12); // steps of 0.5 from 1 to 6
    m_lineWidth->setFixedWidth(110);
    sliders->addWidget(labelled(QString(), m_lineWidth, sliders, &m_lineWidthText));
    m_heightText->setObjectName(QStringLiteral("meterHeightText"));
    m_lineWidthText->setObjectName(QStringLiteral("meterLineWidthText"));
    column->addWidget(sliders);

    auto* tones = new AdaptiveRow(this);
    m_importTone =
        tonePicker(QStringLiteral("meterImportTone"), MeterChartSettings::importToneNames(), tones);
    m_exportTone =
        tonePicker(QStringLiteral("meterExportTone"), MeterChartSettings::exportToneNames(), tones);
    m_counterTone =
        tonePicker(QStringLiteral("meterCounterTone"), MeterChartSettings::counterToneNames(), tones);
    tones->addWidget(labelled(QStringLiteral("Netzbezug"), m_importTone, tones));
    tones->addWidget(labelled(QStringLiteral("Einspeisung"), m_exportTone, tones));
    tones->addWidget(labelled(QStringLiteral("Zählerstand"), m_counterTone, tones));
    column->addWidget(tones);

    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Darstellungseinstellungen bleiben nach einem Neustart erhalten. Balken beginnen immer "
            "bei null. Bei Linien passt sich die Y-Achse ohne Null-Option an die Messwerte an."),
        TextStyle::caption, this));

    // Connected only after the controls are filled. Setting the slider ranges and adding the
    // picker items already changes their values, and with the connections in place those would
    // overwrite the stored settings.
    connect(m_rangeToggle, &QCheckBox::toggled, this, &MeterChartPanel::setCustomRange);
    // Each field passes its own new day and takes the other bound from the member, so changing one
    // date leaves the other as it was.
    connect(m_fromEdit, &QDateEdit::dateChanged, this, [this](QDate day) { setRange(day, m_through); });
    connect(m_throughEdit, &QDateEdit::dateChanged, this, [this](QDate day) { setRange(m_from, day); });
    connect(reset, &QPushButton::clicked, this, &MeterChartPanel::restoreDefaults);
    connect(m_grid, &QCheckBox::toggled, this, &MeterChartSettings::setGrid);
    connect(m_zero, &QCheckBox::toggled, this, &MeterChartSettings::setIncludeZero);
    connect(m_points, &QCheckBox::toggled, this, &MeterChartSettings::setPoints);
    connect(m_stepped, &QCheckBox::toggled, this, &MeterChartSettings::setStepped);
    // The slider counts in whole steps: step 9 stores a height of 180 px.
    connect(m_height, &QSlider::valueChanged, this,
            [](int step) { MeterChartSettings::setHeight(step * 20.0); });
    // Step 5 stores a width of 2.5. This value goes to the shared chart settings, unlike the other
    // controls here, which write to those of the meter chart.
    connect(m_lineWidth, &QSlider::valueChanged, this,
            [](int step) { ChartSettings::setLineWidth(step / 2.0); });
    connect(m_importTone, &QComboBox::currentIndexChanged, this, &MeterChartSettings::setImportTone);
    connect(m_exportTone, &QComboBox::currentIndexChanged, this, &MeterChartSettings::setExportTone);
    connect(m_counterTone, &QComboBox::currentIndexChanged, this, &MeterChartSettings::setCounterTone);

    ObservedSettings::shared().watch(this, MeterChartSettings::keys(), [this] { showSettings(); });
    // Fills the controls for the first time, with their signals blocked, so opening the panel
    // writes no setting and emits no rangeChanged().
    showSettings();
    showRange();
}

void MeterChartPanel::setCustomRange(bool on)
{
    // Setting the same state again does nothing, so listeners hear of real changes only.
    if (m_customRange == on)
        return;
    m_customRange = on;
    // The controls are refreshed before the signal, so a listener finds the members and the
    // display already in agreement.
    showRange();
    emit rangeChanged();
}

void MeterChartPanel::setRange(QDate from, QDate through)
{
    // Both bounds have to match for the call to be dropped. A start after the end is stored and
    // announced like any other range; showRange() then displays the warning, and listeners must
    // cope with such a range. The custom range is not switched on here.
    if (m_from == from && m_through == through)
        return;
    m_from = from;
    m_through = through;
    showRange();
    emit rangeChanged();
}

void MeterChartPanel::showRange()
{
    // Copying the members into the controls must not look like input from the user, so their
    // signals are held back until the method returns.
    const QSignalBlocker a(m_rangeToggle), b(m_fromEdit), c(m_throughEdit);
    m_rangeToggle->setChecked(m_customRange);
    m_rangeFields->setVisible(m_customRange);
    m_fromEdit->setDate(m_from);
    m_throughEdit->setDate(m_through);
    // Equal days are a valid range of one day and give no warning. As a child of the range fields,
    // the warning also stays out of sight while the custom range is off.
    m_rangeWarning->setVisible(m_from > m_through);
}

void MeterChartPanel::showSettings()
{
    namespace Settings = MeterChartSettings;
    // Without the blockers, showing a value could change it: a stored height of 190 is step 9.5,
    // rounds to 10 and would be written back as 200.
    const QSignalBlocker a(m_grid), b(m_zero), c(m_points), d(m_stepped), e(m_height), f(m_lineWidth),
        g(m_importTone), h(m_exportTone), i(m_counterTone);
    const bool bars = ChartSettings::drawsBars();
    const bool lines = ChartSettings::presentation() == ChartSettings::lines;
    m_grid->setChecked(Settings::grid());
    m_zero->setChecked(Settings::includeZero());
    // Bars start at zero anyway, so the option has nothing to change while they are drawn. The box
    // still shows the stored choice.
    m_zero->setEnabled(!bars);
    m_points->setChecked(Settings::points());
    // Dots, steps and line width apply to lines alone. Their controls are disabled in other
    // presentations but keep showing the stored values.
    m_points->setEnabled(lines);
    m_stepped->setChecked(Settings::stepped());
    m_stepped->setEnabled(lines);
    const double height = Settings::height();
    // The slider stops at its ends: a stored height of 400 would be step 20 but shows as 18. The
    // label beside it is made from the stored height, not from the step, and still reads 400.
    m_height->setValue(int(std::lround(height / 20.0)));
    Style::setFieldLabel(m_heightText, m_height,
                         QStringLiteral("Höhe %1 px").arg(qint64(std::trunc(height))));
    const double width = ChartSettings::lineWidth();
    // Doubling turns half units into whole steps, the reverse of the division in the slider's
    // connection: 2.5 becomes step 5.
    m_lineWidth->setValue(int(std::lround(width * 2.0)));
    m_lineWidth->setEnabled(lines);
    Style::setFieldLabel(m_lineWidthText, m_lineWidth,
                         QStringLiteral("Linienbreite %1").arg(qint64(std::trunc(width))));
    // A tone is stored as its index in the list of names that filled the picker, so the order of
    // those lists gives the stored numbers their meaning.
    m_importTone->setCurrentIndex(Settings::importTone());
    m_exportTone->setCurrentIndex(Settings::exportTone());
    m_counterTone->setCurrentIndex(Settings::counterTone());
}

void MeterChartPanel::restoreDefaults()
{
    MeterChartSettings::reset();
    // Switches the custom range off but keeps both dates, so they return when it is switched on
    // again. If it was off already, no rangeChanged() is emitted.
    setCustomRange(false);
}
