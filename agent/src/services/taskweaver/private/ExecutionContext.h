#pragma once

#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>

namespace arvolt {

class Workflow;

// A workflow with the script engine that runs it. The engine keeps one per added workflow (the
// definition); each run is a copy, which gets a fresh, initialised script heap of its own.
class ExecutionContext
{
public:
    using StreamRepository = core::streamcore::StreamRepository;
    using StreamTypeRepository = core::streamcore::StreamTypeRepository;

    // Takes the workflow over.
    ExecutionContext(Poco::Logger& logger, std::string const& clientId, Workflow* workflow,
                     StreamRepository* streams, StreamTypeRepository* types);
    ExecutionContext(ExecutionContext const& other);
    ExecutionContext& operator=(ExecutionContext const& other);
    // Asks the script engine to cancel before it goes.
    ~ExecutionContext();

    // Runs the script; a failure is logged with the workflow's id.
    void run();
    void addSample(core::streamcore::Sample const* sample, std::string const& streamName);
    std::string getWorkflowId() const;
    void requestCancellation();
    Workflow const* workflow() const;

private:
    class ExecutionContextPrivate;
    std::unique_ptr<ExecutionContextPrivate> d;
};

} // namespace arvolt
