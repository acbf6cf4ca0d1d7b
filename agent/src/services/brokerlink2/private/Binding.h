#pragma once

#include <string>

namespace arvolt {
namespace mqtt2 {

// In: messages of the topic are pushed into the stream; Out: changes of the stream are published.
enum DIRECTION : int { In = 0, Out = 1 };

// One stream bound to one topic in one direction.
struct Binding
{
    std::string Stream;
    std::string Topic;
    int QoS = 0;
    bool Retained = false;
    DIRECTION Direction = Out;

    bool operator==(Binding const& other) const
    {
        return Stream == other.Stream && Topic == other.Topic && QoS == other.QoS &&
               Retained == other.Retained && Direction == other.Direction;
    }
    bool operator!=(Binding const& other) const { return !(*this == other); }
};

// "in" or "out" in any letter case; std::invalid_argument otherwise.
DIRECTION stringToDirection(std::string const& text);
std::string directionToString(DIRECTION direction);

} // namespace mqtt2
} // namespace arvolt
