#pragma once

#include "Subscription.h"

#include <string>

namespace arvolt {

class IScriptEngine;

// The outcome of one script run; success is failed false with two empty texts.
struct ExecutionResult
{
    bool failed = false;
    std::string name;
    std::string message;
};

// One parsed workflow: its id, step name, script, whether it runs when added, and its triggers.
class Workflow
{
public:
    Workflow();

    void setId(std::string const& id);
    std::string const& getId() const;
    void setName(std::string const& name);
    std::string const& getName() const;
    void setScript(std::string const& script);
    std::string const& getScript() const;
    void setExecuteOnLoad(bool executeOnLoad);
    bool getExecuteOnLoad() const;
    Subscriptions const& getSubscriptions() const;
    void setSubscriptions(Subscriptions const& subscriptions);

    // Runs the script on the engine; an engine's std::exception becomes a failed result.
    ExecutionResult executeWorkflow(IScriptEngine& engine) const;

private:
    std::string id;
    std::string name;
    std::string script;
    bool executeOnLoad = false;
    Subscriptions subscriptions;
};

} // namespace arvolt
