/*
 * Wraps each pushed sample in a trigger event and passes it to the current engine link, if there
 * is one.
 */
#include "Callback.h"

namespace arvolt {

Callback::Callback(Workflow* workflow, std::string const* streamName)
    : workflow(workflow), streamName(streamName)
{
}

void Callback::link(EngineLink const& delegate)
{
    // Cloned before locking, so pushes are not held up by the copy.
    std::unique_ptr<EngineLink> clone(delegate.clone());
    Poco::FastMutex::ScopedLock lock(mutex);
    engineLink = std::move(clone);
}

void Callback::unlink()
{
    Poco::FastMutex::ScopedLock lock(mutex);
    engineLink.reset();
}

void Callback::onSample(void const*, core::streamcore::SubscriptionArgs& args)
{
    // Held during notify, so unlink() returns only after a running notification; the handler must
    // not call link() or unlink().
    Poco::FastMutex::ScopedLock lock(mutex);
    if (engineLink) {
        ExecutionTriggeredEventArgs triggered{workflow, &args.sample, streamName};
        engineLink->notify(this, triggered);
    }
}

} // namespace arvolt
