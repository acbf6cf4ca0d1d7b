#pragma once

#include <arvolt/streamcore/IStream.h>

#include <memory>
#include <vector>

namespace arvolt {

namespace core {
namespace streamcore {
class StreamTypeRepository;
}
} // namespace core

class HistoryStreamPrivate;

// The stream every service uses: it keeps copies of the last maxSize samples in a ring.
class HistoryStream : public IStream
{
public:
    // Throws std::invalid_argument for a capacity of 0.
    HistoryStream(StreamType* type, unsigned int maxSize);
    // From the node form: "Type" (mandatory), "TypeVersion" (latest when absent), "MaxSize" (1 when
    // absent, zero or unreadable) and the configured "Samples". An unknown type or version throws the
    // repository's exception; a failure while filling throws StreamCreateException.
    HistoryStream(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                  core::serialization::INode const& node,
                  core::streamcore::StreamTypeRepository const& types);
    ~HistoryStream() override;

    // The node form: the header, "MaxSize", and "Samples" oldest first when there are any.
    void Serialize(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                   core::serialization::INode& node) const override;

    // Stores a copy (overwriting the oldest when full), then notifies outside the history's mutex.
    void pushNew(Sample const& sample, CallerId const& callerId) override;
    // The most recent sample; SampleNotFoundException when empty.
    virtual Sample getLatest() const;
    // The min(n, size) most recent samples, oldest first.
    virtual std::vector<Sample> getLatest(unsigned int n) const;
    // All stored samples, oldest first.
    virtual std::vector<Sample> getAll() const;

    bool empty() const;
    unsigned int size() const;
    unsigned int maxSize() const;
    // Drops the samples; subscriptions stay and nobody is notified.
    void clear();
    // Builds a sample of the stream's type from a sample node and pushes it.
    void pushNew(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                 core::serialization::INode const& node, CallerId const& callerId);
    // Pushes every child of the node's "Samples" child in document order, with a nil caller.
    void fill(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
              core::serialization::INode const& node);
    using IStream::pushNew;

private:
    std::unique_ptr<HistoryStreamPrivate> h;
};

} // namespace arvolt
