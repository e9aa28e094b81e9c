#include "DeferredParts.h"

namespace {

// Show, layout and paint of the first screen.
constexpr int turns = 3;

} // namespace

DeferredParts::DeferredParts(std::function<void()> build, QObject* parent)
    : QObject(parent), m_build(std::move(build))
{
    m_timer.setSingleShot(true);
    // A zero timer rather than a posted call: timers wait for the posted
    // events before them, a posted call would run in their turn.
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &DeferredParts::turn);
}

void DeferredParts::request()
{
    if (m_turnsLeft > 0)
        return;
    m_turnsLeft = turns;
    m_timer.start();
}

void DeferredParts::turn()
{
    if (--m_turnsLeft > 0) {
        m_timer.start();
        return;
    }
    m_build();
}
