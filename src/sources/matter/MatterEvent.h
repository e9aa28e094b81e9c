#pragma once

#include "MatterEndpoint.h"
#include "MatterNode.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <variant>

// What the Matter engine tells its owner, one event at a time, in order.
namespace MatterEvent {

struct State
{
    QString text;
    bool running = false;
    bool pairing = false;
    bool operator==(const State&) const = default;
};
// Every list event carries the whole list.
struct Nodes
{
    QList<MatterNode> nodes;
    bool operator==(const Nodes&) const = default;
};
struct Endpoints
{
    QList<MatterEndpoint> endpoints; // sorted by id as text
    bool operator==(const Endpoints&) const = default;
};
struct Trust
{
    QDateTime fetched;
    int count = 0;
    bool operator==(const Trust&) const = default;
};
struct Error
{
    QString text;
    bool operator==(const Error&) const = default;
};

using Any = std::variant<State, Nodes, Endpoints, Trust, Error>;

} // namespace MatterEvent
