#include "PVResultPanel.h"

#include "PVResultChart.h"
#include "PVResultText.h"
#include "core/NumberText.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Style::named;
using Style::TextStyle;

namespace {

QLabel* bold(QLabel* label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* orange(QLabel* label)
{
    Style::setTextColor(label, Style::orange());
    return label;
}

QString count(int value)
{
    return QString::number(value);
}

} // namespace

QList<PVReturn> PVResultPanel::cumulative(const QList<PVReturn>& points)
{
    QList<PVReturn> result;
    result.reserve(points.size());
    double sum = 0;
    for (const PVReturn& point : points) {
        sum += point.income;
        PVReturn running = point;
        running.income = sum;
        result.append(running);
    }
    return result;
}

QWidget* PVResultPanel::chart(int kind, const QList<PVReturn>& points, const QColor& color,
                              const QString& title, PVResultPanel* previous)
{
    const auto shown = PVResultChart::Kind(kind);
    if (previous && previous->m_chart && previous->m_chart->kind() == shown &&
        previous->m_tools->title() == title) {
        std::swap(m_tools, previous->m_tools);
        std::swap(m_chart, previous->m_chart);
        m_tools->setParent(this);
        m_chart->setPoints(points);
        return m_tools;
    }
    m_chart = new PVResultChart(shown, points, color);
    m_tools = new ChartTools(m_chart, title, QString(), this);
    return m_tools;
}

PVResultPanel::PVResultPanel(const PVResult& result, const PVInvestment& plant, QWidget* parent,
                             PVResultPanel* previous)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pvResultPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const bool house = plant.id == QStringLiteral("house");
    const QString plantName = house ? QStringLiteral("Haus") : QStringLiteral("Atelier");
    const QColor color = house ? EnergyPalette::house() : EnergyPalette::studio();

    column->addWidget(named(
        Style::label(QStringLiteral("Erfasste Erzeugung: ") + PVResultText::energy(result.knownEnergy) +
                         QStringLiteral(" kWh · ") + count(result.valuedDays) + QStringLiteral(" von ") +
                         count(int(result.points.size())) + QStringLiteral(" Tagen bewertet"),
                     TextStyle::body, this),
        QStringLiteral("pvCoverage")));

    if (result.missingDays >= 1) {
        column->addWidget(
            named(orange(Style::label(
                      QStringLiteral("Kein verwendbarer Preis: ") + count(result.missingTariffDays) +
                          QStringLiteral(" Tage · Erzeugung fehlt: ") + count(result.missingGenerationDays) +
                          QStringLiteral(" Tage (Überschneidungen möglich)."),
                      TextStyle::body, this)),
                  QStringLiteral("pvMissing")));
        auto* gaps = new QWidget;
        auto* gapColumn = new QVBoxLayout(gaps);
        gapColumn->setContentsMargins(0, 0, 0, 0);
        gapColumn->setSpacing(0);
        for (const PVGap& gap : result.gaps) {
            auto* pair = named(new QWidget(gaps), QStringLiteral("pvGap"));
            auto* pairColumn = new QVBoxLayout(pair);
            pairColumn->setContentsMargins(0, 4, 0, 4);
            pairColumn->setSpacing(3);
            pairColumn->addWidget(
                named(Style::label(PVResultText::gapHeadline(gap), TextStyle::headline, pair),
                      QStringLiteral("pvGapHeadline")));
            pairColumn->addWidget(named(Style::secondaryLabel(gap.reason, TextStyle::caption, pair),
                                        QStringLiteral("pvGapReason")));
            gapColumn->addWidget(pair);
        }
        column->addWidget(Style::disclosureGroup(QStringLiteral("Fehlende Tage im Detail (") +
                                                     count(int(result.gaps.size())) +
                                                     QStringLiteral(" Zeiträume)"),
                                                 QStringLiteral("pvGapsToggle"), gaps, this));
        column->addWidget(
            named(Style::label(QStringLiteral("Noch unbewertete Erzeugung: ") +
                                   PVResultText::energy(result.unvaluedEnergy) +
                                   QStringLiteral(" kWh. Fehlende Preise bedeuten nicht 0 € Ersparnis."),
                               TextStyle::caption, this),
                  QStringLiteral("pvUnvalued")));
    }

    if (result.assumedDays >= 1) {
        auto* row = named(new QWidget(this), QStringLiteral("pvAssumed"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* icon = named(new QLabel(row), QStringLiteral("pvAssumedIcon"));
        const int size = fontMetrics().height();
        icon->setPixmap(Icons::symbol(QStringLiteral("function")).pixmap(size, size));
        line->addWidget(icon, 0, Qt::AlignTop);
        const QString assumption = plant.historicalEnergyComparison.value_or(true)
                                       ? QStringLiteral("angenommenen COCITER-Verträgen (Energieanteil)")
                                       : QStringLiteral("deinem Ersatzpreis");
        line->addWidget(
            named(orange(Style::label(count(result.assumedDays) + QStringLiteral(" Tage mit ") + assumption +
                                          QStringLiteral(" bewertet · Modellrechnung"),
                                      TextStyle::body, row)),
                  QStringLiteral("pvAssumedText")),
            1);
        column->addWidget(row);
    }

    if (result.ferrarisReduction > 0)
        column->addWidget(
            named(Style::secondaryLabel(QStringLiteral("Abzug wegen unvergütetem Ferraris-Überschuss: ") +
                                            NumberText::euro(result.ferrarisReduction),
                                        TextStyle::body, this),
                  QStringLiteral("pvFerrarisReduction")));
    if (result.ferrarisUnresolved)
        column->addWidget(
            named(orange(Style::label(
                      QStringLiteral("Ferraris-Korrektur wegen unvollständiger Ablesezeiträume offen. "
                                     "Gesamtertrag vorläufig; Amortisationsdatum nicht bestimmbar."),
                      TextStyle::body, this)),
                  QStringLiteral("pvFerrarisOpen")));
    column->addWidget(
        named(Style::label(QStringLiteral("Laufende Kosten im Zeitraum: ") + NumberText::euro(result.cost()),
                           TextStyle::body, this),
              QStringLiteral("pvCost")));

    if (result.valuedDays == 0) {
        column->addWidget(
            named(bold(Style::label(QStringLiteral("Ertrag und Amortisation noch nicht berechenbar"),
                                    TextStyle::title3, this)),
                  QStringLiteral("pvEmptyTitle")));
        column->addWidget(
            named(Style::secondaryLabel(QStringLiteral("Es fehlen passende Quellen oder Erzeugungswerte. Die "
                                                       "Investition allein ist noch keine Verlustbilanz."),
                                        TextStyle::body, this),
                  QStringLiteral("pvEmptyNote")));
    } else if (result.missingDays < 1) {
        column->addWidget(
            named(Style::label((result.assumedDays > 0 ? QStringLiteral("Modellierter Ertrag: ")
                                                       : QStringLiteral("Bewerteter Ertrag: ")) +
                                   NumberText::euro(result.income()),
                               TextStyle::body, this),
                  QStringLiteral("pvIncome")));
        if (!result.points.isEmpty())
            column->addWidget(named(Style::label(QStringLiteral("Nach Investition und laufenden Kosten: ") +
                                                     NumberText::euro(result.points.constLast().balance),
                                                 TextStyle::title2, this),
                                    QStringLiteral("pvBalance")));
        QString payback;
        if (result.ferrarisUnresolved)
            payback = QStringLiteral("Amortisationsdatum wegen offener Ferraris-Korrektur unbekannt.");
        else if (result.payback)
            payback = QStringLiteral("Amortisationsschwelle im Modell erstmals erreicht: ") + *result.payback;
        else
            payback = QStringLiteral("Investition im ausgewerteten Modellzeitraum noch nicht gedeckt.");
        column->addWidget(named(Style::label(payback, TextStyle::body, this), QStringLiteral("pvPayback")));
        column->addWidget(chart(int(PVResultChart::Kind::balance), result.points, color,
                                QStringLiteral("PV-Amortisation · ") + plantName, previous));
    } else {
        column->addWidget(named(bold(Style::label(QStringLiteral("Bisher bewerteter Teilertrag: ") +
                                                      NumberText::euro(result.income()),
                                                  TextStyle::title3, this)),
                                QStringLiteral("pvPartialIncome")));
        column->addWidget(
            named(Style::secondaryLabel(
                      QStringLiteral("Gesamtsaldo und Amortisationsdatum bleiben wegen der offenen Tage "
                                     "unbekannt. Die folgende Kurve zeigt ausschließlich den kumulierten "
                                     "bewerteten Ertrag, ohne Abzug der Investition."),
                      TextStyle::body, this),
                  QStringLiteral("pvPartialNote")));
        column->addWidget(chart(int(PVResultChart::Kind::runningTotal), cumulative(result.points), color,
                                QStringLiteral("PV-Teilertrag · ") + plantName, previous));
        auto* years = new QWidget;
        auto* yearColumn = new QVBoxLayout(years);
        yearColumn->setContentsMargins(0, 0, 0, 0);
        for (const QString& line : PVResultText::yearLines(result))
            yearColumn->addWidget(
                named(Style::label(line, TextStyle::body, years), QStringLiteral("pvYearLine")));
        column->addWidget(Style::disclosureGroup(QStringLiteral("Bewerteter Ertrag nach Jahr"),
                                                 QStringLiteral("pvYearsToggle"), years, this));
    }
}
