/*
 * Drives the watcher inside a DummyArvolt agent with the real bundle installed, and as a directly
 * built PlaceWatch for the configuration cases. A scripted WebCaller plays the REST side and a
 * StatusLog collects the status stream; each guards its data with a SharedState, since the
 * observer thread calls in while the test reads. A test pushes "Gps.Fix" samples of a chosen
 * quality, waits until the caller has recorded the expected requests and then compares the status
 * entries.
 */
#include "PlaceWatch.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/Creator.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/SharedState.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::Method;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::testsupport::SharedState;
using arvolt::utils::Version;

namespace {

// Stands in for the REST client: "Request" answers from a script (success when it runs out) and
// can be held inside a call until released.
class WebCaller : public arvolt::Service
{
public:
    explicit WebCaller(Poco::Logger& logger) : Service(logger) {}

    void setMembers(arvolt::MemberRepository& members, StreamTypeRepository const& types) override
    {
        arvolt::ParamViewCollection<StreamType> inputs;
        // The lookup needs the types to exist, so SetUp() adds them before it creates this
        // service.
        inputs.add(types.Get("WebCaller.Request").Get(Version(1, 0, 0)));
        arvolt::ParamViewCollection<StreamType> outputs;
        outputs.add(types.Get("WebCaller.RequestResult").Get(Version(1, 0, 0)));
        members.addMethod(std::make_unique<arvolt::NativeMethod<WebCaller>>("Request", inputs, outputs,
                                                                            &WebCaller::request));
    }

    void request(Method::StreamGroup&, Method::Inputs const& inputs, Method::Outputs const& outputs)
    {
        Sample const in = inputs.at(0)->getLatest();
        std::string const name = in.GetString(in.EntryId("Name"));
        std::pair<bool, std::string> answer{true, "Success"};
        // The answer is taken on entry, before the call can be held, so the script is used up in
        // the order in which calls begin.
        shared.change([&] {
            ++entered;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
        });
        shared.waitFor([&] { return !held; });
        Sample out(outputs.at(0)->streamType());
        out.Set(out.EntryId("Status"), 0, answer.first);
        out.Set(out.EntryId("ErrorMessage"), answer.second);
        outputs.at(0)->pushNew(out, CallerId());
        // Recorded last, so a test that sees the name knows that the answer is already in the
        // output stream.
        shared.change([&] { names.push_back(name); });
    }

    std::size_t calls()
    {
        return shared.read<std::size_t>([&] { return names.size(); });
    }

    SharedState shared;
    // One entry for each coming request, front first: the status and the error message. A false
    // status makes the observer report -5 and retry.
    std::deque<std::pair<bool, std::string>> answers;
    std::vector<std::string> names;
    // Calls begun, held ones included, whereas names grows only when a call ends. A difference of
    // one means that a request is inside request() right now.
    int entered = 0;
    bool held = false;
};

// Every sample of one status stream.
struct StatusLog
{
    void onPush(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        // Widened to int so that entries compare directly with pairs of plain int, such as -5 and
        // "timeout".
        int const number = args.sample.GetInt8(args.sample.EntryId("ErrNo"), 0);
        std::string const text = args.sample.GetString(args.sample.EntryId("ErrDescription"));
        shared.change([&] { entries.emplace_back(number, text); });
    }
    // Takes no lock itself; call it from within shared.read().
    bool has(int number, std::string const& text)
    {
        return std::find(entries.begin(), entries.end(), std::make_pair(number, text)) != entries.end();
    }
    SharedState shared;
    std::vector<std::pair<int, std::string>> entries;
};

// The rest text goes inside the "RestClient" element, but the triggers text must bring its own
// "Triggers" element, which lets a case leave it out altogether.
std::string watchXml(std::string const& name, std::string const& rest, std::string const& triggers)
{
    return "<Service Name=\"" + name + "\" Type=\"PlaceWatch\"><RestClient>" + rest + "</RestClient>" +
           triggers + "</Service>";
}

// Refers to the "web" service that SetUp() adds. It has no "Retry", so cases append one where they
// need a delay.
std::string const web = "<Instance>web</Instance><Request>geo</Request>";
// The entity is XML for the greater-than sign: quality 3 passes the rule, 2 and below do not.
std::string const onFix =
    "<Triggers><Trigger><Stream>gps.fix</Stream><Rule>Quality &gt; 2</Rule></Trigger></Triggers>";

// Each test gets a fresh agent in a temporary directory, with the "web" service running and two
// fix streams to push to. Tests create the watcher themselves, so that they can script answers and
// follow the status before it starts.
class PlaceWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        Poco::FileInputStream archive(PLACEWATCH_BUNDLE);
        // Started before any test asks the agent for a "PlaceWatch" service or for the
        // "PlaceWatch.AddTrigger" types.
        agent->getBundleRepo()->installBundle(archive)->start();
        auto& types = *agent->getStreamTypeRepo();
        types.Add("WebCaller.Request")->Add(Version(1, 0, 0))->Add("Name", arvolt::BaseType::String, 1);
        types.Add("WebCaller.RequestResult")
            ->Add(Version(1, 0, 0))
            ->Add("Status", arvolt::BaseType::Bool, 1)
            .Add("ErrorMessage", arvolt::BaseType::String, 1);
        fixType = types.Add("Gps.Fix")->Add(Version(1, 0, 0));
        fixType->Add("Quality", arvolt::BaseType::Int32, 1);
        agent->getStreamRepo()->add("gps.fix", new HistoryStream(fixType, 1));
        // A second stream for the trigger added at run time. "gps.none" is not added anywhere, so
        // it serves as the path that fails.
        agent->getStreamRepo()->add("gps.other", new HistoryStream(fixType, 1));
        agent->getServiceFactory()->registerType<WebCaller>(arvolt::TypeInfo{"WebCaller", Version(1, 0, 0)});
        webDescriptor = agent->addServiceAndInit("<Service Name=\"web\" Type=\"WebCaller\"/>");
        ASSERT_TRUE(webDescriptor);
        // Points into the service behind webDescriptor. If the check above fails it stays null,
        // which TearDown() allows for.
        caller = &dynamic_cast<WebCaller&>(webDescriptor->service());
    }

    void TearDown() override
    {
        if (caller != nullptr) {
            // A test that stopped early may have left a call held; the observer thread would then
            // stay inside it and the join in its destructor would wait.
            caller->shared.change([&] { caller->held = false; });
        }
        // The subscription's delegate points to the status member, so it has to be gone before the
        // fixture is destroyed.
        unsubscribeStatus();
        // The watcher goes before the service that its thread calls.
        watch.reset();
        webDescriptor.reset();
        agent->shutdown();
    }

    void push(std::string const& path, int quality)
    {
        auto& stream = agent->getStreamRepo()->get<HistoryStream>(path);
        Sample sample(fixType);
        sample.Set(sample.EntryId("Quality"), 0, quality);
        stream.pushNew(sample, CallerId());
    }

    // Call it before the watcher is created, with the same name, so that entries made during init
    // are logged too.
    void followStatus(std::string const& name)
    {
        auto& streams = *agent->getStreamRepo();
        statusStream =
            &arvolt::ensureServiceStatusStream(streams, *agent->getStreamTypeRepo(), "PlaceWatch", name);
        statusStream->subscribe(statusSubscription);
    }

    void unsubscribeStatus()
    {
        // Tests that did not follow a status have no stream here, and clearing the pointer makes a
        // second call harmless.
        if (statusStream != nullptr) {
            statusStream->unsubscribe(statusSubscription);
            statusStream = nullptr;
        }
    }

    // Includes the stream, stream type and service repositories, without which
    // PlaceWatchPrivate::create() throws.
    arvolt::ServiceArgs args()
    {
        return {{},
                agent->getStreamRepo(),
                agent->getStreamTypeRepo(),
                agent->getBundleRepo(),
                agent->getServiceRepo(),
                agent->getServiceFactory(),
                agent->getLogger()};
    }

    // Initialises an observer of this program's own; the exception's text, or "".
    std::string initFails(std::string const& xml)
    {
        std::istringstream text(xml);
        arvolt::core::serialization::XmlArchive archive(text);
        // Local to this function, so the observer and whatever it subscribed are gone on return,
        // after a successful init as well.
        arvolt::PlaceWatch observer(*agent->getLogger());
        try {
            observer.init(archive.GetRoot(), args());
        } catch (ConfigurationMalformedExceptionAlias const& e) {
            // Caught ahead of std::exception, its base class. The prefix lets a case tell a
            // configuration error from any other exception.
            return std::string("malformed: ") + e.what();
        } catch (std::exception const& e) {
            return e.what();
        }
        return "";
    }
    using ConfigurationMalformedExceptionAlias = arvolt::ConfigurationMalformedException;

    // Declared first and so destroyed last: the directory is removed only after the agent that
    // uses it.
    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> webDescriptor;
    std::shared_ptr<arvolt::ServiceDescriptor> watch;
    WebCaller* caller = nullptr;
    StreamType* fixType = nullptr;
    StatusLog status;
    // Lets every status sample through to the log, successes included.
    arvolt::core::streamcore::StreamSubscription statusSubscription{
        arvolt::core::streamcore::Always(), Poco::delegate(&status, &StatusLog::onPush)};
    HistoryStream* statusStream = nullptr;
};

} // namespace

TEST_F(PlaceWatchTest, EachMatchingPushIsOneRequestAndRefusedPushesNone)
{
    watch = agent->addServiceAndInit(watchXml("watch", web, onFix));
    ASSERT_TRUE(watch);
    // Quality 3 passes the rule, which gives the first request.
    push("gps.fix", 3);
    ASSERT_TRUE(caller->shared.waitFor([&] { return caller->names.size() == 1; }));
    EXPECT_EQ(caller->names[0], "geo");

    // Pushes while a request runs each add one request; the refused one adds none.
    caller->shared.change([&] { caller->held = true; });
    push("gps.fix", 4);
    // Waits until the second request is inside the caller, so that the next pushes surely fall
    // into a running request.
    ASSERT_TRUE(caller->shared.waitFor([&] { return caller->entered == 2; }));
    push("gps.fix", 1);
    push("gps.fix", 5);
    push("gps.fix", 6);
    push("gps.fix", 7);
    caller->shared.change([&] { caller->held = false; });
    // Qualities 3, 4, 5, 6 and 7 pass and 1 does not, which makes five. The semaphore kept the
    // last three while the second call was held.
    ASSERT_TRUE(caller->shared.waitFor([&] { return caller->names.size() == 5; }));
    watch->shutdown();
    watch.reset();
    // Still five after the shutdown: the refused push has not turned into a late request.
    EXPECT_EQ(caller->calls(), 5u);
}

TEST_F(PlaceWatchTest, AFailedAnswerIsReportedAndRetriedAfterTheDelay)
{
    followStatus("watch");
    // One failure, after which the empty script means success: the first call fails and its retry
    // succeeds.
    caller->answers = {{false, "timeout"}};
    watch = agent->addServiceAndInit(watchXml("watch", web + "<Retry>20ms</Retry>", onFix));
    ASSERT_TRUE(watch);
    push("gps.fix", 9);
    ASSERT_TRUE(caller->shared.waitFor([&] { return caller->names.size() == 2; }));
    // The second call can only come from the retry, which is scheduled after the error is set, so
    // the entry must be there by now.
    EXPECT_TRUE(status.shared.read<bool>([&] { return status.has(-5, "timeout"); }));
    // The later success leaves the last error standing.
    using Entry = std::pair<int, std::string>;
    // run() writes to the status only when a call fails, so the successful retry adds no entry.
    Entry const last = status.shared.read<Entry>([&] { return status.entries.back(); });
    EXPECT_EQ(last, Entry(-5, "timeout"));
}

// Calls the service method the way a client would, once with a stream that exists and once with
// one that does not, then shows that the added trigger works.
TEST_F(PlaceWatchTest, AddTriggerAnswersAndItsStreamTriggersRequests)
{
    followStatus("watch");
    watch = agent->addServiceAndInit(watchXml("watch", web, onFix));
    ASSERT_TRUE(watch);
    auto& types = *agent->getStreamTypeRepo();
    StreamType* addType = types.Get("PlaceWatch.AddTrigger").Get(Version(1, 0, 0));
    StreamType* resultType = types.Get("PlaceWatch.AddTriggerResult").Get(Version(1, 0, 0));
    struct Case
    {
        std::string stream;
        bool status;
        std::string message;
    };
    Case const cases[] = {
        {"gps.other", true, "Success"},
        {"gps.none", false, "Item 'gps.none' does not exist."},
    };
    for (auto const& c : cases) {
        HistoryStream input(addType, 1);
        HistoryStream output(resultType, 1);
        Sample trigger(addType);
        trigger.Set(trigger.EntryId("Stream"), c.stream);
        trigger.Set(trigger.EntryId("Rule"), std::string(""));
        input.pushNew(trigger, CallerId());
        // Runs to its end before returning, so the answer can be read from the output stream
        // straight away.
        watch->method("AddTrigger").execute().withInputParam(input).withOutputParam(output).synchronously();
        Sample const answer = output.getLatest();
        EXPECT_EQ(answer.GetBool(answer.EntryId("Status"), 0), c.status) << c.stream;
        EXPECT_EQ(answer.GetString(answer.EntryId("ErrorMessage")), c.message) << c.stream;
    }
    // The same text as in the answer, stored under -1 by addTrigger(). A failed call thus shows up
    // both at the caller and in the status.
    EXPECT_TRUE(status.shared.read<bool>([&] { return status.has(-1, "Item 'gps.none' does not exist."); }));

    // Quality 0 would not pass the rule in onFix, so the request that follows is owed to the new
    // trigger.
    push("gps.other", 0); // the added trigger has no rule
    EXPECT_TRUE(caller->shared.waitFor([&] { return caller->names.size() == 1; }));
}

// Runs a table of configurations through initFails() and checks for each the exception's text and
// what the status stream received. The watcher is built directly, because the text of its
// exception is needed.
TEST_F(PlaceWatchTest, ConfigurationFailuresGiveTheirTextsAndStatusNumbers)
{
    followStatus("w");
    std::string const bad = "malformed: ";
    struct Case
    {
        std::string rest;
        std::string triggers;
        std::string text;
        // With a number, the newest status entry must carry it together with the text; a failure
        // without one must leave the log as it was.
        int number; // 0: no status number
    };
    // An empty text stands for a successful init. The asterisk marks the case whose reason comes
    // from the rule parser, where only the start of the text is compared.
    Case const cases[] = {
        {web + "<Retry>5000 ms</Retry>", onFix, "", 0},
        {web + "<Retry>5000ms</Retry>", onFix, "", 0},
        {web + "<Retry>5000  ms</Retry>", onFix, bad + "`Retry` param invalid", -3},
        {web + "<Retry> 5000 ms</Retry>", onFix, bad + "`Retry` param invalid", -3},
        {web + "<Retry>5 s</Retry>", onFix, bad + "`Retry` param invalid", -3},
        {web + "<Retry>ms</Retry>", onFix, bad + "`Retry` param invalid", -3},
        {"<Instance>nope</Instance><Request>geo</Request>", onFix, bad + "\"nope\" service not found", -4},
        {web, "", bad + "`Triggers` node missing", 0},
        {web, "<Triggers/>", bad + "`Triggers` node missing", 0},
        {web, "<Triggers><Other/></Triggers>", bad + "Only `Trigger` allowed in `Triggers`", -2},
        {web, "<Triggers><Trigger><Rule/></Trigger></Triggers>",
         bad + "`Stream` param in `Trigger` node missing", 0},
        {web,
         "<Triggers><Trigger><Stream>gps.fix</Stream></Trigger><Trigger><Stream>gps.none</Stream></Trigger></"
         "Triggers>",
         bad + "Stream subscription failed. Reason: Item 'gps.none' does not exist.", 0},
        {web, "<Triggers><Trigger><Stream>gps.fix</Stream><Rule>Quality &gt;</Rule></Trigger></Triggers>",
         "*", 0},
    };
    for (auto const& c : cases) {
        // The log runs on through all cases, so each one is judged by what it adds.
        std::size_t const before = status.shared.read<std::size_t>([&] { return status.entries.size(); });
        std::string const text = initFails(watchXml("w", c.rest, c.triggers));
        if (c.text == "*") {
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            EXPECT_EQ(text.rfind(bad + "Stream subscription failed. Reason: ", 0), 0u) << text;
        } else {
            EXPECT_EQ(text, c.text) << c.rest << c.triggers;
        }
        using Entries = std::vector<std::pair<int, std::string>>;
        Entries const entries = status.shared.read<Entries>([&] { return status.entries; });
        if (c.number != 0) {
            // Several cases in a row expect the same -3 entry; without this check a leftover from
            // the case before would pass for a new one.
            ASSERT_GT(entries.size(), before) << c.rest << c.triggers;
            // The status gets the bare message, so the 11 characters of the "malformed: " prefix,
            // which initFails() adds, are cut off.
            EXPECT_EQ(entries.back(), std::make_pair(c.number, c.text.substr(bad.size())));
        } else if (!c.text.empty()) {
            EXPECT_EQ(entries.size(), before) << c.rest << c.triggers;
        }
    }

    // A number beyond 64 bits is the number parser's failure, without a status number.
    std::size_t const before = status.entries.size();
    // Twenty nines exceed the 64-bit maximum of 18446744073709551615, though they match the
    // pattern. The word "malformed" must not occur anywhere in the text.
    EXPECT_EQ(
        initFails(watchXml("w", web + "<Retry>99999999999999999999ms</Retry>", onFix)).rfind("malformed", 0),
        std::string::npos);
    EXPECT_EQ(status.entries.size(), before);

    // The observers above are gone; their subscriptions must have gone with them.
    push("gps.fix", 9);
    // Quality 9 would pass the rule of any trigger left behind. One case subscribes "gps.fix"
    // before its second trigger fails, so this also covers the clean-up of a half-finished init.
    EXPECT_EQ(caller->calls(), 0u);
}
