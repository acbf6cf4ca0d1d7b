#include <arvolt/testsupport/LogCapture.h>

#include <Poco/UUIDGenerator.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace arvolt {
namespace testsupport {

namespace {

// Stays on a logger once a capture has put it there. A logger reads its channel and level without a
// lock, so changing them while the code under test logs on its threads is a data race; captures
// change where this channel forwards to, and at which level, under its own mutex instead.
class SwitchChannel : public Poco::Channel
{
public:
    using Ptr = Poco::AutoPtr<SwitchChannel>;

    void log(Poco::Message const& message) override
    {
        Poco::Channel::Ptr target;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (message.getPriority() > level_)
                return;
            target = target_;
        }
        if (target)
            target->log(message);
    }

    std::pair<Poco::Channel::Ptr, int> exchange(Poco::Channel::Ptr target, int level)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::pair<Poco::Channel::Ptr, int> previous(target_, level_);
        target_ = std::move(target);
        level_ = level;
        return previous;
    }

private:
    std::mutex mutex_;
    Poco::Channel::Ptr target_;
    int level_ = 0;
};

// The switches, made before main and so before any thread of the code under test: a thread that
// finds one on a logger later sees it whole, where one made at the first capture would reach the
// thread through the logger's unguarded channel pointer only.
struct Switches
{
    Switches()
    {
        for (int i = 0; i < 256; ++i)
            spare.push_back(new SwitchChannel);
    }

    std::mutex mutex;
    std::vector<SwitchChannel::Ptr> spare;
    std::map<std::string, SwitchChannel::Ptr> byLogger;
};

Switches& switches()
{
    static auto* all = new Switches;
    return *all;
}

Switches& madeBeforeMain = switches();

// The logger's switch; the first call puts it on the logger, forwarding to the logger's channel at
// the logger's level, and opens the logger to every level. Code under test that set a channel of
// its own meanwhile (single-threaded, as it raced otherwise) gets the switch back.
SwitchChannel& switchOn(Poco::Logger& logger)
{
    Switches& all = switches();
    std::lock_guard<std::mutex> lock(all.mutex);
    SwitchChannel::Ptr& entry = all.byLogger[logger.name()];
    if (entry.isNull()) {
        if (all.spare.empty()) {
            entry = new SwitchChannel;
        } else {
            entry = all.spare.back();
            all.spare.pop_back();
        }
    } else if (logger.getChannel().get() == entry.get()) {
        return *entry;
    }
    entry->exchange(logger.getChannel(), logger.getLevel());
    logger.setChannel(entry);
    logger.setLevel(Poco::Message::PRIO_TRACE);
    return *entry;
}

} // namespace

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

ScopedChannel::ScopedChannel(Poco::Logger& logger, Poco::Channel::Ptr channel, int level)
    : logger_(logger), channel_(std::move(channel))
{
    // Held while the capture lasts: code under test may destroy its logger by name before then.
    logger_.duplicate();
    std::pair<Poco::Channel::Ptr, int> const previous = switchOn(logger_).exchange(channel_, level);
    oldChannel_ = previous.first;
    oldLevel_ = previous.second;
}

ScopedChannel::~ScopedChannel()
{
    keepUntilExit(channel_);
    switchOn(logger_).exchange(oldChannel_, oldLevel_);
    logger_.release();
}

CapturedLogger::CapturedLogger(int level)
    : channel(new CapturingChannel),
      logger(Poco::Logger::get("test." + Poco::UUIDGenerator::defaultGenerator().createRandom().toString())),
      scope_(logger, channel, level)
{
}

ScopedCapture::ScopedCapture(Poco::Logger& logger, int level)
    : channel_(new CapturingChannel), scope_(logger, channel_, level)
{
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
