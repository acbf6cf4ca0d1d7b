#pragma once

#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

class BundleRepository;
class ServiceRepository;

// Builds the global configuration document from the agent's live repositories. None of them is
// owned.
class Reflect
{
public:
    Reflect(core::streamcore::StreamTypeRepository* types, core::streamcore::StreamRepository* streams,
            BundleRepository* bundles, ServiceRepository* services, Poco::Logger* logger);

    // Builds the document and pushes it, secrets masked, into the built-in "GlobalConfig" stream.
    // Returns the document with its real values. A failure is logged at error and rethrown.
    std::string fillGlobalConfigBuiltInStream() const;

    // The built-in "GlobalConfig" stream of the agent.
    HistoryStream& builtInStream() const;

private:
    std::string build(std::string& masked) const;

    core::streamcore::StreamTypeRepository* types_;
    core::streamcore::StreamRepository* streams_;
    BundleRepository* bundles_;
    ServiceRepository* services_;
    Poco::Logger* logger_;
};

} // namespace arvolt
