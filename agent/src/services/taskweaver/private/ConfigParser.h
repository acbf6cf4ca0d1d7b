#pragma once

#include "Workflow.h"

#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>

namespace arvolt {

// Turns workflow XML into a Workflow. Every failure is logged at Error before it leaves.
class ConfigParser
{
public:
    std::unique_ptr<Workflow> parseWorkflow(Poco::Logger& logger, std::string const& xml) const;
    // A file that cannot be opened reads as empty text.
    std::unique_ptr<Workflow> parseWorkflowFile(Poco::Logger& logger, std::string const& path) const;
};

} // namespace arvolt
