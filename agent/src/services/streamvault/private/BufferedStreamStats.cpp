/*
 * Supplies the default behaviour of the statistics hook: it keeps a name and ignores both signals
 * and the stream setup, so a subclass overrides just what it counts.
 */
#include "BufferedStreamStats.h"

namespace arvolt {

BufferedStreamStats::BufferedStreamStats(std::string const& name) : name_(name) {}

BufferedStreamStats::~BufferedStreamStats() = default;

void BufferedStreamStats::signalNotified() {}

void BufferedStreamStats::signalPushed() {}

void BufferedStreamStats::setupStream(core::streamcore::StreamGroup&,
                                      core::streamcore::StreamTypeRepository const&)
{
}

std::string BufferedStreamStats::name() const
{
    return name_;
}

} // namespace arvolt
