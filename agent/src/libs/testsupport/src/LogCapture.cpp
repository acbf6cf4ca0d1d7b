#include <arvolt/testsupport/LogCapture.h>

#include <Poco/UUIDGenerator.h>

namespace arvolt {
namespace testsupport {

void keepUntilExit(Poco::AutoPtr<Poco::Channel> const& channel)
{
    static std::mutex mutex;
    static auto* kept = new std::vector<Poco::AutoPtr<Poco::Channel>>;
    std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(channel);
}

void CapturingChannel::log(Poco::Message const& message)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
    }
    changed_.notify_all();
}

std::vector<Poco::Message> CapturingChannel::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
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

bool CapturingChannel::holds(std::string const& text) const
{
    for (auto const& message : messages_) {
        if (message.getText().find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool CapturingChannel::contains(std::string const& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return holds(text);
}

bool CapturingChannel::waitFor(std::string const& text, std::chrono::milliseconds deadline) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return holds(text); });
}

void CapturingChannel::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

CapturedLogger::CapturedLogger(int level)
    : channel(new CapturingChannel),
      logger(Poco::Logger::get("test." + Poco::UUIDGenerator::defaultGenerator().createRandom().toString()))
{
    logger.setChannel(channel);
    logger.setLevel(level);
}

CapturedLogger::~CapturedLogger()
{
    keepUntilExit(channel);
    logger.setChannel(nullptr);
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
    keepUntilExit(channel_);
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
