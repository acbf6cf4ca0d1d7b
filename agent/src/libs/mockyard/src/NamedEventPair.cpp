#include <arvolt/mockyard/NamedEventPair.h>
#include <arvolt/mockyard/TestHelper.h>

namespace arvolt {

namespace {

std::string const subroutinePrefix = "SUBROUTINE_";
// Poco's named events on Linux key their semaphores by files here, whatever TMPDIR says; the
// temporary directory of Poco::Path would miss them when TMPDIR is set.
std::string const eventDirectory = "/tmp/";

} // namespace

NamedEventPair::NamedEventPair(testing::TestInfo const& info)
{
    std::string const suite = info.test_case_name();
    std::string const test = info.name();
    if (test.find(subroutinePrefix) == 0) {
        std::string const base = suite + test.substr(subroutinePrefix.size());
        own_ = std::make_unique<Poco::NamedEvent>(base + subroutinePrefix);
        peer_ = std::make_unique<Poco::NamedEvent>(base);
    } else {
        std::string const base = suite + test;
        // The event files key the events; fresh files give fresh events, whatever an earlier run left.
        testHelper::deleteFile(eventDirectory + base + ".event");
        testHelper::deleteFile(eventDirectory + base + subroutinePrefix + ".event");
        own_ = std::make_unique<Poco::NamedEvent>(base);
        peer_ = std::make_unique<Poco::NamedEvent>(base + subroutinePrefix);
    }
}

NamedEventPair::~NamedEventPair() = default;

void NamedEventPair::set()
{
    own_->set();
}

void NamedEventPair::wait()
{
    peer_->wait();
}

} // namespace arvolt
