/*
 * Builds the messages of two stream errors: a fixed one for an empty stream, and one for failed
 * creation that appends the caller's reason to a fixed beginning.
 */
#include <arvolt/streamcore/StreamExceptions.h>

namespace arvolt {
namespace core {
namespace streamcore {

SampleNotFoundException::SampleNotFoundException() : BaseException("No Sample in Stream. Stream is empty.") {}

SampleNotFoundException::~SampleNotFoundException() = default;

StreamCreateException::StreamCreateException(std::string const& reason)
    : BaseException("Could not create stream. Reason: " + reason)
{
}

StreamCreateException::~StreamCreateException() = default;

} // namespace streamcore
} // namespace core
} // namespace arvolt
