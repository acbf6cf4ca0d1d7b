/*
 * Turns a failed rule result into one line of text, which the throwing handler logs on request and
 * then raises as an exception; two free functions build the handlers.
 */
#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/SerializationException.h>

#include <Poco/Logger.h>

namespace arvolt {
namespace core {
namespace serialization {

std::string ThrowErrorHandler::message(RuleResult const& result)
{
    std::string text = "Value at position '" + result.position + "' broke rule '" + result.rule + "'.";
    if (!result.reason.empty()) {
        text += " Reason: " + result.reason;
    }
    return text;
}

// Throws whether or not logging is on; the log entry and the exception carry the same text.
void ThrowErrorHandler::fail(RuleResult const& result) const
{
    std::string const text = message(result);
    if (logEnabled && logger.warning()) {
        logger.warning(text);
    }
    throw SerializationException(text);
}

ThrowErrorHandler Throw(bool logEnabled, Poco::Logger& logger)
{
    return ThrowErrorHandler{logEnabled, logger};
}

StandardErrorHandler Ignore()
{
    return StandardErrorHandler{};
}

} // namespace serialization
} // namespace core
} // namespace arvolt
