/*
 * Shows the day's solar total and two plant figures as light text on a gradient tile that it
 * paints itself. The constructor builds two columns inside an AdaptiveRow, the total and the
 * plants, and source() makes each plant's line. The texts are fixed at construction, so new
 * figures need a new widget. paintEvent() draws the gradient and a faint sun, and the child
 * widgets appear on top of both.
 */
#include "DashboardSolarHero.h"

#include "DashboardBadge.h"
#include "DashboardFittedLabel.h"
#include "DashboardStyle.h"
#include "ui/EnergyPalette.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"
#include "ui/views/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int sunSize = 170;

// All the translucent whites derive from the palette's colour for text on the solar tile, so a
// change there carries through to the labels, the small sun and the badges.
QColor white(double alpha)
{
    return DashboardStyle::withAlpha(EnergyPalette::onSolar(), alpha);
}

// The text is shown as plain text, so characters such as < in a value are not read as markup. Only
// labels created with wraps set use WrappedLabel; the others stay on one line.
QLabel* whiteLabel(const QString& text, const QFont& font, double alpha, QWidget* parent, bool wraps = false)
{
    QLabel* label = wraps ? new WrappedLabel(text, parent) : new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // The background is always the dark gradient, in light and dark mode.
    Style::setTextColor(label, white(alpha));
    return label;
}

} // namespace

DashboardSolarHero::DashboardSolarHero(const QString& energy, const QString& house, const QString& studio,
                                       const QString& detail, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardSolarHero"));
    setMinimumHeight(210);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 28, 28, 28);
    // The row is the parent of both columns and arranges them; outer only centres the row
    // vertically in a tile that is at least 210 pixels high.
    m_row = new AdaptiveRow(this, 12, Qt::AlignVCenter);
    m_row->setObjectName(QStringLiteral("dashboardSolarRow"));
    outer->addWidget(m_row, 0, Qt::AlignVCenter);

    m_total = new QWidget(m_row);
    m_total->setObjectName(QStringLiteral("dashboardSolarTotal"));
    auto* total = new QVBoxLayout(m_total);
    total->setContentsMargins(0, 0, 0, 0);
    total->setSpacing(12);

    auto* heading = new QWidget(m_total);
    heading->setObjectName(QStringLiteral("dashboardSolarHeading"));
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(6);
    auto* sun = new QLabel(heading);
    sun->setPixmap(DashboardStyle::symbol(QStringLiteral("sun.max"), 12, white(0.78)));
    headingRow->addWidget(sun);
    QFont headingFont = DashboardStyle::font(this, 11, QFont::DemiBold);
    // Absolute spacing adds 1.8 pixels after each letter, whatever the font size.
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
    QLabel* headingText = whiteLabel(QStringLiteral("DEINE SONNENENERGIE HEUTE"), headingFont, 0.78, heading);
    headingText->setObjectName(QStringLiteral("dashboardSolarHeadingText"));
    headingRow->addWidget(headingText);
    headingRow->addStretch(1);
    total->addWidget(heading);

    m_energy = new DashboardFittedLabel(energy, 0.6, m_total);
    m_energy->setObjectName(QStringLiteral("dashboardSolarEnergy"));
    m_energy->setFont(DashboardStyle::font(this, 50, QFont::DemiBold));
    Style::setTextColor(m_energy, EnergyPalette::onSolar());
    total->addWidget(m_energy);

    QFont callout = Style::font(Style::TextStyle::callout, font());
    QLabel* detailLabel = whiteLabel(detail, callout, 0.72, m_total, true);
    detailLabel->setObjectName(QStringLiteral("dashboardSolarDetail"));
    total->addWidget(detailLabel);
    m_row->addWidget(m_total);

    // This has to exist before the source() calls below, because source() uses m_plants as the
    // parent of each line.
    m_plants = new QWidget(m_row);
    m_plants->setObjectName(QStringLiteral("dashboardSolarPlants"));
    m_plants->setFixedWidth(220);
    auto* plants = new QVBoxLayout(m_plants);
    plants->setContentsMargins(0, 0, 0, 0);
    plants->setSpacing(16);
    plants->addWidget(
        source(QStringLiteral("PV Haus"), house, QStringLiteral("house.fill"), EnergyPalette::solarHouse()));
    plants->addWidget(source(QStringLiteral("PV Atelier"), studio, QStringLiteral("building.2.fill"),
                             EnergyPalette::solarStudio()));
    m_row->addWidget(m_plants);
}

// Builds one plant's line: a tinted symbol beside the name and the bold value. The caller adds the
// returned widget to a layout; m_plants already owns it.
QWidget* DashboardSolarHero::source(const QString& name, const QString& value, const QString& symbol,
                                    const QColor& color)
{
    auto* row = new QWidget(m_plants);
    row->setObjectName(QStringLiteral("dashboardSolarSource"));
    // Joins name and value into one phrase, for example "PV Haus, 12,3 kWh", so that a screen
    // reader can announce the line as a whole.
    row->setAccessibleName(name + QStringLiteral(", ") + value);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* icon = new DashboardBadge(white(0.08), 12, row);
    icon->setFixedSize(42, 42);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(DashboardStyle::symbol(symbol, 22, color));
    layout->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(whiteLabel(name, Style::font(Style::TextStyle::caption, font()), 0.72, row));
    QFont bold = Style::font(Style::TextStyle::title3, font());
    bold.setBold(true);
    QLabel* valueLabel = whiteLabel(value, bold, 1.0, row);
    valueLabel->setObjectName(QStringLiteral("dashboardSolarSourceValue"));
    texts->addWidget(valueLabel);
    // The stretch of 1 gives the texts the width left over beside the fixed 42 pixel badge.
    layout->addLayout(texts, 1);
    return row;
}

void DashboardSolarHero::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(rect());
    // Runs diagonally from the top left to the bottom right corner, so it adapts to each size of
    // the tile.
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, EnergyPalette::solarStart());
    gradient.setColorAt(1, EnergyPalette::solarEnd());
    QPainterPath shape;
    shape.addRoundedRect(tile, 24, 24);
    painter.fillPath(shape, gradient);

    // The sun is decoration only: painted, so assistive technology never meets it.
    painter.setClipPath(shape);
    const QPixmap sun =
        DashboardStyle::symbol(QStringLiteral("sun.max.fill"), sunSize, DashboardStyle::yellow());
    // The sun's centre lies 24 pixels plus half its size in from the right edge. In a tile 800
    // wide and 210 high that is 800 - 24 - 85 = 691 across and 105 down.
    const QPointF centre(tile.right() - 24 - sunSize / 2.0, tile.center().y());
    // Moving the origin to the centre first makes the rotation turn the sun about its own middle.
    // The pixmap is then drawn from minus half its size, which puts that middle on the origin.
    painter.translate(centre);
    painter.rotate(-12);
    painter.setOpacity(0.13);
    painter.drawPixmap(QPointF(-sunSize / 2.0, -sunSize / 2.0), sun);
}
