#include "DashboardPanel.h"
#include "DashboardStyle.h"
#include "InsightsDashboard.h"
#include "InsightsDashboardParts.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveStore.h"
#include "insights/InsightsStore.h"
#include "ui/EnergyPalette.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using namespace DashboardParts;

namespace {

// Runs on after the page is gone; only a page that still exists hears the end.
QCoro::Task<void> refreshSteps(QPointer<InsightsDashboard> page, QPointer<LiveStore> live,
                               std::function<QCoro::Task<void>()> feeds, QPointer<InsightsStore> insights,
                               std::function<void(bool)> done)
{
    if (live)
        co_await live->refresh();
    if (feeds)
        co_await feeds();
    if (insights)
        co_await insights->refresh();
    if (page)
        done(false);
}

QCoro::Task<void> saving(QPointer<InsightsStore> insights)
{
    if (insights)
        co_await insights->save();
}

} // namespace

QWidget* InsightsDashboard::header()
{
    auto* row = new AdaptiveRow(this, FlowLayout::defaultSpacing, Qt::AlignTop);
    row->setObjectName(QStringLiteral("dashboardHeader"));
    auto* titles = new QWidget(row);
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Deine Energie. Auf einen Blick."), titles);
    title->setObjectName(QStringLiteral("dashboardTitle"));
    title->setFont(DashboardStyle::font(titles, 29, QFont::Bold));
    column->addWidget(title);
    m_date = Style::secondaryLabel(longDate(now()), Style::TextStyle::callout, titles);
    m_date->setObjectName(QStringLiteral("dashboardDate"));
    m_date->setWordWrap(false);
    column->addWidget(m_date);
    row->addWidget(titles);

    auto* spacer = new QWidget(row);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(spacer);

    QPushButton* customize = Style::button(QStringLiteral("Anpassen"), QStringLiteral("dashboardCustomize"),
                                           row, QStringLiteral("slider.horizontal.3"));
    connect(customize, &QPushButton::clicked, this, [this] { setConfigure(!m_configure); });
    row->addWidget(customize);
    m_refreshButton = Style::button(QStringLiteral("Aktualisieren"), QStringLiteral("dashboardRefresh"), row,
                                    QStringLiteral("arrow.clockwise"));
    connect(m_refreshButton, &QPushButton::clicked, this, &InsightsDashboard::refresh);
    row->addWidget(m_refreshButton);
    return row;
}

void InsightsDashboard::drawRefreshButton()
{
    m_refreshButton->setText(m_refreshing ? QStringLiteral("Lädt …") : QStringLiteral("Aktualisieren"));
    m_refreshButton->setAccessibleName(m_refreshButton->text());
    m_refreshButton->setEnabled(!m_refreshing && !m_stores.feeds.loading() && !m_stores.live.loading());
}

void InsightsDashboard::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    drawRefreshButton();
}

void InsightsDashboard::refresh()
{
    if (m_refreshing)
        return;
    setRefreshing(true);
    QPointer<InsightsDashboard> self(this);
    // Tied to the insights store, which outlives the page.
    QCoro::connect(refreshSteps(self, &m_stores.live, m_links.refreshFeeds, &m_stores.insights,
                                [self](bool value) {
                                    if (self)
                                        self->setRefreshing(value);
                                }),
                   &m_stores.insights, [] {});
}

void InsightsDashboard::editLayout(
    const std::function<void(QStringList& order, QStringList& hidden, qint64& columns)>& edit)
{
    InsightsStore& insights = m_stores.insights;
    InsightsConfig config = insights.config();
    DashboardLayout& layout = config.dashboard;
    edit(layout.order, layout.hidden, layout.columns);
    insights.setConfig(config);
}

void InsightsDashboard::drawEditor()
{
    const DashboardLayout& layout = m_stores.insights.config().dashboard;
    // The rows follow the order and what is hidden; the column count is the
    // stepper's alone, so stepping it keeps the panel.
    const QString shown =
        m_configure
            ? key({QStringLiteral("open"), layout.order.join(QLatin1Char('\n')),
                   layout.hidden.join(QLatin1Char('\n')), QString::number(m_stores.insights.writable())})
            : QStringLiteral("closed");
    if (shown == m_editorKey) {
        if (auto* stepper = m_editor->findChild<QSpinBox*>(QStringLiteral("dashboardColumns"))) {
            const QSignalBlocker quiet(stepper);
            stepper->setValue(int(std::clamp<qint64>(layout.columns, 1, 3)));
        }
        return;
    }
    replace(m_editor, m_editorKey, shown, [this]() -> QWidget* {
        if (!m_configure) {
            auto* closed = new QWidget(this);
            closed->setObjectName(QStringLiteral("dashboardEditorClosed"));
            closed->hide();
            return closed;
        }
        auto* panel = new DashboardPanel(
            QStringLiteral("Dashboard anpassen"),
            QStringLiteral("Reihenfolge, Sichtbarkeit und Spalten der Auswertungskarten"),
            QStringLiteral("slider.horizontal.3"), configuration(), EnergyPalette::neutral(), this);
        panel->setObjectName(QStringLiteral("dashboardEditor"));
        return panel;
    });
}

QWidget* InsightsDashboard::configuration()
{
    const DashboardLayout& layout = m_stores.insights.config().dashboard;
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
    stepper->setValue(int(std::clamp<qint64>(layout.columns, 1, 3)));
    connect(stepper, &QSpinBox::valueChanged, this, [this](int value) {
        editLayout([value](QStringList&, QStringList&, qint64& columns) { columns = value; });
    });
    column->addWidget(stepper, 0, Qt::AlignLeft);

    const qsizetype count = layout.order.size();
    for (qsizetype index = 0; index < count; ++index) {
        const QString id = layout.order[index];
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("dashboardEditorRow"));
        row->setProperty("card", id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* visible = new QCheckBox(Style::shownText(id), row);
        visible->setObjectName(QStringLiteral("dashboardShow"));
        visible->setAccessibleName(id);
        visible->setChecked(!layout.hidden.contains(id));
        connect(visible, &QCheckBox::toggled, this, [this, id](bool on) {
            editLayout([&](QStringList&, QStringList& hidden, qint64&) {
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
        connect(up, &QPushButton::clicked, this, [this, index] {
            editLayout([index](QStringList& order, QStringList&, qint64&) {
                if (index > 0 && index < order.size())
                    order.swapItemsAt(index, index - 1);
            });
        });
        line->addWidget(up);
        auto* down = new QPushButton(QStringLiteral("↓"), row);
        down->setObjectName(QStringLiteral("dashboardMoveDown"));
        down->setAccessibleName(id + QStringLiteral(" nach unten verschieben"));
        down->setEnabled(index < count - 1);
        connect(down, &QPushButton::clicked, this, [this, index] {
            editLayout([index](QStringList& order, QStringList&, qint64&) {
                if (index + 1 < order.size())
                    order.swapItemsAt(index, index + 1);
            });
        });
        line->addWidget(down);
        column->addWidget(row);
    }

    QPushButton* save =
        Style::button(QStringLiteral("Layout speichern"), QStringLiteral("dashboardSaveLayout"), content);
    save->setEnabled(m_stores.insights.writable());
    connect(save, &QPushButton::clicked, this, [this] {
        QCoro::connect(saving(&m_stores.insights), &m_stores.insights, [] {});
        // The panel closes at once; the save runs on.
        setConfigure(false);
    });
    column->addWidget(save, 0, Qt::AlignLeft);
    return content;
}
