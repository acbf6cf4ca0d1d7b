/*
 * Defines the constructors and destructors of the exceptions a request throws: one carries the
 * HTTP status beside its message, the aborted one has a fixed text.
 */
#include <rest/RestRequestException.h>

namespace rest {

RestRequestException::RestRequestException(std::string const& message, std::int32_t status)
    : std::runtime_error(message), status_(status)
{
}

RestRequestException::~RestRequestException() = default;

RestRequestAbortedException::RestRequestAbortedException() : std::runtime_error("Request aborted") {}

RestRequestAbortedException::~RestRequestAbortedException() = default;

AnswerException::AnswerException(std::string const& message) : std::runtime_error(message) {}

AnswerException::~AnswerException() = default;

} // namespace rest
