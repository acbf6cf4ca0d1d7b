/*
 * Implements the ownership of samples in stored records and the defaults for a storage without
 * periodic flushes, flush thread or stats.
 */
#include "StreamStorage.h"

#include <arvolt/streamcore/Sample.h>

#include <stdexcept>

namespace arvolt {

// The cast is needed because the sample is held as non-const. Ownership starts off and passes to
// the record only when dispose is set afterwards.
StreamStorage::Record::Record(Sample const* sample, StreamChangeType changeType, CallerId const& callerId)
    : sample(const_cast<Sample*>(sample)), changeType(changeType), callerId(callerId)
{
}

StreamStorage::Record::Record(Record const& other)
    : sample(other.sample), changeType(other.changeType), callerId(other.callerId)
{
    if (other.dispose)
        throw std::logic_error("Copying disposed records not supported");
}

StreamStorage::Record::~Record()
{
    if (dispose)
        delete sample;
}

StreamStorage::~StreamStorage() = default;

std::uint32_t StreamStorage::flushFrequency() const
{
    return 0;
}

bool StreamStorage::needsBackgroundThread() const
{
    return false;
}

BufferedStreamStats* StreamStorage::stats() const
{
    return nullptr;
}

} // namespace arvolt
