/*
 * Holds a workflow's parsed data and runs its script on an engine supplied by the caller,
 * reporting failure as a result value.
 */
#include "Workflow.h"

#include "IScriptEngine.h"

#include <exception>

namespace arvolt {

Workflow::Workflow() = default;

void Workflow::setId(std::string const& value)
{
    id = value;
}

std::string const& Workflow::getId() const
{
    return id;
}

void Workflow::setName(std::string const& value)
{
    name = value;
}

std::string const& Workflow::getName() const
{
    return name;
}

void Workflow::setScript(std::string const& value)
{
    script = value;
}

std::string const& Workflow::getScript() const
{
    return script;
}

void Workflow::setExecuteOnLoad(bool value)
{
    executeOnLoad = value;
}

bool Workflow::getExecuteOnLoad() const
{
    return executeOnLoad;
}

Subscriptions const& Workflow::getSubscriptions() const
{
    return subscriptions;
}

void Workflow::setSubscriptions(Subscriptions const& value)
{
    subscriptions = value;
}

ExecutionResult Workflow::executeWorkflow(IScriptEngine& engine) const
{
    // An empty script counts as a failure, and the engine is not called.
    if (script.empty()) {
        return {true, name, "Script string is empty"};
    }
    try {
        engine.executeScript(script);
    } catch (std::exception const& e) {
        // The workflow's name goes into the result so that the message can be attributed.
        // Exceptions not derived from std::exception pass through to the caller.
        return {true, name, e.what()};
    }
    return {};
}

} // namespace arvolt
