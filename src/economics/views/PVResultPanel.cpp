/*
 * Turns one valuation into a column of labels, two folding lists and a chart, and updates the same
 * widgets when the next result comes. setResult decides which parts are wanted; place runs a
 * part's factory only if that part is absent, and drop takes an unwanted one away. m_parts records
 * which parts exist, and the pointers to inner widgets are null whenever their part is absent, so
 * later steps test those pointers. The two lists work from stored copies of their data and are
 * filled by fillGaps and fillYears when they are open.
 */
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
#include <QToolButton>
#include <QVBoxLayout>

using Style::named;
using Style::TextStyle;

namespace {

// Changes only the weight on a copy of the label's own font, so the size given by its text style
// stays. Returning the label lets the call be nested inside named().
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

// No digit grouping is applied: 1234 days read "1234", not "1.234" as an amount of money would.
QString count(int value)
{
    return QString::number(value);
}

// New words only where they differ: an unchanged label is not laid out again.
void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// The comparison uses the accessible name because that holds the title exactly as given, while the
// visible text has gone through Style::shownText and may differ. Both are set together, which
// keeps the test valid for the next call.
void setTitle(QToolButton* toggle, const QString& title)
{
    if (toggle->accessibleName() == title)
        return;
    toggle->setText(Style::shownText(title));
    toggle->setAccessibleName(title);
}

// A widget taken out of the panel: gone from the tree at once, deleted later.
void discard(QWidget* widget)
{
    // Hiding comes first because a widget without a parent counts as a window of its own. Deletion
    // waits for the event loop, so a widget still handling an event is not destroyed under it.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The rows of a list column, made or taken away until there are `wanted`,
// then each given its content; rows added to a shown list are shown.
void fillRows(QWidget* list, qsizetype wanted, const std::function<QWidget*(QWidget*)>& make,
              const std::function<void(QWidget*, qsizetype)>& fill)
{
    // The list must carry a QVBoxLayout that holds nothing but rows: the cast is unchecked, and
    // the item count is taken as the row count.
    auto* column = static_cast<QVBoxLayout*>(list->layout());
    while (column->count() > wanted) {
        // Taking from the end keeps the indexes of the remaining rows: going from 5 rows to 3
        // removes index 4, then 3. takeAt hands over the layout item, which has to be deleted
        // separately from the widget it refers to.
        QLayoutItem* item = column->takeAt(column->count() - 1);
        if (QWidget* widget = item->widget())
            discard(widget);
        delete item;
    }
    while (column->count() < wanted) {
        QWidget* row = make(list);
        column->addWidget(row);
        if (list->isVisible())
            row->show();
    }
    // Kept rows are filled as well as new ones, otherwise a reused row would still show the entry
    // of an earlier result.
    for (qsizetype i = 0; i < wanted; ++i)
        fill(column->itemAt(int(i))->widget(), i);
}

} // namespace

// Incomes of 2, 3 and -1 become 2, 5 and 4. Each point is copied first, so its day and balance
// stay as they were; an empty list gives an empty list.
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

// The column has to exist before setResult runs, since place inserts into it. The first result
// takes the same path as later ones, with every part still absent.
PVResultPanel::PVResultPanel(const PVResult& result, const PVInvestment& plant, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pvResultPanel"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    setResult(result, plant);
}

// The factory runs inside this call or not at all, so it may capture the caller's locals by
// reference. A part that already exists is returned as it is, and its content is the caller's
// business.
QWidget* PVResultPanel::place(Part part, bool wanted, const std::function<QWidget*()>& make)
{
    if (!wanted) {
        drop(part);
        return nullptr;
    }
    if (!m_parts[part]) {
        QWidget* widget = make();
        // The position in the layout is the number of earlier parts that exist, not the enum
        // value. With only coverage and cost present, gaps goes in at index 1, between them.
        int index = 0;
        for (int before = 0; before < part; ++before)
            index += m_parts[before] ? 1 : 0;
        m_column->insertWidget(index, widget);
        m_parts[part] = widget;
        // On a shown panel at once, not a turn later with a second layout.
        if (isVisible())
            widget->show();
    }
    return m_parts[part];
}

QLabel* PVResultPanel::text(Part part, bool wanted, const std::function<QLabel*()>& make, const QString& text)
{
    // Factories make the label empty and the words are set here, so a new label and a reused one
    // are treated alike. The cast relies on each label part being made through this method.
    auto* label = static_cast<QLabel*>(place(part, wanted, [&make] { return make(); }));
    if (label)
        setText(label, text);
    return label;
}

void PVResultPanel::drop(Part part)
{
    QWidget* widget = m_parts[part];
    if (!widget)
        return;
    // The entry is cleared before the widget goes, so place will make the part afresh the next
    // time it is wanted.
    m_parts[part] = nullptr;
    m_column->removeWidget(widget);
    discard(widget);
    // Parts with inner widgets must forget those too: setResult, showChart and the fill methods
    // take a non-null pointer to mean that the part is there. The filled flags are reset because a
    // new list starts without rows.
    switch (part) {
    case assumed:
        m_assumedText = nullptr;
        break;
    case gaps:
        m_gapsToggle = nullptr;
        m_gapsList = nullptr;
        m_gapsFilled = false;
        break;
    case years:
        m_yearsToggle = nullptr;
        m_yearsList = nullptr;
        m_yearsFilled = false;
        break;
    case chart:
        m_tools = nullptr;
        m_chart = nullptr;
        break;
    default:
        break;
    }
}

// The texts passed to text() are built on every call, even for parts that are not wanted, so each
// expression has to be valid in every state of the result. Parts may be handled in any order, as
// place works out the position.
void PVResultPanel::setResult(const PVResult& result, const PVInvestment& plant)
{
    // Any id other than "house" is shown under the name and colour of the studio. The colour is
    // set before showChart, which reads it for a new chart.
    const bool house = plant.id == QStringLiteral("house");
    const QString plantName = house ? QStringLiteral("Haus") : QStringLiteral("Atelier");
    m_color = house ? EnergyPalette::house() : EnergyPalette::studio();
    // The returned factory captures style and name by value because it is called after this lambda
    // has returned.
    const auto plain = [this](TextStyle style, const QString& name) {
        return [this, style, name] { return named(Style::label(QString(), style, this), name); };
    };
    const auto body = [&plain](const QString& name) { return plain(TextStyle::body, name); };

    text(coverage, true, body(QStringLiteral("pvCoverage")),
         QStringLiteral("Erfasste Erzeugung: ") + PVResultText::energy(result.knownEnergy) +
             QStringLiteral(" kWh · ") + count(result.valuedDays) + QStringLiteral(" von ") +
             count(int(result.points.size())) + QStringLiteral(" Tagen bewertet"));

    // One condition governs three parts, the counts, the list of periods and the unvalued energy,
    // so they appear and disappear together.
    const bool anyMissing = result.missingDays >= 1;
    text(
        missing, anyMissing,
        [this] {
            return named(orange(Style::label(QString(), TextStyle::body, this)), QStringLiteral("pvMissing"));
        },
        QStringLiteral("Kein verwendbarer Preis: ") + count(result.missingTariffDays) +
            QStringLiteral(" Tage · Erzeugung fehlt: ") + count(result.missingGenerationDays) +
            QStringLiteral(" Tage (Überschneidungen möglich)."));
    const QString gapsTitle = QStringLiteral("Fehlende Tage im Detail (") + count(int(result.gaps.size())) +
                              QStringLiteral(" Zeiträume)");
    // The factory also sets m_gapsList and m_gapsToggle, which the code after place relies on. The
    // group returns only itself, so the toggle is looked up by its object name; both places must
    // use the same name.
    place(gaps, anyMissing, [this, &gapsTitle] {
        m_gapsList = new QWidget;
        auto* gapColumn = new QVBoxLayout(m_gapsList);
        gapColumn->setContentsMargins(0, 0, 0, 0);
        gapColumn->setSpacing(0);
        QWidget* group = Style::disclosureGroup(gapsTitle, QStringLiteral("pvGapsToggle"), m_gapsList, this);
        m_gapsToggle = group->findChild<QToolButton*>(QStringLiteral("pvGapsToggle"));
        // The periods are drawn only once someone opens the list.
        connect(m_gapsToggle, &QToolButton::toggled, this, [this](bool open) {
            if (open)
                fillGaps();
        });
        return group;
    });
    if (m_gapsToggle) {
        setTitle(m_gapsToggle, gapsTitle);
        // The copy is needed because the list may be opened long after `result` is gone. Clearing
        // the flag marks the rows as outdated: an open list is refilled now, a closed one when it
        // is next opened.
        m_gaps = result.gaps;
        m_gapsFilled = false;
        if (m_gapsToggle->isChecked())
            fillGaps();
    }
    text(unvalued, anyMissing, plain(TextStyle::caption, QStringLiteral("pvUnvalued")),
         QStringLiteral("Noch unbewertete Erzeugung: ") + PVResultText::energy(result.unvaluedEnergy) +
             QStringLiteral(" kWh. Fehlende Preise bedeuten nicht 0 € Ersparnis."));

    // This part is a row of icon and text, so it goes through place directly; the label inside is
    // kept in m_assumedText and gets its words below.
    place(assumed, result.assumedDays >= 1, [this] {
        auto* row = named(new QWidget(this), QStringLiteral("pvAssumed"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* icon = named(new QLabel(row), QStringLiteral("pvAssumedIcon"));
        const int size = fontMetrics().height();
        icon->setPixmap(Icons::symbol(QStringLiteral("function")).pixmap(size, size));
        line->addWidget(icon, 0, Qt::AlignTop);
        m_assumedText =
            named(orange(Style::label(QString(), TextStyle::body, row)), QStringLiteral("pvAssumedText"));
        line->addWidget(m_assumedText, 1);
        return row;
    });
    if (m_assumedText) {
        // An unset historicalEnergyComparison counts as true and names the assumed contracts; only
        // an explicit false names the user's own replacement price.
        const QString assumption = plant.historicalEnergyComparison.value_or(true)
                                       ? QStringLiteral("angenommenen COCITER-Verträgen (Energieanteil)")
                                       : QStringLiteral("deinem Ersatzpreis");
        setText(m_assumedText, count(result.assumedDays) + QStringLiteral(" Tage mit ") + assumption +
                                   QStringLiteral(" bewertet · Modellrechnung"));
    }

    text(
        ferrarisReduction, result.ferrarisReduction > 0,
        [this] {
            return named(Style::secondaryLabel(QString(), TextStyle::body, this),
                         QStringLiteral("pvFerrarisReduction"));
        },
        QStringLiteral("Abzug wegen unvergütetem Ferraris-Überschuss: ") +
            NumberText::euro(result.ferrarisReduction));
    text(
        ferrarisOpen, result.ferrarisUnresolved,
        [this] {
            return named(orange(Style::label(QString(), TextStyle::body, this)),
                         QStringLiteral("pvFerrarisOpen"));
        },
        QStringLiteral("Ferraris-Korrektur wegen unvollständiger Ablesezeiträume offen. "
                       "Gesamtertrag vorläufig; Amortisationsdatum nicht bestimmbar."));
    text(cost, true, body(QStringLiteral("pvCost")),
         QStringLiteral("Laufende Kosten im Zeitraum: ") + NumberText::euro(result.cost()));

    // Exactly one of the three states holds. With 0 valued days it is empty, whatever is missing;
    // 10 valued and 2 missing days make it partial; 10 valued and none missing make it complete.
    // The parts below are chosen by these flags alone or together with a further condition.
    const bool empty = result.valuedDays == 0;
    const bool complete = !empty && result.missingDays < 1;
    const bool partial = !empty && !complete;

    text(
        emptyTitle, empty,
        [this] {
            return named(bold(Style::label(QString(), TextStyle::title3, this)),
                         QStringLiteral("pvEmptyTitle"));
        },
        QStringLiteral("Ertrag und Amortisation noch nicht berechenbar"));
    text(
        emptyNote, empty,
        [this] {
            return named(Style::secondaryLabel(QString(), TextStyle::body, this),
                         QStringLiteral("pvEmptyNote"));
        },
        QStringLiteral("Es fehlen passende Quellen oder Erzeugungswerte. Die "
                       "Investition allein ist noch keine Verlustbilanz."));

    // The result is not asked for an income when no day was valued. The sum serves both the
    // complete and the partial label, of which at most one is shown.
    const double incomeSum = empty ? 0 : result.income();
    text(income, complete, body(QStringLiteral("pvIncome")),
         (result.assumedDays > 0 ? QStringLiteral("Modellierter Ertrag: ")
                                 : QStringLiteral("Bewerteter Ertrag: ")) +
             NumberText::euro(incomeSum));
    // The balance shown is that of the last point. The emptiness test stands in the text as well
    // as in the condition, because the text is built even when the part is unwanted and constLast
    // needs a non-empty list.
    text(
        balance, complete && !result.points.isEmpty(),
        [this] {
            return named(Style::label(QString(), TextStyle::title2, this), QStringLiteral("pvBalance"));
        },
        result.points.isEmpty() ? QString()
                                : QStringLiteral("Nach Investition und laufenden Kosten: ") +
                                      NumberText::euro(result.points.constLast().balance));
    // An open Ferraris correction takes precedence over a payback day that the result may carry,
    // since the day could still shift. The optional is read only after it was found to be set.
    QString paybackText;
    if (result.ferrarisUnresolved)
        paybackText = QStringLiteral("Amortisationsdatum wegen offener Ferraris-Korrektur unbekannt.");
    else if (result.payback)
        paybackText = QStringLiteral("Amortisationsschwelle im Modell erstmals erreicht: ") + *result.payback;
    else
        paybackText = QStringLiteral("Investition im ausgewerteten Modellzeitraum noch nicht gedeckt.");
    text(payback, complete, body(QStringLiteral("pvPayback")), paybackText);

    text(
        partialIncome, partial,
        [this] {
            return named(bold(Style::label(QString(), TextStyle::title3, this)),
                         QStringLiteral("pvPartialIncome"));
        },
        QStringLiteral("Bisher bewerteter Teilertrag: ") + NumberText::euro(incomeSum));
    text(
        partialNote, partial,
        [this] {
            return named(Style::secondaryLabel(QString(), TextStyle::body, this),
                         QStringLiteral("pvPartialNote"));
        },
        QStringLiteral("Gesamtsaldo und Amortisationsdatum bleiben wegen der offenen Tage "
                       "unbekannt. Die folgende Kurve zeigt ausschließlich den kumulierten "
                       "bewerteten Ertrag, ohne Abzug der Investition."));

    // The complete view plots the balances, the partial one the summed incomes. Moving between
    // these states changes both kind and title, so showChart replaces the chart.
    if (complete)
        showChart(int(PVResultChart::Kind::balance), result.points,
                  QStringLiteral("PV-Amortisation · ") + plantName);
    else if (partial)
        showChart(int(PVResultChart::Kind::runningTotal), cumulative(result.points),
                  QStringLiteral("PV-Teilertrag · ") + plantName);
    else
        drop(chart);

    place(years, partial, [this] {
        m_yearsList = new QWidget;
        auto* yearColumn = new QVBoxLayout(m_yearsList);
        yearColumn->setContentsMargins(0, 0, 0, 0);
        QWidget* group = Style::disclosureGroup(QStringLiteral("Bewerteter Ertrag nach Jahr"),
                                                QStringLiteral("pvYearsToggle"), m_yearsList, this);
        m_yearsToggle = group->findChild<QToolButton*>(QStringLiteral("pvYearsToggle"));
        connect(m_yearsToggle, &QToolButton::toggled, this, [this](bool open) {
            if (open)
                fillYears();
        });
        return group;
    });
    if (m_yearsToggle) {
        // Only the points are copied, as yearLines reads nothing else; the other fields of
        // m_yearsOf are not meant to be used.
        m_yearsOf.points = result.points;
        m_yearsFilled = false;
        if (m_yearsToggle->isChecked())
            fillYears();
    }
}

// The kind comes as an int because the header only forward-declares PVResultChart and so cannot
// name its nested enum.
void PVResultPanel::showChart(int kind, const QList<PVReturn>& points, const QString& title)
{
    // Another kind of chart, or another plant's, is built anew; the same one
    // is redrawn with the new points.
    const auto shown = PVResultChart::Kind(kind);
    // The title contains the plant's name, so comparing it also catches a change of plant, which
    // would need another line colour. m_tools can be read here because it is set and cleared
    // together with m_chart.
    if (m_chart && (m_chart->kind() != shown || m_tools->title() != title))
        drop(chart);
    if (m_chart) {
        m_chart->setPoints(points);
        return;
    }
    place(chart, true, [&] {
        // The part stored by place is the ChartTools around the chart, not the chart itself;
        // m_chart is kept beside it for later calls of setPoints.
        m_chart = new PVResultChart(shown, points, m_color);
        m_tools = new ChartTools(m_chart, title, QString(), this);
        return m_tools;
    });
}

void PVResultPanel::fillGaps()
{
    // Closing and reopening the list with an unchanged result does no work. A null list means that
    // the part is absent.
    if (m_gapsFilled || !m_gapsList)
        return;
    m_gapsFilled = true;
    fillRows(
        m_gapsList, m_gaps.size(),
        [](QWidget* list) {
            auto* pair = named(new QWidget(list), QStringLiteral("pvGap"));
            auto* pairColumn = new QVBoxLayout(pair);
            pairColumn->setContentsMargins(0, 4, 0, 4);
            pairColumn->setSpacing(3);
            // The order matters: the filling step below finds the headline at layout index 0 and
            // the reason at index 1.
            pairColumn->addWidget(
                named(Style::label(QString(), TextStyle::headline, pair), QStringLiteral("pvGapHeadline")));
            pairColumn->addWidget(named(Style::secondaryLabel(QString(), TextStyle::caption, pair),
                                        QStringLiteral("pvGapReason")));
            return pair;
        },
        [this](QWidget* pair, qsizetype i) {
            const PVGap& gap = m_gaps[i];
            auto* lines = pair->layout();
            setText(static_cast<QLabel*>(lines->itemAt(0)->widget()), PVResultText::gapHeadline(gap));
            setText(static_cast<QLabel*>(lines->itemAt(1)->widget()), gap.reason);
        });
}

void PVResultPanel::fillYears()
{
    if (m_yearsFilled || !m_yearsList)
        return;
    m_yearsFilled = true;
    // The lines are computed once here and captured by reference below, which works because
    // fillRows calls the filler before it returns.
    const QStringList lines = PVResultText::yearLines(m_yearsOf);
    fillRows(
        m_yearsList, lines.size(),
        [](QWidget* list) {
            return named(Style::label(QString(), TextStyle::body, list), QStringLiteral("pvYearLine"));
        },
        [&lines](QWidget* line, qsizetype i) { setText(static_cast<QLabel*>(line), lines[i]); });
}
