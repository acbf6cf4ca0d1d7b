#pragma once

#include <string>

namespace arvolt {

class Workflow;

namespace core {
namespace streamcore {
class Sample;
}
} // namespace core

// What a matching push hands to the engine: the workflow, the sample and the stream's name.
struct ExecutionTriggeredEventArgs
{
    Workflow* workflow;
    core::streamcore::Sample const* sample;
    std::string const* streamName;
};

} // namespace arvolt
