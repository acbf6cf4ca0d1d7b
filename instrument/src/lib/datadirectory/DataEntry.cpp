/*
 * Maps the DataEntry accessors onto one protobuf reply, which holds all of an entry's state, so
 * whatever a setter writes is what later gets serialized. Types and statuses outside the known
 * range become INVALID_TYPE and UNAVAILABLE in both directions.
 */
#include "datadirectory/DataEntry.h"

#include "datadirectory/DataSequence.h"

#include <utility>

namespace tgx {

using Reply = tavrino::app::DataEntryReply;

DataEntry::DataEntry(Reply proto) : m_proto(std::move(proto)) {}

DataEntry::Type DataEntry::type() const
{
    const int value = m_proto.type();
    // A stored type of 5 lies outside 1 to 4 and reads as INVALID_TYPE instead of an enum value no
    // caller handles.
    return value >= SCAN && value <= POSITION ? static_cast<Type>(value) : INVALID_TYPE;
}

void DataEntry::setType(Type const& type)
{
    const int value = static_cast<int>(type);
    // The cast relies on both enums using the same numbers for SCAN to POSITION.
    m_proto.set_type(value >= SCAN && value <= POSITION ? static_cast<Reply::DataType>(value)
                                                        : Reply::INVALID_TYPE);
}

DataEntry::Status DataEntry::status() const
{
    switch (m_proto.status()) {
    case Reply::AVAILABLE:
        return AVAILABLE;
    case Reply::WRITE_PROTECTED:
        return WRITE_PROTECTED;
    case Reply::UNFINISHED:
        return UNFINISHED;
    default:
        return UNAVAILABLE;
    }
}

void DataEntry::setStatus(Status const& status)
{
    switch (status) {
    case AVAILABLE:
        m_proto.set_status(Reply::AVAILABLE);
        break;
    case WRITE_PROTECTED:
        m_proto.set_status(Reply::WRITE_PROTECTED);
        break;
    case UNFINISHED:
        m_proto.set_status(Reply::UNFINISHED);
        break;
    default:
        m_proto.set_status(Reply::UNAVAILABLE);
        break;
    }
}

std::uint64_t DataEntry::seqNr() const
{
    return m_proto.sequence_number();
}

void DataEntry::setSeq(DataSequence const& sequence)
{
    // Only the number is copied, so the entry keeps no link to the sequence object.
    m_proto.set_sequence_number(sequence.seqNr());
}

std::uint64_t DataEntry::timestamp() const
{
    return m_proto.timestamp();
}

void DataEntry::setTimestamp(std::uint64_t timestamp)
{
    m_proto.set_timestamp(timestamp);
}

std::uint64_t DataEntry::size() const
{
    return m_proto.size();
}

void DataEntry::setSize(std::uint64_t size)
{
    m_proto.set_size(size);
}

bool DataEntry::operator==(DataEntry const& other) const
{
    // Compares the mapped values: two different unknown stored types count as equal.
    return seqNr() == other.seqNr() && size() == other.size() && type() == other.type() &&
           status() == other.status() && timestamp() == other.timestamp() &&
           m_proto.uuid() == other.m_proto.uuid();
}

} // namespace tgx
