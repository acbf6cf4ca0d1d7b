/*
 * Builds the messages of the two exception types. Both initialise BaseException directly, so a
 * handler for SerializationException does not catch a parse failure.
 */
#include <arvolt/serialization/SerializationException.h>

namespace arvolt {
namespace core {
namespace serialization {

SerializationException::SerializationException(std::string const& message) : BaseException(message) {}

SerializationException::~SerializationException() = default;

ArchiveParserException::ArchiveParserException(std::string const& format, std::string const& parserText)
    : BaseException("Could not parse " + format + ": " + parserText)
{
}

ArchiveParserException::~ArchiveParserException() = default;

} // namespace serialization
} // namespace core
} // namespace arvolt
