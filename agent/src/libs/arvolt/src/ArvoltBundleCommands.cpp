/*
 * Runs the agent's bundle and workflow commands by passing the repositories of the running agent
 * to free functions. Installing and uninstalling need the stream repository, validation needs the
 * services as well, and creating a bundle needs neither. The remote commands report a stopped
 * agent by exception, validation by a logged error and false.
 */
#include "ArvoltPrivate.h"
#include "RemoteBundleCommands.h"
#include "WorkflowValidation.h"

#include <arvolt/core/Arvolt.h>
#include <arvolt/core/BundleCommandExceptions.h>
#include <arvolt/core/WorkflowBundleApi.h>

namespace arvolt {
namespace core {

// These run on a started agent, without the agent mutex. A stopped agent has no stream groups, so
// every target is unknown to it.
std::string Arvolt::InstallRemoteBundle(std::string const& bundleFile, std::string const& targetUuid)
{
    // Parsed first because the exception below reports the UUID in its parsed form, not the
    // caller's text.
    Poco::UUID const target = parseTargetUuid(targetUuid);
    streamcore::StreamRepository* streams = d->streamRepository();
    if (streams == nullptr) {
        throw UuidNotFoundException(target.toString());
    }
    return installRemoteBundle(*streams, bundleFile, target).toString();
}

std::string Arvolt::UninstallRemoteBundle(std::string const& name, std::string const& version,
                                          std::string const& targetUuid)
{
    Poco::UUID const target = parseTargetUuid(targetUuid);
    streamcore::StreamRepository* streams = d->streamRepository();
    if (streams == nullptr) {
        throw UuidNotFoundException(target.toString());
    }
    return uninstallRemoteBundle(*streams, name, version, target).toString();
}

bool Arvolt::validateWorkflow(std::string const& workflowFile)
{
    ServiceRepository* services = d->serviceRepository();
    streamcore::StreamRepository* streams = d->streamRepository();
    if (services == nullptr || streams == nullptr) {
        GetLogger()->error("Could not validate workflow '" + workflowFile +
                           "'. Reason: Workflow Service not found.");
        return false;
    }
    // The qualifier picks the free function; unqualified, the name would find this member.
    return core::validateWorkflow(*services, *streams, *GetLogger(), workflowFile);
}

std::string Arvolt::CreateBundle(std::string const& outputDir, std::string const& workflowFile,
                                 std::string const& name, std::string const& version)
{
    // Uses nothing of this object, so it does not depend on Init having run.
    return WorkflowBundleApi().create(outputDir, workflowFile, name, version);
}

} // namespace core
} // namespace arvolt
