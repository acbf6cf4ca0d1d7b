/*
 * Wires up the helpers that pack a workflow file into a bundle, runs them once and returns the
 * bundle's file name. The helpers are local to the call, so no state passes from one bundle to the
 * next.
 */
#include <arvolt/core/WorkflowBundleApi.h>
#include <arvolt/utils/RelativeToExe.h>
#include <arvolt/workflowbundle/WorkflowBndlspecCreator.h>
#include <arvolt/workflowbundle/WorkflowBundleCreator.h>
#include <arvolt/workflowbundle/WorkflowBundleCreatorInvoker.h>
#include <arvolt/workflowbundle/WorkflowBundleFileManager.h>
#include <arvolt/workflowbundle/WorkflowBundleNames.h>

namespace arvolt {
namespace core {

WorkflowBundleApi::WorkflowBundleApi() : _logger(Poco::Logger::root()) {}

std::string WorkflowBundleApi::create(std::string const& outputDir, std::string const& workflowFile,
                                      std::string const& name, std::string const& version)
{
    // The manager's destructor removes the working directory however this call ends.
    WorkflowBundleFileManager fileManager(_logger);
    WorkflowBndlspecCreator specCreator;
    WorkflowBundleCreatorInvoker invoker(relativeToExe(BUNDLE_CREATOR_PROGRAM));
    // The creator keeps plain pointers to the three objects above. Being declared last, it is
    // destroyed first and never outlives them.
    WorkflowBundleCreator creator(outputDir, &specCreator, &fileManager, &invoker);
    return creator.create(workflowFile, name, version);
}

} // namespace core
} // namespace arvolt
