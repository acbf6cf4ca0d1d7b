#pragma once

#include "datadirectory/SequenceNameConstructor.h"

#include <messages/app.pb.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace tgx {

// One acquisition sequence over its stored message. New sequences draw their numbers and names from
// the process-wide counter and name constructor.
class DataSequence
{
public:
    DataSequence();
    explicit DataSequence(std::uint64_t number);
    // Takes the record over: one read from a file is not copied again.
    explicit DataSequence(tavrino::app::SeqInfoMessage proto);

    std::uint64_t seqNr() const { return m_proto.sequence_number(); }
    tavrino::app::SeqInfoMessage& getProto() { return m_proto; }
    tavrino::app::SeqInfoMessage const& getProto() const { return m_proto; }

    static std::string getTemplateName();
    static void setTemplateName(std::string const& name);
    static SequenceNameConstructor& getSequenceNameConstructor();
    // No sequence made later in this process takes this number or a lower one.
    static void reserveNumber(std::uint64_t number);

private:
    tavrino::app::SeqInfoMessage m_proto;

    static std::atomic<std::uint64_t> s_lastSequenceNumber;
    static SequenceNameConstructor s_templateName;
};

} // namespace tgx
