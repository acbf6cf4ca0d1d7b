#pragma once

#include "IScriptEngine.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/streamcore/CallerId.h>

#include <memory>
#include <string>

struct duk_hthread;

namespace arvolt {

struct ScriptRunState;

// A script engine over a Duktape heap of its own, created by initializeJSContext.
class DuktapeJSEngine : public IScriptEngine
{
public:
    explicit DuktapeJSEngine(Poco::Logger& logger);
    ~DuktapeJSEngine() override;

    DuktapeJSEngine(DuktapeJSEngine const&) = delete;
    DuktapeJSEngine& operator=(DuktapeJSEngine const&) = delete;

    void initializeJSContext(std::string const& clientId, core::streamcore::StreamRepository* streams,
                             core::streamcore::StreamTypeRepository const* types) override;
    void executeScript(std::string const& script) override;
    void cancelExecution() override;
    void addSample(core::streamcore::Sample const* sample, std::string const& streamName) override;

private:
    duk_hthread* m_ctx = nullptr;
    Poco::Logger& m_logger;
    CallerId m_callerId;
    // Shared with the heap as its user data: the cancellation key and the flag the engine's
    // interrupt check reads.
    std::unique_ptr<ScriptRunState> m_state;
};

} // namespace arvolt
