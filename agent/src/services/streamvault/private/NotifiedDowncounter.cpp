#include "NotifiedDowncounter.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <memory>

namespace arvolt {

NotifiedDowncounter::NotifiedDowncounter(std::string const& name, unsigned long long initial,
                                         std::string const& streamClass)
    : BufferedStreamStats(name), originalValue_(initial), currentValue_(initial), streamClass_(streamClass)
{
}

void NotifiedDowncounter::signalNotified()
{
    if (currentValue_ == 0)
        return;
    if (--currentValue_ != 0 || eventStream_ == nullptr)
        return;
    core::streamcore::Sample event(eventStream_->streamType());
    event.Set(event.EntryId("OriginalValue"), 0, static_cast<unsigned long long>(originalValue_));
    event.Set(event.EntryId("CurrentValue"), 0, static_cast<unsigned long long>(currentValue_));
    eventStream_->pushNew(event, CallerId());
}

void NotifiedDowncounter::setupStream(core::streamcore::StreamGroup& group,
                                      core::streamcore::StreamTypeRepository const& types)
{
    core::streamcore::StreamType* type =
        types.Get("StreamVault.DowncounterEvent").Get(utils::Version::Latest());
    std::unique_ptr<IStream> stream;
    if (streamClass_ == "HistoryStream")
        stream = std::make_unique<HistoryStream>(type, 1);
    else
        stream = std::make_unique<IStream>(type);
    IStream* added = group.add(name(), stream.release());
    eventStream_ = added;
}

std::uint64_t NotifiedDowncounter::originalValue() const
{
    return originalValue_;
}

std::uint64_t NotifiedDowncounter::currentValue() const
{
    return currentValue_;
}

} // namespace arvolt
