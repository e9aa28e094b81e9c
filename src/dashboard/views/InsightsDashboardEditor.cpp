/*
 * Builds the dashboard's header row and the panel that edits its card layout, and runs the steps
 * of a refresh. Each edit takes the whole config from the insights store, changes the order, the
 * hidden ids or the column count, and hands it back at once, so the store holds the working copy
 * and the widgets only send changes. Writing that copy out is a separate step, started as a
 * coroutine that may outlast the panel. The editor's rows are laid out once, from the order the
 * store has at that moment.
 */
#include "InsightsDashboardEditor.h"

#include "DashboardPanel.h"
#include "DashboardStyle.h"
#include "feeds/LiveStore.h"
#include "insights/InsightsStore.h"
#include "ui/EnergyPalette.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// The guarded pointer is a by-value parameter and so lives in the coroutine's own frame. Nothing
// is touched after the await, so the store may go away while the save is pending.
QCoro::Task<void> saving(QPointer<InsightsStore> insights)
{
    if (insights)
        co_await insights->save();
}

// The edit runs on a copy, so the store gets one finished change through `setConfig`. The callback
// sees all three fields by reference; those it leaves alone go back as they were.
void editLayout(InsightsStore& insights,
                const std::function<void(QStringList& order, QStringList& hidden, qint64& columns)>& edit)
{
    InsightsConfig config = insights.config();
    DashboardLayout& layout = config.dashboard;
    edit(layout.order, layout.hidden, layout.columns);
    insights.setConfig(config);
}

// The handlers keep `insights` by reference, so the store must outlive the returned widget.
// `saved` is copied into its handler and may be a temporary at the call.
QWidget* configuration(InsightsStore& insights, const std::function<void()>& saved)
{
    const DashboardLayout& layout = insights.config().dashboard;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* stepper = new QSpinBox(content);
    stepper->setObjectName(QStringLiteral("dashboardColumns"));
    stepper->setAccessibleName(QStringLiteral("Spalten"));
    stepper->setPrefix(QStringLiteral("Spalten: "));
    stepper->setRange(1, 3);
    stepper->setSingleStep(1);
    // Clamped while still 64 bits wide, so a huge stored count cannot wrap when narrowed to int: 0
    // shows as 1 and 7 as 3.
    stepper->setValue(int(std::clamp<qint64>(layout.columns, 1, 3)));
    // Connected after `setValue`, so opening the editor changes nothing: a stored 7 shows as 3 but
    // stays 7 until the spin box is moved.
    QObject::connect(stepper, &QSpinBox::valueChanged, content, [&insights](int value) {
        editLayout(insights, [value](QStringList&, QStringList&, qint64& columns) { columns = value; });
    });
    column->addWidget(stepper, 0, Qt::AlignLeft);

    const qsizetype count = layout.order.size();
    for (qsizetype index = 0; index < count; ++index) {
        const QString id = layout.order[index];
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("dashboardEditorRow"));
        // The rows share one object name; this property tells which card a row stands for.
        row->setProperty("card", id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* visible = new QCheckBox(Style::shownText(id), row);
        visible->setObjectName(QStringLiteral("dashboardShow"));
        visible->setAccessibleName(id);
        visible->setChecked(!layout.hidden.contains(id));
        // Connected after the initial `setChecked`, so building the row writes nothing.
        // `removeAll` also clears an id that was listed as hidden more than once.
        QObject::connect(visible, &QCheckBox::toggled, content, [&insights, id](bool on) {
            editLayout(insights, [&](QStringList&, QStringList& hidden, qint64&) {
                if (on)
                    hidden.removeAll(id);
                else
                    hidden.append(id);
            });
        });
        line->addWidget(visible);
        line->addStretch(1);
        auto* up = new QPushButton(QStringLiteral("↑"), row);
        up->setObjectName(QStringLiteral("dashboardMoveUp"));
        up->setAccessibleName(id + QStringLiteral(" nach oben verschieben"));
        up->setEnabled(index > 0);
        // The button acts on a position, not on an id: the one in row 2 swaps entries 2 and 1 of
        // the order as it stands at the click. The size check covers an order that has become
        // shorter since the rows were built.
        QObject::connect(up, &QPushButton::clicked, content, [&insights, index] {
            editLayout(insights, [index](QStringList& order, QStringList&, qint64&) {
                if (index > 0 && index < order.size())
                    order.swapItemsAt(index, index - 1);
            });
        });
        line->addWidget(up);
        auto* down = new QPushButton(QStringLiteral("↓"), row);
        down->setObjectName(QStringLiteral("dashboardMoveDown"));
        down->setAccessibleName(id + QStringLiteral(" nach unten verschieben"));
        // With three cards the last row, index 2, cannot move down and row 0 cannot move up; a
        // single card can do neither.
        down->setEnabled(index < count - 1);
        QObject::connect(down, &QPushButton::clicked, content, [&insights, index] {
            editLayout(insights, [index](QStringList& order, QStringList&, qint64&) {
                if (index + 1 < order.size())
                    order.swapItemsAt(index, index + 1);
            });
        });
        line->addWidget(down);
        column->addWidget(row);
    }

    QPushButton* save =
        Style::button(QStringLiteral("Layout speichern"), QStringLiteral("dashboardSaveLayout"), content);
    save->setEnabled(insights.writable());
    QObject::connect(save, &QPushButton::clicked, content, [&insights, saved] {
        QCoro::connect(saving(&insights), &insights, [] {});
        // The panel closes at once; the save runs on.
        saved();
    });
    column->addWidget(save, 0, Qt::AlignLeft);
    return content;
}

} // namespace

namespace DashboardEditor {

// The steps run strictly one after another. The guarded pointers and the functions are held by
// value in the coroutine frame, so they stay usable across the awaits whatever the caller does
// meanwhile.
QCoro::Task<void> refreshSteps(QPointer<QObject> page, QPointer<LiveStore> live,
                               std::function<QCoro::Task<void>()> feeds, QPointer<InsightsStore> insights,
                               std::function<void(bool)> done)
{
    // Each guard is tested right before its own step and not up front, because an object can be
    // destroyed while an earlier step is awaited.
    if (live)
        co_await live->refresh();
    if (feeds)
        co_await feeds();
    if (insights)
        co_await insights->refresh();
    if (page)
        done(false);
}

// Nothing is connected here: the caller gets the two buttons to wire up and the date label to
// update. The widgets belong to the row's tree, so the returned pointers are valid only as long as
// the row.
Header header(const QString& date, QWidget* parent)
{
    auto* row = new AdaptiveRow(parent, FlowLayout::defaultSpacing, Qt::AlignTop);
    row->setObjectName(QStringLiteral("dashboardHeader"));
    auto* titles = new QWidget(row);
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Deine Energie. Auf einen Blick."), titles);
    title->setObjectName(QStringLiteral("dashboardTitle"));
    title->setFont(DashboardStyle::font(titles, 29, QFont::Bold));
    column->addWidget(title);
    QLabel* shownDate = Style::secondaryLabel(date, Style::TextStyle::callout, titles);
    shownDate->setObjectName(QStringLiteral("dashboardDate"));
    shownDate->setWordWrap(false);
    column->addWidget(shownDate);
    // The titles are the flexible space: the buttons stand at the trailing edge.
    row->addFlexibleWidget(titles);

    QWidget* buttons = Style::sideBySide(row);
    QPushButton* customize = Style::button(QStringLiteral("Anpassen"), QStringLiteral("dashboardCustomize"),
                                           buttons, QStringLiteral("slider.horizontal.3"));
    // Relies on `sideBySide` having given its widget a layout already.
    buttons->layout()->addWidget(customize);
    QPushButton* refresh = Style::button(QStringLiteral("Aktualisieren"), QStringLiteral("dashboardRefresh"),
                                         buttons, QStringLiteral("arrow.clockwise"));
    buttons->layout()->addWidget(refresh);
    row->addTrailingWidget(buttons);
    return {row, shownDate, customize, refresh};
}

QWidget* panel(InsightsStore& insights, const std::function<void()>& saved, QWidget* parent)
{
    auto* panel =
        new DashboardPanel(QStringLiteral("Dashboard anpassen"),
                           QStringLiteral("Reihenfolge, Sichtbarkeit und Spalten der Auswertungskarten"),
                           QStringLiteral("slider.horizontal.3"), configuration(insights, saved),
                           EnergyPalette::neutral(), parent);
    panel->setObjectName(QStringLiteral("dashboardEditor"));
    return panel;
}

} // namespace DashboardEditor
