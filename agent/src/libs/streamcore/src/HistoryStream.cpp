/*
 * Keeps the most recent samples of a stream in a ring of fixed capacity and tells subscribers
 * about each push. A push stores under the mutex and notifies after releasing it, while readers
 * get copies made under the same mutex. Serialization writes the capacity and the samples oldest
 * first, so that rebuilding can simply push them again in that order.
 */
#include <arvolt/streamcore/HistoryStream.h>

#include "StreamNodeType.h"

#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/getWhat.h>

#include <Poco/Logger.h>
#include <Poco/Mutex.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

using core::serialization::INode;
using core::serialization::NodeRef;
using core::serialization::Serializer;
using core::streamcore::Sample;

class HistoryStreamPrivate
{
public:
    HistoryStreamPrivate(core::streamcore::StreamType* type, unsigned int maxSize)
        : maxSize(maxSize), currentSampleIdx(maxSize), streamType(type)
    {
    }

    // Slot after the most recent one, wrapping; after construction or clear it is slot 0.
    void increaseCurrentSampleIdx()
    {
        // With maxSize 3 the index runs 3 (nothing stored), 0, 1, 2, 0. maxSize must be at least
        // 1, because 0 - 1 would wrap to the largest unsigned value.
        currentSampleIdx = currentSampleIdx < maxSize - 1 ? currentSampleIdx + 1 : 0;
    }

    // Returns up to n samples, oldest first. The caller must hold the mutex.
    std::vector<Sample> latest(unsigned int n) const
    {
        std::vector<Sample> result;
        auto size = static_cast<unsigned int>(items.size());
        if (size == 0)
            return result;
        unsigned int k = std::min(n, size);
        result.reserve(k);
        // The ring is full whenever it has wrapped, so stepping back k slots from the latest one
        // never reaches past the slots in use.
        unsigned int slot =
            currentSampleIdx + 1 >= k ? currentSampleIdx + 1 - k : currentSampleIdx + 1 + size - k;
        // Five pushes into a ring of 3 leave currentSampleIdx at 1. For k = 3 the start is 1 + 1 +
        // 3 - 3 = 2, so slots 2, 0, 1 give samples 3, 4, 5; for k = 2 it is slot 0, giving samples
        // 4 and 5.
        for (unsigned int i = 0; i < k; ++i) {
            result.push_back(items[slot]);
            slot = slot + 1 == size ? 0 : slot + 1;
        }
        return result;
    }

    // Grows by push_back up to maxSize; after that, slots are overwritten in place.
    std::vector<Sample> items;
    unsigned int const maxSize;
    // Slot of the latest sample, or maxSize while the ring is empty.
    unsigned int currentSampleIdx;
    core::streamcore::StreamType* streamType;
    // Never taken twice by one thread: nothing under it calls back into the history.
    mutable Poco::FastMutex mutex;
};

HistoryStream::HistoryStream(StreamType* type, unsigned int maxSize) : IStream(type)
{
    if (maxSize == 0)
        throw std::invalid_argument("A history stream keeps at least one sample.");
    h.reset(new HistoryStreamPrivate(type, maxSize));
}

HistoryStream::HistoryStream(Serializer<NodeRef> const& serializer, INode const& node,
                             core::streamcore::StreamTypeRepository const& types)
    : IStream(core::streamcore::streamTypeOfNode(serializer, node, types))
{
    using namespace core::serialization;
    // A std::exception from here on reaches the caller as StreamCreateException with the original
    // text. Resolving the stream type happens in the base initializer, outside this try, so its
    // exceptions pass unchanged.
    try {
        auto capacity = serializer.Deserialize<unsigned int>(node["MaxSize"], GreaterThan(0u),
                                                             StandardValueErrorHandler<unsigned int>(1u));
        h.reset(new HistoryStreamPrivate(streamType(), capacity));
        fill(serializer, node);
    } catch (std::exception const& e) {
        dropSubscriptions();
        h.reset();
        throw core::streamcore::StreamCreateException(utilh::getWhat(e));
    }
}

void HistoryStream::pushNew(Serializer<NodeRef> const& serializer, INode const& node,
                            CallerId const& callerId)
{
    pushNew(Sample(streamType(), serializer, node), callerId);
}

// A node without Samples leaves the history empty. Children go through the normal push, so if
// there are more than the capacity, the last ones remain.
void HistoryStream::fill(Serializer<NodeRef> const& serializer, INode const& node)
{
    NodeRef samples = node["Samples"];
    if (!samples.Exists())
        return;
    for (NodeRef const& child : samples.GetNodes())
        pushNew(serializer, child, CallerId());
}

HistoryStream::~HistoryStream()
{
    // No callback may run while the history goes away.
    dropSubscriptions();
}

void HistoryStream::Serialize(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                              core::serialization::INode& node) const
{
    using namespace core::serialization;
    serializeHeader(serializer, node, "HistoryStream");
    serializer.Serialize(node.AddNode("MaxSize", NodeFlag::Attribute), h->maxSize, Optional(),
                         StandardErrorHandler());
    // Works on a copy, so the mutex is not held while the nodes are written.
    std::vector<Sample> samples = getAll();
    if (samples.empty())
        return;
    NodeRef list = node.AddNode("Samples", NodeFlag::Element | NodeFlag::ListHint);
    for (Sample const& sample : samples) {
        NodeRef child = list.AddNode("Sample", NodeFlag::Element);
        sample.Serialize(serializer, child);
    }
}

void HistoryStream::pushNew(Sample const& sample, CallerId const& callerId)
{
    {
        Poco::FastMutex::ScopedLock lock(h->mutex);
        // While the ring is still growing, the advanced index equals items.size(), so push_back
        // fills exactly that slot.
        h->increaseCurrentSampleIdx();
        if (h->items.size() >= h->maxSize)
            h->items[h->currentSampleIdx] = sample;
        else
            h->items.push_back(sample);
    }
    // Runs outside the lock so that a callback can read this history without taking the mutex
    // twice. With several pushing threads, callbacks may therefore run in another order than the
    // samples were stored, and getLatest may already return a newer one.
    notify(core::streamcore::NewSample, sample, callerId);
}

// Throws SampleNotFoundException on an empty history, whereas the overload with a count returns an
// empty vector.
Sample HistoryStream::getLatest() const
{
    Poco::FastMutex::ScopedLock lock(h->mutex);
    if (h->items.empty())
        throw core::streamcore::SampleNotFoundException();
    return h->items[h->currentSampleIdx];
}

std::vector<Sample> HistoryStream::getLatest(unsigned int n) const
{
    Poco::FastMutex::ScopedLock lock(h->mutex);
    return h->latest(n);
}

std::vector<Sample> HistoryStream::getAll() const
{
    // The largest unsigned value asks for everything; latest cuts it down to the number stored.
    return getLatest(0xFFFFFFFFu);
}

bool HistoryStream::empty() const
{
    Poco::FastMutex::ScopedLock lock(h->mutex);
    return h->items.empty();
}

unsigned int HistoryStream::size() const
{
    Poco::FastMutex::ScopedLock lock(h->mutex);
    return static_cast<unsigned int>(h->items.size());
}

unsigned int HistoryStream::maxSize() const
{
    // Needs no lock, as the capacity is const.
    return h->maxSize;
}

void HistoryStream::clear()
{
    Poco::FastMutex::ScopedLock lock(h->mutex);
    h->items.clear();
    // Must be reset together with items: the next push then starts at slot 0, in step with the
    // emptied vector.
    h->currentSampleIdx = h->maxSize;
}

} // namespace arvolt
