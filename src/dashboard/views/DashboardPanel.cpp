/*
 * Builds a titled card once in the constructor and paints its background by hand. Layout and
 * painting share one geometry: shadowRoom cut off the widget's rectangle gives the card, and the
 * same room plus the padding gives the layout margins, so the contents start inside the painted
 * card. Changing one without the other would let them drift apart.
 */
#include "DashboardPanel.h"

#include "DashboardBadge.h"
#include "ui/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal radius = 20;
constexpr int padding = 20;
// Room around the card for its shadow (black at 2.5 %, 12 blur, 4 down).
const QMargins shadowRoom(6, 2, 6, 10);

} // namespace

DashboardPanel::DashboardPanel(const QString& title, const QString& subtitle, const QString& icon,
                               QWidget* content, const QColor& tint, QWidget* parent)
    : QFrame(parent), m_content(content)
{
    setObjectName(QStringLiteral("dashboardPanel"));
    auto* column = new QVBoxLayout(this);
    // The margins add up per side: 6 + 20 = 26 left and right, 2 + 20 = 22 on top and 10 + 20 = 30
    // below.
    column->setContentsMargins(shadowRoom + QMargins(padding, padding, padding, padding));
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_icon = new DashboardBadge(DashboardStyle::withAlpha(tint, 0.1), 10, this);
    m_icon->setObjectName(QStringLiteral("dashboardPanelIcon"));
    m_icon->setFixedSize(34, 34);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setPixmap(DashboardStyle::symbol(icon, 20, tint));
    header->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* titleLabel = Style::label(title, Style::TextStyle::headline, this);
    titleLabel->setObjectName(QStringLiteral("dashboardPanelTitle"));
    titles->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel* subtitleLabel = Style::secondaryLabel(subtitle, Style::TextStyle::caption, this);
        subtitleLabel->setObjectName(QStringLiteral("dashboardPanelSubtitle"));
        titles->addWidget(subtitleLabel);
    }
    header->addLayout(titles, 1);
    column->addLayout(header);

    if (content) {
        // The panel becomes the parent and so deletes the content with itself; callers may pass a
        // widget without a parent. A null content leaves just the header.
        content->setParent(this);
        column->addWidget(content);
    }
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QRectF DashboardPanel::cardRect() const
{
    return QRectF(rect().marginsRemoved(shadowRoom));
}

// Paints from back to front: the card covers the inner part of the shadow, and the outline has to
// come last or the card would cover it.
void DashboardPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF card = cardRect();
    DashboardStyle::paintShadow(painter, card, radius, 0.025, 12, 4);
    DashboardStyle::paintCard(painter, this, card, radius);
    DashboardStyle::paintOutline(painter, this, card, radius);
}
