#pragma once

#include "ExecutionTriggeredEventArgs.h"

#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/AbstractDelegate.h>
#include <Poco/Mutex.h>

#include <memory>
#include <string>

namespace arvolt {

// The subscriber of one workflow subscription: forwards each accepted push to its engine link.
class Callback
{
public:
    using EngineLink = Poco::AbstractDelegate<ExecutionTriggeredEventArgs>;

    Callback(Workflow* workflow, std::string const* streamName);

    // Replaces the link by a clone of the delegate.
    void link(EngineLink const& delegate);
    // Afterwards pushes reach nothing.
    void unlink();
    void onSample(void const* sender, core::streamcore::SubscriptionArgs& args);

private:
    // Guards the link against a push on another thread while it changes.
    Poco::FastMutex mutex;
    std::unique_ptr<EngineLink> engineLink;
    Workflow* workflow;
    std::string const* streamName;
};

} // namespace arvolt
