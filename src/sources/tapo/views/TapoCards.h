#pragma once

#include "ui/views/LiveCardGrid.h"

#include <QDateTime>
#include <QStringList>
#include <chrono>

class QFrame;
class TapoStore;
struct TapoMeter;

// One card per known Tapo meter, in the store's order: name, model and
// address, power, today's and this month's counters, when it was received,
// the device's own time, whether it is current, and the relay. Shown on the
// Tapo page and on the live page; it only reads. It redraws every 15 s and on
// every change of the meters, so a value that ages loses its "AKTUELL".
class TapoCards : public LiveCardGrid
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds redrawInterval{15};

    explicit TapoCards(TapoStore& store, QWidget* parent = nullptr, Clock clock = {});

    // A card's lines at a moment: six, seven or eight.
    static QStringList lines(const TapoMeter& meter, const QDateTime& now);

private:
    void addCards(const QDateTime& now) override;
    QFrame* card(const TapoMeter& meter, const QDateTime& now);

    TapoStore& m_store;
};
