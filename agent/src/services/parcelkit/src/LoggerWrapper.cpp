/*
 * Passes text with a numeric level to a Poco logger, where smaller numbers are more severe. Levels
 * outside 1 to 8 are dropped before the cast to Priority.
 */
#include <arvolt/parcelkit/LoggerWrapper.h>

#include <Poco/Logger.h>
#include <Poco/Message.h>

namespace arvolt {

bool LoggerWrapper::is(int level) const
{
    return logger_.getLevel() >= level;
}

void LoggerWrapper::log(int level, std::string const& text)
{
    if (level < Poco::Message::PRIO_FATAL || level > Poco::Message::PRIO_TRACE)
        return;
    if (logger_.getLevel() >= level && logger_.getChannel())
        logger_.log(Poco::Message(logger_.name(), text, static_cast<Poco::Message::Priority>(level)));
}

} // namespace arvolt
