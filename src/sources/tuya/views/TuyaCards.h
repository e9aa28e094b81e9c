#pragma once

#include "ui/views/LiveCardGrid.h"

#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <optional>

class QFrame;
class TuyaStore;
struct TuyaMeter;

// One card per known Tuya socket, in the store's order: name, power,
// voltage and current as the cloud reported them, when the cloud was read,
// and whether the reading still counts as current. Shown on the Tuya page
// and on the live page; it only reads. It redraws every 30 s and on every
// change of the sockets, so a reading that ages turns stale.
class TuyaCards : public LiveCardGrid
{
    Q_OBJECT

public:
    explicit TuyaCards(TuyaStore& store, QWidget* parent = nullptr, Clock clock = {});

    static constexpr std::chrono::seconds redrawInterval{30};

    // Two fraction digits in German with grouping, a blank and the unit;
    // "— unit" without a value.
    static QString number(const std::optional<double>& value, const QString& unit);
    // A card's five lines at a moment.
    static QStringList lines(const TuyaMeter& meter, const QDateTime& now);

private:
    void addCards(const QDateTime& now) override;
    QFrame* card(const TuyaMeter& meter, const QDateTime& now);

    TuyaStore& m_store;
};
