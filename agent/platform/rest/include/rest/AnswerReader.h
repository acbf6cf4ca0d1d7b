#pragma once

#include <Poco/Net/HTTPResponse.h>

#include <cstdint>
#include <iosfwd>

namespace rest {

// Reads an answer body as it arrives, never more than a limit: a peer cannot make the agent hold more.
class AnswerReader
{
public:
    explicit AnswerReader(std::uint64_t limit);

    // Copies the body to out in pieces and returns its length. Throws AnswerException when the body
    // is longer than the limit (or declares so), ends before the length it declares, or breaks off.
    std::uint64_t copy(Poco::Net::HTTPResponse const& response, std::istream& body, std::ostream& out) const;

private:
    std::uint64_t limit_;
};

} // namespace rest
