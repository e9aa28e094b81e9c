/*
 * Keeps one window and one schedule per placed widget and carries events between them: a
 * schedule's new entry goes to the window's view, and the window's signals come back as open,
 * save, add or remove. Both restore() and add() go through show(), which corrects the position,
 * connects the pair and reads the first entry. What gets stored is read from the live windows, so
 * saving follows an add, a move or a removal.
 */
#include "WidgetHost.h"

#include "WidgetView.h"
#include "WidgetWindow.h"
#include "platform/Paths.h"
#include "widget/ReloadWatcher.h"
#include "widget/WidgetSchedule.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

// Members are destroyed in reverse order, so the schedule ends before the window whose view it
// feeds.
struct WidgetHost::Placed
{
    std::unique_ptr<WidgetWindow> window;
    std::unique_ptr<WidgetSchedule> schedule;
};

WidgetHost::WidgetHost(WidgetClock& clock, std::function<void()> openApplication, QObject* parent)
    : QObject(parent), m_clock(clock), m_open(std::move(openApplication)),
      m_watcher(std::make_unique<ReloadWatcher>(Paths::groupContainer()))
{
    connect(m_watcher.get(), &ReloadWatcher::reloadRequested, this, [this] {
        for (Placed* placed : m_placed)
            placed->schedule->reread();
    });
}

WidgetHost::~WidgetHost()
{
    qDeleteAll(m_placed);
}

void WidgetHost::restore()
{
    for (const Placement& placement : Placements::load())
        show(placement);
}

WidgetWindow* WidgetHost::add(const QString& kind, WidgetFamily family)
{
    const WidgetKind* known = WidgetCatalogue::find(kind);
    if (!known || !known->supports(family))
        return nullptr;
    WidgetWindow* window = show(Placement{kind, family, nextPosition()});
    // Saved after show(), so the stored position is the one the window really took.
    save();
    return window;
}

void WidgetHost::remove(WidgetWindow* window)
{
    for (qsizetype i = 0; i < m_placed.size(); ++i) {
        if (m_placed[i]->window.get() == window) {
            // Later: the window may be removing itself from its own menu.
            Placed* placed = m_placed.takeAt(i);
            placed->window->hide();
            // The window leaves its unique_ptr first; otherwise deleting placed would destroy it
            // at once, in the middle of its own signal. The schedule does end at once, and its
            // connection to the view with it.
            placed->window.release()->deleteLater();
            delete placed;
            save();
            if (m_placed.isEmpty())
                emit emptied();
            return;
        }
    }
}

QList<WidgetWindow*> WidgetHost::windows() const
{
    QList<WidgetWindow*> result;
    for (const Placed* placed : m_placed)
        result.append(placed->window.get());
    return result;
}

WidgetSchedule* WidgetHost::schedule(const WidgetWindow* window) const
{
    for (const Placed* placed : m_placed) {
        if (placed->window.get() == window)
            return placed->schedule.get();
    }
    return nullptr;
}

QList<Placement> WidgetHost::placements() const
{
    QList<Placement> result;
    for (const Placed* placed : m_placed)
        result.append(placed->window->placement());
    return result;
}

WidgetWindow* WidgetHost::show(const Placement& stored)
{
    // A place on a screen that is gone (another monitor, a smaller one) would
    // leave the widget out of reach.
    Placement placement = stored;
    const QRect frame(placement.position, WidgetCatalogue::size(placement.family));
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool onScreen = std::any_of(screens.begin(), screens.end(), [&frame](const QScreen* screen) {
        // The centre decides: a widget partly beyond an edge stays where the user left it.
        return screen->geometry().contains(frame.center());
    });
    if (!onScreen && QGuiApplication::primaryScreen()) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // std::max keeps the upper bound from falling below the lower one, which std::clamp does
        // not allow. With left 0, right 799 and a widget 900 wide, the bound is max(0, -101) = 0.
        placement.position =
            QPoint(std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() - frame.width())),
                   std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    }
    auto* placed =
        new Placed{std::make_unique<WidgetWindow>(placement), std::make_unique<WidgetSchedule>(m_clock)};
    WidgetWindow* window = placed->window.get();
    WidgetSchedule* schedule = placed->schedule.get();
    m_placed.append(placed);
    if (WidgetView* view = window->view()) {
        connect(schedule, &WidgetSchedule::entryChanged, view,
                [view, schedule] { view->setEntry(schedule->entry()); });
    }
    connect(window, &WidgetWindow::tapped, this, [this] {
        if (m_open)
            m_open();
    });
    connect(window, &WidgetWindow::moved, this, [this] { save(); });
    connect(window, &WidgetWindow::addRequested, this,
            [this](const QString& kind, WidgetFamily family) { add(kind, family); });
    connect(window, &WidgetWindow::removeRequested, this, [this, window] { remove(window); });
    // Comes after the connections, so an entry announced during this call already reaches the
    // view.
    schedule->reread();
    window->show();
    return window;
}

void WidgetHost::save() const
{
    Placements::save(placements());
}

QPoint WidgetHost::nextPosition() const
{
    // Below the previous one, so a new widget never hides another.
    if (m_placed.isEmpty()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        return area.topLeft() + QPoint(40, 40);
    }
    // A last widget at y 40 with height 170 puts the next one at 40 + 170 + 16 = 226.
    const WidgetWindow* last = m_placed.last()->window.get();
    return last->pos() + QPoint(0, last->height() + 16);
}
