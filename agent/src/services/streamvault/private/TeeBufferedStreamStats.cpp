/*
 * Makes a list of stats objects look like one by repeating each signal to every member. Each call
 * copies the member pointers under the lock and then works without it, so a member added meanwhile
 * first hears the next signal. The copied pointers stay valid because members go only in the
 * destructor, which must not overlap a signal.
 */
#include "TeeBufferedStreamStats.h"

namespace arvolt {

TeeBufferedStreamStats::TeeBufferedStreamStats(std::string const& name) : BufferedStreamStats(name) {}

TeeBufferedStreamStats::~TeeBufferedStreamStats()
{
    for (auto& member : members_)
        member.reset();
}

// The pointer must not be null, as the fan-out dereferences it unchecked. A setupStream() that
// already ran is not repeated for a late member.
void TeeBufferedStreamStats::add(std::unique_ptr<BufferedStreamStats> stats)
{
    std::lock_guard<std::mutex> lock(mutex_);
    members_.push_back(std::move(stats));
}

// The calls run outside the lock: an event subscriber may well add the next member.
std::vector<BufferedStreamStats*> TeeBufferedStreamStats::members() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<BufferedStreamStats*> list;
    list.reserve(members_.size());
    for (auto const& member : members_)
        list.push_back(member.get());
    return list;
}

void TeeBufferedStreamStats::signalNotified()
{
    for (BufferedStreamStats* member : members())
        member->signalNotified();
}

void TeeBufferedStreamStats::signalPushed()
{
    for (BufferedStreamStats* member : members())
        member->signalPushed();
}

void TeeBufferedStreamStats::setupStream(core::streamcore::StreamGroup& group,
                                         core::streamcore::StreamTypeRepository const& types)
{
    for (BufferedStreamStats* member : members())
        member->setupStream(group, types);
}

} // namespace arvolt
