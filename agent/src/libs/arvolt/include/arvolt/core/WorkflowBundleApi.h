#pragma once

#include <Poco/Logger.h>

#include <string>

namespace arvolt {
namespace core {

// Turns one workflow file into an installable bundle archive with the packing program
// "BundleCreator" that lies beside the running executable.
class WorkflowBundleApi
{
public:
    WorkflowBundleApi();

    // Returns the archive's file name "<prefix><name>_<version>.bndl" (no directory). Every
    // failure is an exception; the private working directory is removed on every way out.
    std::string create(std::string const& outputDir, std::string const& workflowFile, std::string const& name,
                       std::string const& version);

private:
    Poco::Logger& _logger;
};

} // namespace core
} // namespace arvolt
