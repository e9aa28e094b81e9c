/*
 * Builds a card of three stacked labels, for title, figure and note, once in the constructor; the
 * figure is later read back through its accessible name.
 */
#include "MetricCard.h"

#include "FlowLayout.h"
#include "Style.h"
#include "ui/EnergyText.h"

#include <QLabel>
#include <QVBoxLayout>

MetricCard::MetricCard(const QString& title, std::optional<double> value, const QString& note,
                       const QColor& color, const QString& unit, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("metricCard"));
    Style::makeCard(this);
    setMinimumWidth(180);
    FlowLayout::stretch(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    QLabel* heading = Style::secondaryLabel(title, Style::TextStyle::callout, this);
    QFont medium = heading->font();
    medium.setWeight(QFont::Medium);
    heading->setFont(medium);
    column->addWidget(heading);

    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("metricValue"));
    m_value->setTextFormat(Qt::RichText);
    QFont big = m_value->font();
    // A font sized in pixels reports a point size of -1, so it gets 20 points; a 10 point font is
    // doubled to 20.
    big.setPointSizeF(big.pointSizeF() > 0 ? big.pointSizeF() * 2.0 : 20);
    big.setWeight(QFont::DemiBold);
    m_value->setFont(big);
    Style::setTextColor(m_value, color);
    // Both arguments go in with one call, so a percent sign inside the figure is not taken for a
    // placeholder.
    m_value->setText(QStringLiteral("%1 <span style=\"font-size: small; font-weight: normal;\">%2</span>")
                         .arg(energy(value).toHtmlEscaped(), unit.toHtmlEscaped()));
    m_value->setAccessibleName(energy(value) + QLatin1Char(' ') + unit);
    column->addWidget(m_value);

    QLabel* noteLabel = Style::secondaryLabel(note, Style::TextStyle::caption, this);
    // Reserves the same least height for short and empty notes.
    noteLabel->setMinimumHeight(30);
    noteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(noteLabel);
}

QString MetricCard::valueText() const
{
    // The label's text holds markup; the accessible name has the same figure and unit in plain
    // form.
    return m_value->accessibleName();
}
