#pragma once

#include "BufferedStreamStats.h"

#include <arvolt/service/ServiceForward.h>

#include <cstdint>
#include <string>

namespace arvolt {

// Counts delivered changes down from its initial value and publishes one event, in a stream of
// its own name, when the count goes from 1 to 0.
class NotifiedDowncounter : public BufferedStreamStats
{
public:
    // streamClass "HistoryStream" keeps the event for late readers; anything else is a plain stream.
    NotifiedDowncounter(std::string const& name, unsigned long long initial, std::string const& streamClass);

    void signalNotified() override;
    // Makes the event stream and adds it to the group under the downcounter's name.
    void setupStream(core::streamcore::StreamGroup& group,
                     core::streamcore::StreamTypeRepository const& types) override;

    std::uint64_t originalValue() const;
    std::uint64_t currentValue() const;

private:
    std::uint64_t originalValue_;
    std::uint64_t currentValue_;
    std::string streamClass_;
    IStream* eventStream_ = nullptr;
};

} // namespace arvolt
