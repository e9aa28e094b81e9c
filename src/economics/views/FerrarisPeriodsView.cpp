/*
 * Shows the finished reading periods as blocks inside a collapsible group. The frame is built
 * once; only the blocks in m_column are replaced, by rebuild, when setPeriods brings a list that
 * differs from the last one. Figures that are absent stay optional down to number(), which puts a
 * word in their place, so an unknown amount is not mistaken for zero.
 */
#include "FerrarisPeriodsView.h"

#include "PVFields.h"
#include "core/NumberText.h"
#include "ui/views/Style.h"

#include <QLabel>
#include <QVBoxLayout>

using Style::named;
using Style::TextStyle;

FerrarisPeriodsView::FerrarisPeriodsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ferrarisPeriodsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Only the list inside this content is emptied on a rebuild, so the group around it, with its
    // toggle, survives new data.
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    m_list = new QWidget(content);
    m_column = new QVBoxLayout(m_list);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    contentColumn->addWidget(m_list);
    outer->addWidget(Style::disclosureGroup(QStringLiteral("Ferraris · abgeschlossene Ablesezeiträume"),
                                            QStringLiteral("ferrarisToggle"), content, this));
    // Needed for the empty message: m_periods starts empty, so a first setPeriods with an empty
    // list counts as unchanged and would leave the list without any text.
    rebuild();
}

QString FerrarisPeriodsView::number(std::optional<double> value)
{
    return value ? NumberText::german(*value, 1) : QStringLiteral("offen");
}

void FerrarisPeriodsView::setPeriods(const QList<PVFerrarisPeriod>& periods)
{
    // An equal list keeps the existing widgets, which spares a rebuild after a valuation that
    // changed nothing here.
    if (periods == m_periods)
        return;
    m_periods = periods;
    rebuild();
}

void FerrarisPeriodsView::rebuild()
{
    // The old content goes first, be it blocks or the empty message; otherwise the new blocks
    // would be added below it.
    PVFields::clear(m_column);
    if (m_periods.isEmpty()) {
        m_column->addWidget(
            named(Style::label(
                      QStringLiteral("Noch kein abgeschlossener Ablesezeitraum bis zum Auswertungsstichtag."),
                      TextStyle::body, m_list),
                  QStringLiteral("ferrarisEmpty")));
        return;
    }
    for (const PVFerrarisPeriod& period : m_periods) {
        auto* block = named(new QWidget(m_list), QStringLiteral("ferrarisPeriod"));
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(2);
        QLabel* title = Style::label(period.from + QStringLiteral(" bis ") + period.until +
                                         QStringLiteral(" (Ende exklusiv)"),
                                     TextStyle::body, block);
        // The label's own font is taken and only made bold, so the size and family set by the
        // style remain.
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        column->addWidget(named(title, QStringLiteral("ferrarisPeriodTitle")));
        column->addWidget(
            named(Style::label(QStringLiteral("Erzeugung: ") + number(period.generation) +
                                   QStringLiteral(" kWh · Zählersaldo: ") + number(period.delta) +
                                   QStringLiteral(" kWh · unvergüteter Überschuss: ") +
                                   number(period.surplus) + QStringLiteral(" kWh"),
                               TextStyle::body, block),
                  QStringLiteral("ferrarisPeriodFigures")));
        // The fraction is a share of 1 and is shown in percent: 0.25 becomes 25 and then "25,0".
        // An absent fraction stays absent through the multiplication, so number() still writes
        // "offen" in front of the percent sign.
        const std::optional<double> percent =
            period.fraction ? std::optional<double>(*period.fraction * 100) : std::nullopt;
        column->addWidget(
            named(Style::secondaryLabel(QStringLiteral("Maximal ersetzter Bezug: ") + number(percent) +
                                            QStringLiteral(" % · ") + period.note,
                                        TextStyle::caption, block),
                  QStringLiteral("ferrarisPeriodNote")));
        m_column->addWidget(block);
    }
}
