/*
 * Copies an answer's body to a stream through one fixed buffer, and throws AnswerException when
 * the body exceeds the limit, breaks off or falls short of its declared length. Pieces written
 * before a failure stay in the output.
 */
#include <rest/AnswerReader.h>
#include <rest/RestRequestException.h>

#include <istream>
#include <ostream>
#include <string>

namespace rest {

namespace {

std::streamsize const pieceSize = 8192;

} // namespace

AnswerReader::AnswerReader(std::uint64_t limit) : limit_(limit) {}

std::uint64_t AnswerReader::copy(Poco::Net::HTTPResponse const& response, std::istream& body,
                                 std::ostream& out) const
{
    std::string const tooLong = "The answer is longer than " + std::to_string(limit_) + " bytes";
    bool const declared = response.hasContentLength();
    std::uint64_t const length = declared ? static_cast<std::uint64_t>(response.getContentLength64()) : 0;
    if (declared && length > limit_) {
        throw AnswerException(tooLong);
    }
    char buffer[pieceSize];
    std::uint64_t total = 0;
    for (;;) {
        body.read(buffer, pieceSize);
        std::streamsize const got = body.gcount();
        if (got <= 0) {
            break;
        }
        total += static_cast<std::uint64_t>(got);
        // Checked before the write, so the output never exceeds the limit: with a limit of 10, a
        // piece of 11 bytes throws and nothing is written.
        if (total > limit_) {
            throw AnswerException(tooLong);
        }
        out.write(buffer, got);
    }
    // Tested before the length, since a broken answer is often short as well and would be reported
    // as such.
    if (body.bad()) {
        throw AnswerException("The answer broke off after " + std::to_string(total) + " bytes");
    }
    if (declared && total < length) {
        throw AnswerException("The answer ended after " + std::to_string(total) + " of the " +
                              std::to_string(length) + " bytes it declared");
    }
    return total;
}

} // namespace rest
