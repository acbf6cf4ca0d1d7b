/*
 * Creates sequences and gives them their numbers and names. A new sequence takes the next number
 * from a shared atomic counter and a name from the shared name constructor, while one built from a
 * stored record keeps both and just lifts the counter to its number. A given number of 0 is
 * refused before it reaches the counter.
 */
#include "datadirectory/DataSequence.h"

#include "tavutil/Assertion.h"

#include <stdexcept>
#include <utility>

namespace tgx {

std::atomic<std::uint64_t> DataSequence::s_lastSequenceNumber{0};
SequenceNameConstructor DataSequence::s_templateName("Setup");

namespace {

void requireNumber(std::uint64_t number)
{
    if (number == 0) {
        throw std::invalid_argument(assertion::text("not (sequenceNumber == 0)",
                                                    "Invalid sequence id in given proto Message",
                                                    "src/lib/datadirectory/DataSequence", 22));
    }
}

} // namespace

DataSequence::DataSequence() : DataSequence(s_lastSequenceNumber.fetch_add(1) + 1) {}

DataSequence::DataSequence(std::uint64_t number)
{
    requireNumber(number);
    reserveNumber(number);
    m_proto.set_sequence_number(number);
    m_proto.set_name(s_templateName.getSequenceNameAndIncrement());
}

DataSequence::DataSequence(tavrino::app::SeqInfoMessage proto) : m_proto(std::move(proto))
{
    requireNumber(m_proto.sequence_number());
    reserveNumber(m_proto.sequence_number());
}

void DataSequence::reserveNumber(std::uint64_t number)
{
    // A failed exchange reloads current, so the loop ends once this thread or another has brought
    // the counter to number. With the counter at 5, reserving 9 makes the next new sequence 10;
    // reserving 3 changes nothing.
    std::uint64_t current = s_lastSequenceNumber.load();
    while (current < number && !s_lastSequenceNumber.compare_exchange_weak(current, number)) {
    }
}

std::string DataSequence::getTemplateName()
{
    return std::string(s_templateName.getTemplateName());
}

void DataSequence::setTemplateName(std::string const& name)
{
    s_templateName.setSequenceName(name);
}

SequenceNameConstructor& DataSequence::getSequenceNameConstructor()
{
    return s_templateName;
}

} // namespace tgx
