/*
 * Shows one figure as a card: title and icon on top, a large value below, then a detail text. The
 * constructor hands the texts to child labels and lays them out; paintEvent() draws the card, the
 * accent bar and the outline, and Qt paints the labels over them.
 */
#include "DashboardMetric.h"

#include "DashboardFittedLabel.h"
#include "DashboardStyle.h"
#include "ui/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal radius = 18;
constexpr int padding = 18;

} // namespace

DashboardMetric::DashboardMetric(const QString& title, const QString& value, const QString& detail,
                                 const QString& icon, const QColor& tint, QWidget* parent)
    : QFrame(parent), m_tint(tint)
{
    setObjectName(QStringLiteral("dashboardMetric"));
    // Read as one sentence; the parts repeat it.
    setAccessibleName(title + QStringLiteral(", ") + value + QStringLiteral(", ") + detail);
    setFocusPolicy(Qt::NoFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    QLabel* titleLabel = Style::secondaryLabel(title, Style::TextStyle::callout, this);
    titleLabel->setObjectName(QStringLiteral("dashboardMetricTitle"));
    header->addWidget(titleLabel, 1);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("dashboardMetricIcon"));
    symbol->setPixmap(DashboardStyle::symbol(icon, 16, tint));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // A value too wide for the card shrinks from size 29 to about 20 before it is cut.
    m_value = new DashboardFittedLabel(value, 0.7, this);
    m_value->setObjectName(QStringLiteral("dashboardMetricValue"));
    m_value->setFont(DashboardStyle::font(this, 29, QFont::DemiBold));
    column->addWidget(m_value);

    m_detail = Style::secondaryLabel(detail, Style::TextStyle::caption, this);
    m_detail->setObjectName(QStringLiteral("dashboardMetricDetail"));
    // Even a short or empty detail takes up 28 pixels, with its text at the top of them.
    m_detail->setMinimumHeight(28);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_detail);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void DashboardMetric::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF card(rect());
    DashboardStyle::paintCard(painter, this, card, radius);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DashboardStyle::withAlpha(m_tint, 0.65));
    // Inset by 18 on both sides along the bottom edge: a card 200 wide gets a bar 164 wide and 3
    // high.
    const QRectF accent(card.left() + 18, card.bottom() - 3, card.width() - 36, 3);
    painter.drawRoundedRect(accent, 3, 3);

    // Drawn last, so the accent bar cannot cover the outline.
    DashboardStyle::paintOutline(painter, this, card, radius);
}
