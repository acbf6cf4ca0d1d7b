#pragma once

#include <Poco/Channel.h>
#include <Poco/Mutex.h>

namespace arvolt {

class IStream;

namespace core {

// The log channel that turns every log line into a sample of the "RemoteLogger" stream. The
// subscribers of that stream run on the logging thread; a line they log themselves on that thread
// is dropped, so a logging subscriber neither deadlocks nor recurses.
class RemoteChannel : public Poco::Channel
{
public:
    using Ptr = Poco::AutoPtr<RemoteChannel>;

    RemoteChannel();

    // The stream is not owned; nullptr detaches the channel, after which lines go nowhere.
    void setStream(IStream* stream);

    void log(Poco::Message const& message) override;

protected:
    ~RemoteChannel() override;

private:
    IStream* stream_;
    Poco::FastMutex mutex_;
};

} // namespace core
} // namespace arvolt
