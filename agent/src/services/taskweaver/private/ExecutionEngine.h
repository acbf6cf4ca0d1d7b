#pragma once

#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>

namespace Poco {
class UUID;
} // namespace Poco

namespace arvolt {

// Keeps the added workflows, subscribes them to their streams and runs a workflow's script on a
// bounded pool whenever a pushed sample passes one of its rules.
class ExecutionEngine
{
public:
    // Below 1 thread means one per processor.
    ExecutionEngine(Poco::Logger& logger, Poco::UUID const& clientId,
                    core::streamcore::StreamRepository* streams,
                    core::streamcore::StreamTypeRepository* types, int threadCount);
    // Ends every run: waiting ones are released unrun, running ones are cancelled and awaited.
    ~ExecutionEngine();

    ExecutionEngine(ExecutionEngine const&) = delete;
    ExecutionEngine& operator=(ExecutionEngine const&) = delete;

    // A known id keeps its stored definition; a workflow without subscriptions, or with the
    // "Load" mode, runs once now.
    void addWorkflow(std::string const& xml);
    // Only the id of the XML counts.
    void removeWorkflow(std::string const& xml);
    void addThreadPoolSize(int n);

    // The pool's running and waiting runs.
    std::size_t runningCount() const;
    std::size_t waitingCount() const;

private:
    class ExecutionEnginePrivate;
    std::unique_ptr<ExecutionEnginePrivate> d;
};

} // namespace arvolt
