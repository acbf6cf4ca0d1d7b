#pragma once

#include <arvolt/streamcore/IStream.h>

#include <memory>
#include <vector>

namespace arvolt {

class HistoryStreamPrivate;

// The stream every service uses: it keeps copies of the last maxSize samples in a ring.
class HistoryStream : public IStream
{
public:
    // Throws std::invalid_argument for a capacity of 0.
    HistoryStream(StreamType* type, unsigned int maxSize);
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

private:
    std::unique_ptr<HistoryStreamPrivate> h;
};

} // namespace arvolt
