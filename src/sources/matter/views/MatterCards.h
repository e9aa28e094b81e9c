#pragma once

#include "ui/views/LiveCardGrid.h"

#include <QDateTime>
#include <chrono>
#include <optional>

class MatterStore;
struct MatterEndpoint;
struct MatterValue;

// One card per Matter energy endpoint, in the store's order: device and
// measuring point, power, imported and exported energy with when each came,
// and the endpoint's status. A value is fresh only while the controller runs;
// the grid redraws every 15 s and when the endpoints, nodes or the running
// state change, so an ageing value greys out.
class MatterCards : public LiveCardGrid
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds redrawInterval{15};

    explicit MatterCards(MatterStore& store, QWidget* parent = nullptr, Clock clock = {});

    // The value text ("—" without one) and the line below it.
    static QString valueText(const std::optional<MatterValue>& value, const QString& unit);
    static QString receivedText(const std::optional<MatterValue>& value, bool fresh);

private:
    void addCards(const QDateTime& now) override;
    QWidget* card(const MatterEndpoint& endpoint, const QDateTime& now);

    MatterStore& m_store;
};
