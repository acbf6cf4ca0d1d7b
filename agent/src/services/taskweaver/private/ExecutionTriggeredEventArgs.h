#pragma once

#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

class Workflow;

// What a matching push hands to the engine: the workflow, the sample and the stream's name.
struct ExecutionTriggeredEventArgs
{
    Workflow* workflow;
    core::streamcore::Sample const* sample;
    std::string const* streamName;
};

} // namespace arvolt
