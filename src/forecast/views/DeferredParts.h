#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Builds the parts of a page below its first screen a few turns of the
// event loop after the rest: the first screen's show, layout and paint,
// which Qt posts one after another, each take a turn of their own first, so
// no single turn makes the whole page.
class DeferredParts : public QObject
{
public:
    DeferredParts(std::function<void()> build, QObject* parent);

    // Asks for the build; asking again while it waits changes nothing.
    void request();
    bool pending() const { return m_turnsLeft > 0; }

private:
    void turn();

    std::function<void()> m_build;
    QTimer m_timer;
    int m_turnsLeft = 0;
};
