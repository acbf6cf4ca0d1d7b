#pragma once

#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

// One run's script interpreter: set up once, fed the triggering sample, run once.
class IScriptEngine
{
public:
    virtual ~IScriptEngine();

    virtual void initializeJSContext(std::string const& clientId, core::streamcore::StreamRepository* streams,
                                     core::streamcore::StreamTypeRepository const* types) = 0;
    // Never throws: a failing script is reported by the engine's log.
    virtual void executeScript(std::string const& script) = 0;
    // May be called from any thread while the script runs.
    virtual void cancelExecution() = 0;
    virtual void addSample(core::streamcore::Sample const* sample, std::string const& streamName) = 0;
};

} // namespace arvolt
