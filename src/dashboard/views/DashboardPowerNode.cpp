/*
 * Stacks a tinted symbol, a title, a figure and a small detail text in one centred column.
 * Everything is set in the constructor and there are no setters for the texts, so a changed figure
 * means building a new node.
 */
#include "DashboardPowerNode.h"

#include "DashboardBadge.h"
#include "DashboardFittedLabel.h"
#include "DashboardStyle.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

DashboardPowerNode::DashboardPowerNode(const QString& title, const QString& value, const QString& detail,
                                       const QString& icon, const QColor& tint, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardPowerNode"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    // The corner radius of 28 is half of the fixed size of 56, which turns the badge into a
    // circle; change both together.
    auto* symbol = new DashboardBadge(DashboardStyle::withAlpha(tint, 0.1), 28, this);
    symbol->setObjectName(QStringLiteral("dashboardPowerNodeIcon"));
    symbol->setFixedSize(56, 56);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(DashboardStyle::symbol(icon, 25, tint));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    QLabel* titleLabel = Style::secondaryLabel(title, Style::TextStyle::caption, this);
    titleLabel->setObjectName(QStringLiteral("dashboardPowerNodeTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(titleLabel);

    m_value = new DashboardFittedLabel(value, 0.6, this);
    m_value->setObjectName(QStringLiteral("dashboardPowerNodeValue"));
    m_value->setFont(DashboardStyle::font(this, 23, QFont::DemiBold));
    m_value->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(m_value);

    m_detail = Style::secondaryLabel(detail, Style::TextStyle::caption, this);
    m_detail->setObjectName(QStringLiteral("dashboardPowerNodeDetail"));
    QFont smaller = m_detail->font();
    // Scales the caption's point size, so a 10 point caption becomes 9.2. This needs a font sized
    // in points: for one sized in pixels, pointSizeF() returns -1.
    smaller.setPointSizeF(smaller.pointSizeF() * 0.92);
    m_detail->setFont(smaller);
    m_detail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Two lines at most: the third would start below the label's edge.
    m_detail->setMaximumHeight(2 * QFontMetrics(smaller).lineSpacing());
    column->addWidget(m_detail);

    // Called last, once the column holds all its labels.
    FlowLayout::stretch(this);
}
