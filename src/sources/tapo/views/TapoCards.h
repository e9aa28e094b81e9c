#pragma once

#include <QDateTime>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class CardGrid;
class QFrame;
class TapoStore;
struct TapoMeter;

// One card per known Tapo meter, in the store's order: name, model and
// address, power, today's and this month's counters, when it was received,
// the device's own time, whether it is current, and the relay. Shown on the
// Tapo page and on the live page; it only reads. It redraws every 15 s and on
// every change of the meters, so a value that ages loses its "AKTUELL".
class TapoCards : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds redrawInterval{15};
    using Clock = std::function<QDateTime()>;

    explicit TapoCards(TapoStore& store, QWidget* parent = nullptr, Clock clock = {});

    // The moment freshness is judged at; the system clock unless set (tests).
    void setClock(Clock clock);
    void redraw();

    // A card's lines at a moment: six, seven or eight.
    static QStringList lines(const TapoMeter& meter, const QDateTime& now);

private:
    QFrame* card(const TapoMeter& meter, const QDateTime& now);

    TapoStore& m_store;
    Clock m_clock;
    CardGrid* m_grid;
    QTimer m_timer;
};
