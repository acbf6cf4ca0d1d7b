/*
 * Finds a running workflow engine among the registered services and lets it check a workflow file.
 * The file name reaches the engine through a stream in the engine's own member group, and the call
 * then runs synchronously. Standard exceptions on the way end as an error line and the result
 * false.
 */
#include "WorkflowValidation.h"

#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <utilh/getWhat.h>

namespace arvolt {
namespace core {

namespace {

std::string const WORKFLOW_ENGINE_TYPE = "TaskWeaver";

void runValidation(ServiceDescriptor const& engine, streamcore::StreamRepository const& streams,
                   std::string const& workflowFile)
{
    streamcore::StreamGroup& members = streams.GetGroup(engine.memberGroupPath());
    HistoryStream& params = members.get<HistoryStream>("ValidateWorkflowParams");
    streamcore::Sample sample(params.streamType());
    sample.Set(sample.EntryId("workflowFilename"), workflowFile);
    // The push comes before the call, because the stream is the method's input and has to hold
    // this file name by then.
    params.pushNew(sample, CallerId());
    engine.method("ValidateWorkflow").execute().withInputParam(params).synchronously();
}

} // namespace

bool validateWorkflow(ServiceRepository const& services, streamcore::StreamRepository const& streams,
                      Poco::Logger& logger, std::string const& workflowFile)
{
    std::string const failure = "Could not validate workflow '" + workflowFile + "'. Reason: ";
    try {
        for (auto const& handle : services.services()) {
            // The repository gives out weak handles. A service that is gone locks to null and is
            // skipped; the shared pointer keeps a found one alive during the validation.
            std::shared_ptr<ServiceDescriptor> const service = handle.lock();
            if (service && service->typeName() == WORKFLOW_ENGINE_TYPE) {
                runValidation(*service, streams, workflowFile);
                // The search ends with the first engine. If its validation throws, the handler
                // below ends the loop as well, and no second engine is tried.
                return true;
            }
        }
        logger.error(failure + "Workflow Service not found.");
    } catch (std::exception const& e) {
        logger.error(failure + utilh::getWhat(e) + ".");
    }
    return false;
}

} // namespace core
} // namespace arvolt
