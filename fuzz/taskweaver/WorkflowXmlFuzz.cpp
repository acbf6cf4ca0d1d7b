// Workflow XML arrives in method calls and bundles: any text must either parse into a workflow with
// a script, or fail with a std::exception that the parser has logged. Anything else crashes.
#include <ConfigParser.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

class CountingChannel : public Poco::Channel
{
public:
    void log(Poco::Message const& message) override
    {
        if (message.getPriority() == Poco::Message::PRIO_ERROR) {
            ++errors;
        }
    }
    int errors = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Poco::AutoPtr<CountingChannel> channel(new CountingChannel);
    static Poco::Logger& logger = []() -> Poco::Logger& {
        Poco::Logger& l = Poco::Logger::get("workflow_xml_fuzz");
        l.setChannel(channel);
        l.setLevel(Poco::Message::PRIO_ERROR);
        return l;
    }();
    std::string const text(reinterpret_cast<char const*>(data), size);
    int const before = channel->errors;
    try {
        auto workflow = arvolt::ConfigParser().parseWorkflow(logger, text);
        if (workflow == nullptr || workflow->getScript().empty()) {
            std::abort();
        }
    } catch (std::exception const&) {
        if (channel->errors != before + 1) {
            std::abort();
        }
    }
    return 0;
}
