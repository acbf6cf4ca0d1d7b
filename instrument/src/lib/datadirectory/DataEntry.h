#pragma once

#include <messages/app.pb.h>

#include <cstdint>

namespace tgx {

class DataSequence;

// One data entry (a scan, an image, inertial or position data) over its stored message.
class DataEntry
{
public:
    enum Type {
        INVALID_TYPE = 0,
        SCAN = 1,
        IMAGE = 2,
        INERTIAL = 3,
        POSITION = 4,
    };
    enum Status {
        UNAVAILABLE = 0,
        AVAILABLE = 1,
        WRITE_PROTECTED = 2,
        UNFINISHED = 3,
    };

    DataEntry() = default;
    // Takes the record over: one read from a file is not copied again.
    explicit DataEntry(tavrino::app::DataEntryReply proto);

    Type type() const;
    void setType(Type const& type);
    Status status() const;
    void setStatus(Status const& status);
    std::uint64_t seqNr() const;
    void setSeq(DataSequence const& sequence);
    std::uint64_t timestamp() const;
    void setTimestamp(std::uint64_t timestamp);
    std::uint64_t size() const;
    void setSize(std::uint64_t size);
    tavrino::app::DataEntryReply& getProto() { return m_proto; }
    tavrino::app::DataEntryReply const& getProto() const { return m_proto; }

    bool operator==(DataEntry const& other) const;

private:
    tavrino::app::DataEntryReply m_proto;
};

} // namespace tgx
