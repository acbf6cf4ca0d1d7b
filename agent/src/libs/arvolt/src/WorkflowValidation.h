#pragma once

#include <Poco/Logger.h>

#include <string>

namespace arvolt {

class ServiceRepository;
namespace core {
namespace streamcore {
class StreamRepository;
}

// Has the first running workflow engine check the file through its method "ValidateWorkflow".
// True when the method returned; false, with an error line, when there is no engine or anything
// failed.
bool validateWorkflow(ServiceRepository const& services, streamcore::StreamRepository const& streams,
                      Poco::Logger& logger, std::string const& workflowFile);

} // namespace core
} // namespace arvolt
