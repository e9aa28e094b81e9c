#pragma once

#include <QDateTime>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class CardGrid;
class QFrame;
class TuyaStore;
struct TuyaMeter;

// One card per known Tuya socket, in the store's order: name, power,
// voltage and current as the cloud reported them, when the cloud was read,
// and whether the reading still counts as current. Shown on the Tuya page
// and on the live page; it only reads. It redraws every 30 s and on every
// change of the sockets, so a reading that ages turns stale.
class TuyaCards : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds redrawInterval{30};
    using Clock = std::function<QDateTime()>;

    explicit TuyaCards(TuyaStore& store, QWidget* parent = nullptr, Clock clock = {});

    // The moment freshness is judged at; the system clock unless set (tests).
    void setClock(Clock clock);
    void redraw();

    // A card's five lines at a moment.
    static QStringList lines(const TuyaMeter& meter, const QDateTime& now);
    // Two fraction digits in German with grouping, a blank and the unit;
    // "— unit" without a value.
    static QString number(const std::optional<double>& value, const QString& unit);

private:
    QFrame* card(const TuyaMeter& meter, const QDateTime& now);

    TuyaStore& m_store;
    Clock m_clock;
    CardGrid* m_grid;
    QTimer m_timer;
};
