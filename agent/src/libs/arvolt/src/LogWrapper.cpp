/*
 * Sends log lines directly to the channel of a named Poco logger, after checking the priority
 * range and the logger's level itself.
 */
#include <arvolt/core/LogWrapper.h>

#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

namespace arvolt {

struct LogWrapper::Cell
{
    Poco::Logger& logger;
};

LogWrapper::LogWrapper(std::string const& name) : cell_(new Cell{Poco::Logger::get(name)}) {}

LogWrapper::~LogWrapper() = default;

void LogWrapper::Log(Priority priority, std::string const& text)
{
    if (priority < Fatal || priority > Information) {
        return;
    }
    Poco::Logger& logger = cell_->logger;
    Poco::Channel::Ptr channel = logger.getChannel();
    // Larger Poco numbers are less severe: at level 3 (error) a line of priority 4 (warning) is
    // dropped.
    if (logger.getLevel() < priority || channel.isNull()) {
        return;
    }
    channel->log(Poco::Message(logger.name(), text, static_cast<Poco::Message::Priority>(priority)));
}

} // namespace arvolt
