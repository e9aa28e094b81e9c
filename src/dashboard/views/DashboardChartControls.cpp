/*
 * Builds a foldable panel whose controls write straight to the shared chart settings and keep no
 * values of their own. Display runs the other way: a watch on the settings keys calls
 * showSettings(), which reads the settings back into the controls. Changes made here and elsewhere
 * thus take the same path to the screen. The refresh must not trigger the write handlers, or
 * showing a setting would also alter it.
 */
#include "DashboardChartControls.h"

#include "DashboardStyle.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/views/ChartTools.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Slider positions: half points for lines, twentieths for bars.
constexpr double lineSteps = 2;
// Sliders hold whole numbers, so a position is the setting times its steps: a bar width of 0.6 is
// position 12, and 12 / 20 gives 0.6 again.
constexpr double barSteps = 20;

// Hands the label and slider back through the reference parameters, so the caller can connect and
// refresh them, and returns the box that shows or hides both together. The object names derive
// from the given name with "Text" and "Slider" added.
QWidget* widthControl(const QString& name, QLabel*& text, QSlider*& slider, int from, int to, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    text = new QLabel(box);
    text->setObjectName(name + QStringLiteral("Text"));
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(text);
    slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(name + QStringLiteral("Slider"));
    slider->setRange(from, to);
    slider->setMaximumWidth(220);
    slider->setMinimumWidth(120);
    row->addWidget(slider, 1);
    return box;
}

} // namespace

DashboardChartControls::DashboardChartControls(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardChartControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    // Made before the disclosure button, which takes it as an argument, but added to the column
    // last so that it sits below the button.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("dashboardChartControlsContent"));
    m_disclosure = Style::disclosure(QStringLiteral("Diagrammeinstellungen"),
                                     QStringLiteral("dashboardChartControlsDisclosure"), m_content, this);
    column->addWidget(m_disclosure);
    // Read before what it opens, which is made first.
    m_disclosure->stackUnder(m_content);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(8, 8, 8, 8);
    content->setSpacing(10);

    auto* row = new AdaptiveRow(m_content, 16, Qt::AlignVCenter);
    auto* styleBox = new QWidget(row);
    auto* styleRow = new QHBoxLayout(styleBox);
    styleRow->setContentsMargins(0, 0, 0, 0);
    styleRow->addWidget(new QLabel(QStringLiteral("Darstellung"), styleBox));
    m_style = new QComboBox(styleBox);
    m_style->setObjectName(QStringLiteral("dashboardChartStyle"));
    m_style->setAccessibleName(QStringLiteral("Darstellung"));
    m_style->addItem(QStringLiteral("Linien"), ChartSettings::lines);
    m_style->addItem(QStringLiteral("Balken"), ChartSettings::bars);
    m_style->setFixedWidth(200);
    // The activated signal comes from a user's choice only, so setCurrentIndex() in showSettings()
    // does not write the setting back.
    connect(m_style, &QComboBox::activated, this,
            [this](int index) { ChartSettings::setPresentation(m_style->itemData(index).toString()); });
    styleRow->addWidget(m_style);
    row->addWidget(styleBox);

    // Positions 3 to 19 stand for bar widths from 0.15 to 0.95.
    m_barControl = widthControl(QStringLiteral("dashboardBarWidth"), m_barText, m_barSlider, 3, 19, row);
    m_barSlider->setAccessibleName(QStringLiteral("Balkenbreite"));
    connect(m_barSlider, &QSlider::valueChanged, this,
            [](int position) { ChartSettings::setBarWidth(position / barSteps); });
    row->addWidget(m_barControl);
    // Positions 2 to 12 stand for line widths from 1 to 6 in half steps.
    m_lineControl = widthControl(QStringLiteral("dashboardLineWidth"), m_lineText, m_lineSlider, 2, 12, row);
    m_lineSlider->setAccessibleName(QStringLiteral("Linienstärke"));
    connect(m_lineSlider, &QSlider::valueChanged, this,
            [](int position) { ChartSettings::setLineWidth(position / lineSteps); });
    row->addWidget(m_lineControl);

    auto* reset = new QPushButton(QStringLiteral("Zurücksetzen"), row);
    reset->setObjectName(QStringLiteral("dashboardChartReset"));
    connect(reset, &QPushButton::clicked, this, [] { ChartSettings::reset(); });
    row->addWidget(reset);
    content->addWidget(row);

    QLabel* note = Style::secondaryLabel(
        QStringLiteral(
            "Darstellung, Linienstärke und Balkenbreite gelten für alle Diagramme. Jede Grafik kann "
            "einzeln exportiert oder kopiert werden."),
        Style::TextStyle::caption, m_content);
    note->setObjectName(QStringLiteral("dashboardChartControlsNote"));
    content->addWidget(note);
    column->addWidget(m_content);

    // The watch reports later changes only as they come, so the first fill is a call of its own.
    // It runs last because showSettings() touches the combo box, both sliders and both labels.
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { showSettings(); });
    showSettings();
}

bool DashboardChartControls::expanded() const
{
    // The button's checked state is the only record of whether the panel is open.
    return m_disclosure->isChecked();
}

void DashboardChartControls::setExpanded(bool expanded)
{
    m_disclosure->setChecked(expanded);
}

void DashboardChartControls::showSettings()
{
    const bool bars = ChartSettings::drawsBars();
    // A presentation written elsewhere that is neither item selects none.
    m_style->setCurrentIndex(m_style->findData(ChartSettings::presentation()));
    // Just one width control is shown at a time; any presentation that does not draw bars gets the
    // line width.
    DashboardStyle::setShown(m_barControl, bars);
    DashboardStyle::setShown(m_lineControl, !bars);

    // Without the blockers setValue() would store the rounded position: a bar width of 0.33 gives
    // 6.6, so position 7, and would be saved as 0.35. A value beyond the slider's range is
    // likewise clamped on screen without changing the setting.
    const QSignalBlocker quietBars(m_barSlider);
    const QSignalBlocker quietLines(m_lineSlider);
    m_barSlider->setValue(int(std::lround(ChartSettings::barWidth() * barSteps)));
    m_lineSlider->setValue(int(std::lround(ChartSettings::lineWidth() * lineSteps)));
    (bars ? m_barText : m_lineText)->setText(ChartTools::widthText());
}
