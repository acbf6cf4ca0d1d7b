#pragma once

#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

// Statistics hook of a storage, signalled by the buffered stream's worker after each delivery
// (signalNotified) and after each push back into the source stream (signalPushed).
class BufferedStreamStats
{
public:
    explicit BufferedStreamStats(std::string const& name);
    virtual ~BufferedStreamStats();

    BufferedStreamStats(BufferedStreamStats const&) = delete;
    BufferedStreamStats& operator=(BufferedStreamStats const&) = delete;

    virtual void signalNotified();
    virtual void signalPushed();
    virtual void setupStream(core::streamcore::StreamGroup& group,
                             core::streamcore::StreamTypeRepository const& types);
    virtual std::string name() const;

private:
    std::string name_;
};

} // namespace arvolt
