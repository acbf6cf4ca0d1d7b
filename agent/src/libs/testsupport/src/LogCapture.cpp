#include <arvolt/testsupport/LogCapture.h>

namespace arvolt {
namespace testsupport {

void CapturingChannel::log(Poco::Message const& message)
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    messages_.push_back(message);
}

std::vector<Poco::Message> CapturingChannel::messages() const
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    return messages_;
}

std::vector<std::string> CapturingChannel::texts() const
{
    std::vector<std::string> result;
    for (auto const& message : messages()) {
        result.push_back(message.getText());
    }
    return result;
}

std::vector<std::string> CapturingChannel::texts(Poco::Message::Priority priority) const
{
    std::vector<std::string> result;
    for (auto const& message : messages()) {
        if (message.getPriority() == priority) {
            result.push_back(message.getText());
        }
    }
    return result;
}

bool CapturingChannel::contains(std::string const& text) const
{
    for (auto const& message : messages()) {
        if (message.getText().find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void CapturingChannel::clear()
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    messages_.clear();
}

ScopedCapture::ScopedCapture(Poco::Logger& logger, int level)
    : logger_(logger), oldChannel_(logger.getChannel()), oldLevel_(logger.getLevel()),
      channel_(new CapturingChannel)
{
    logger_.setChannel(channel_);
    logger_.setLevel(level);
}

ScopedCapture::~ScopedCapture()
{
    logger_.setChannel(oldChannel_);
    logger_.setLevel(oldLevel_);
}

std::size_t countOf(std::string const& text, std::string const& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace testsupport
} // namespace arvolt
