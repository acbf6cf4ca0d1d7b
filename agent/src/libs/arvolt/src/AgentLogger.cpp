#include "AgentLogger.h"

#include <Poco/ConsoleChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/NullChannel.h>
#include <Poco/Path.h>
#include <Poco/PatternFormatter.h>
#include <Poco/SimpleFileChannel.h>

#include <stdexcept>
#include <vector>

namespace arvolt {
namespace core {

namespace {

// Hands every line to each destination in turn. Unlike Poco's splitter it holds no lock while the
// destinations run: a subscriber of the RemoteLogger stream logs on the thread that is inside
// log() already, and its line must reach the console and the file (the remote channel drops it)
// instead of waiting for a lock this thread holds. The destinations are fixed before the chain is
// handed to the logger and lock for themselves.
class Splitter : public Poco::Channel
{
public:
    using Ptr = Poco::AutoPtr<Splitter>;

    void addChannel(Poco::Channel::Ptr const& channel) { channels_.push_back(channel); }

    void log(Poco::Message const& message) override
    {
        for (Poco::Channel::Ptr channel : channels_) {
            channel->log(message);
        }
    }

    void close() override
    {
        for (Poco::Channel::Ptr channel : channels_) {
            channel->close();
        }
    }

private:
    std::vector<Poco::Channel::Ptr> channels_;
};

Poco::Channel::Ptr makeFileChannel(LogProperties const& properties)
{
    Poco::AutoPtr<Poco::SimpleFileChannel> file(new Poco::SimpleFileChannel);
    for (auto const& [name, value] : properties) {
        bool const isPath =
            name == Poco::SimpleFileChannel::PROP_PATH || name == Poco::SimpleFileChannel::PROP_SECONDARYPATH;
        file->setProperty(name, isPath ? Poco::Path::expand(value) : value);
    }
    return file;
}

Poco::Channel::Ptr makeDestination(LogType type, LogProperties const& properties, RemoteChannel::Ptr& remote)
{
    remote = nullptr;
    if (contains(type, LogType::Null)) {
        return new Poco::NullChannel;
    }
    if (!contains(type, LogType::File) && !contains(type, LogType::Console) &&
        !contains(type, LogType::Remote)) {
        throw std::runtime_error("Invalid logger settings. Can't initialize.");
    }
    Splitter::Ptr splitter(new Splitter);
    if (contains(type, LogType::Console)) {
        splitter->addChannel(new Poco::ConsoleChannel);
    }
    if (contains(type, LogType::File)) {
        splitter->addChannel(makeFileChannel(properties));
    }
    if (contains(type, LogType::Remote)) {
        RemoteChannel::Ptr channel(new RemoteChannel);
        splitter->addChannel(channel);
        remote = channel;
    }
    return splitter;
}

} // namespace

Poco::Logger& initAgentLogger(std::string const& name, int level, LogType type,
                              LogProperties const& properties, RemoteChannel::Ptr& remote)
{
    Poco::Channel::Ptr destination = makeDestination(type, properties, remote);
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter);
    formatter->setProperty("pattern", "%Y-%m-%d %H:%M:%S.%F [%p]: %t");
    Poco::AutoPtr<Poco::FormattingChannel> formatting(new Poco::FormattingChannel(formatter, destination));
    Poco::Logger& logger = Poco::Logger::get(name);
    logger.setChannel(formatting);
    logger.setLevel(level);
    return logger;
}

} // namespace core
} // namespace arvolt
