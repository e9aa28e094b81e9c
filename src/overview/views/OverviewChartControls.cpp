/*
 * Offers the chart settings as controls and keeps them in step with the stored values. Input goes
 * straight to the settings, and the watch on both key lists calls showSettings, which fills the
 * controls from storage again; changes made elsewhere therefore appear here too. That refresh must
 * not write back, so the combo box and check boxes use signals that only the user triggers, and
 * the sliders are blocked while they are set.
 */
#include "OverviewChartControls.h"

#include "overview/OverviewChartSettings.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/views/ChartTools.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

OverviewChartControls::OverviewChartControls(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overviewChartControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);

    auto* first = new QHBoxLayout;
    first->setSpacing(18);
    auto* styleBox = new QHBoxLayout;
    styleBox->addWidget(new QLabel(QStringLiteral("Darstellung"), this));
    m_style = new QComboBox(this);
    m_style->setObjectName(QStringLiteral("overviewStyle"));
    m_style->setAccessibleName(QStringLiteral("Darstellung"));
    m_style->setFixedWidth(190);
    // The stored value travels as item data, and showSettings finds the entry by it, so the
    // visible text and the order of the entries can change freely.
    m_style->addItem(QStringLiteral("Linien"), ChartSettings::lines);
    m_style->addItem(QStringLiteral("Balken"), ChartSettings::bars);
    // activated, like clicked on the check boxes, is not emitted when the program sets the value,
    // so showSettings needs no blocker for these controls.
    connect(m_style, &QComboBox::activated, this,
            [this](int index) { ChartSettings::setPresentation(m_style->itemData(index).toString()); });
    styleBox->addWidget(m_style);
    first->addLayout(styleBox);
    m_points = new QCheckBox(QStringLiteral("Messpunkte"), this);
    m_points->setObjectName(QStringLiteral("overviewPoints"));
    connect(m_points, &QCheckBox::clicked, this, [](bool on) { OverviewChartSettings::setPoints(on); });
    first->addWidget(m_points);
    m_grid = new QCheckBox(QStringLiteral("Gitternetz"), this);
    m_grid->setObjectName(QStringLiteral("overviewGrid"));
    connect(m_grid, &QCheckBox::clicked, this, [](bool on) { OverviewChartSettings::setGrid(on); });
    first->addWidget(m_grid);
    first->addStretch();
    auto* reset = new QPushButton(QStringLiteral("Zurücksetzen"), this);
    reset->setObjectName(QStringLiteral("overviewReset"));
    connect(reset, &QPushButton::clicked, this, [] { OverviewChartSettings::reset(); });
    first->addWidget(reset);
    column->addLayout(first);

    auto* sizes = new AdaptiveRow(this, 12);
    m_widthText = new QLabel(sizes);
    m_widthText->setObjectName(QStringLiteral("overviewWidthText"));
    m_widthText->setFixedWidth(160);
    sizes->addWidget(m_widthText);
    m_widthSlider = new QSlider(Qt::Horizontal, sizes);
    m_widthSlider->setObjectName(QStringLiteral("overviewWidthSlider"));
    m_widthSlider->setMinimumWidth(220);
    // The slider counts whole steps whose meaning depends on the presentation: 14 is a bar width
    // of 0.7, while 4 is a line width of 2. The divisors 20 and 2 must match the factors in
    // showSettings.
    connect(m_widthSlider, &QSlider::valueChanged, this, [](int position) {
        if (ChartSettings::drawsBars())
            ChartSettings::setBarWidth(position / 20.0);
        else
            ChartSettings::setLineWidth(position / 2.0);
    });
    sizes->addWidget(m_widthSlider);
    m_heightText = new QLabel(sizes);
    m_heightText->setObjectName(QStringLiteral("overviewHeightText"));
    sizes->addWidget(m_heightText);
    m_heightSlider = new QSlider(Qt::Horizontal, sizes);
    m_heightSlider->setObjectName(QStringLiteral("overviewHeightSlider"));
    m_heightSlider->setMinimumWidth(220);
    m_heightSlider->setRange(8, 20); // 200 to 500 in steps of 25
    connect(m_heightSlider, &QSlider::valueChanged, this,
            [](int position) { OverviewChartSettings::setHeight(position * 25.0); });
    sizes->addWidget(m_heightSlider);
    column->addWidget(sizes);

    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Darstellung, Stärke und Breite gelten appweit. Messpunkte, Gitternetz und Höhe gelten für "
            "diese Übersicht."),
        Style::TextStyle::caption, this));

    ObservedSettings::shared().watch(this, ChartSettings::keys() + OverviewChartSettings::keys(),
                                     [this] { showSettings(); });
    // Fills the controls for the first time; the watch is there for later changes.
    showSettings();
}

void OverviewChartControls::showSettings()
{
    const bool bars = ChartSettings::drawsBars();
    m_style->setCurrentIndex(m_style->findData(ChartSettings::presentation()));
    m_points->setChecked(OverviewChartSettings::points());
    m_points->setEnabled(!bars); // keeps its value for the line mode
    m_grid->setChecked(OverviewChartSettings::grid());

    // Changing the range can move the slider and emit valueChanged. Without the blocker, switching
    // from bars at position 19 to lines would clamp it to 12 and store a line width of 6. It holds
    // until the method returns and so covers both branches.
    const QSignalBlocker quietWidth(m_widthSlider);
    Style::setFieldLabel(m_widthText, m_widthSlider, ChartTools::widthText());
    if (bars) {
        m_widthSlider->setRange(3, 19);
        // Rounded and not cut off, because a product just below a whole number would otherwise
        // land one step too low.
        m_widthSlider->setValue(int(std::lround(ChartSettings::barWidth() * 20)));
    } else {
        m_widthSlider->setRange(2, 12);
        m_widthSlider->setValue(int(std::lround(ChartSettings::lineWidth() * 2)));
    }
    const QSignalBlocker quietHeight(m_heightSlider);
    const double height = OverviewChartSettings::height();
    Style::setFieldLabel(m_heightText, m_heightSlider,
                         QStringLiteral("Höhe: %1 pt").arg(qint64(std::trunc(height))));
    // The label shows the stored height, the slider the nearest step: 310 reads as 310 but puts
    // the slider at 12, which stands for 300. The blocker keeps that rounded height from being
    // stored.
    m_heightSlider->setValue(int(std::lround(height / 25)));
}
