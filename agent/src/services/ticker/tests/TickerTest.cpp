/*
 * Runs tickers inside a dummy agent and checks what their calls leave behind. Small helpers
 * assemble the service configuration as XML text, and the target is either the shell service or a
 * Recorder that notes its calls. Calls arrive on timer threads, so recorded data is changed under
 * a SharedState, and the tests wait there for a condition instead of sleeping for a fixed time.
 * Lists are read without that state only after the ticker has been shut down, when no tick can
 * still write to them.
 */
#include "Ticker.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/Creator.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/SharedState.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::Method;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::testsupport::SharedState;
using arvolt::utils::Version;

namespace {

// Collects the error lines of the agent's logger.
class ErrorLines : public Poco::Channel
{
public:
    // Poco gives graver messages lower numbers: fatal 1, critical 2 and error 3 are kept, while a
    // warning with 4 is dropped.
    void log(Poco::Message const& message) override
    {
        if (message.getPriority() <= Poco::Message::PRIO_ERROR) {
            shared.change([&] { lines.push_back(message.getText()); });
        }
    }
    // Guards lines, which a timer thread fills while the test thread waits for it to grow.
    SharedState shared;
    std::vector<std::string> lines;
};

// A target service: "Record" notes every call; "Slow" holds its call until released.
class Recorder : public arvolt::Service
{
public:
    explicit Recorder(Poco::Logger& logger) : Service(logger) {}

    // The note type must already be in the repository in version 1.0.0, which the fixture's SetUp
    // sees to before a Recorder is added. "Record" declares two inputs and one output; "Slow" and
    // "Fail" declare none, so they fit a Block whose parameter lists are left empty.
    void setMembers(arvolt::MemberRepository& members, StreamTypeRepository const& types) override
    {
        StreamType* note = types.Get("Recorder.Note").Get(Version(1, 0, 0));
        arvolt::ParamViewCollection<StreamType> twoNotes;
        twoNotes.add(note);
        twoNotes.add(note);
        arvolt::ParamViewCollection<StreamType> oneNote;
        oneNote.add(note);
        members.addMethod(
            std::make_unique<arvolt::NativeMethod<Recorder>>("Record", twoNotes, oneNote, &Recorder::record));
        members.addMethod(std::make_unique<arvolt::NativeMethod<Recorder>>(
            "Slow", arvolt::ParamViewCollection<StreamType>(), arvolt::ParamViewCollection<StreamType>(),
            &Recorder::slow));
        members.addMethod(std::make_unique<arvolt::NativeMethod<Recorder>>(
            "Fail", arvolt::ParamViewCollection<StreamType>(), arvolt::ParamViewCollection<StreamType>(),
            &Recorder::fail));
    }

    // Joins the latest text of each input in the order received, so inputs holding "alpha" and
    // "beta" are noted as "alpha;beta;".
    void record(Method::StreamGroup&, Method::Inputs const& inputs, Method::Outputs const& outputs)
    {
        std::string texts;
        for (HistoryStream const* input : inputs) {
            Sample const latest = input->getLatest();
            texts += latest.GetString(latest.EntryId("text")) + ";";
        }
        // Taken before the push below, so a fresh output stream counts 0 on the first call and 1
        // on the second. The test with two instances passes no output at all, which counts as 0
        // and gets no push.
        unsigned const seen = outputs.empty() ? 0 : outputs[0]->size();
        if (!outputs.empty()) {
            Sample note(outputs[0]->streamType());
            note.Set(note.EntryId("text"), std::string("pushed"));
            outputs[0]->pushNew(note, CallerId());
        }
        // One change for all three, so that a waiter who sees the third output size also finds the
        // third input text.
        shared.change([&] {
            threads.insert(std::this_thread::get_id());
            inputTexts.push_back(texts);
            outputSizes.push_back(seen);
        });
    }

    // Counts the call as entered before it blocks and as finished only after the release, so
    // entered greater than finished means that a call is in progress. Nothing resets released, so
    // later calls pass straight through.
    void slow(Method::StreamGroup&, Method::Inputs const&, Method::Outputs const&)
    {
        shared.change([&] { ++entered; });
        shared.waitFor([&] { return released; });
        shared.change([&] { ++finished; });
    }

    // This text comes back as the reason in the line that the executor logs.
    void fail(Method::StreamGroup&, Method::Inputs const&, Method::Outputs const&)
    {
        throw std::runtime_error("target broke");
    }

    SharedState shared;
    // A set, so repeated calls from one thread leave a single entry.
    std::set<std::thread::id> threads;
    std::vector<std::string> inputTexts;
    // One entry per call of record, at the same index as its entry in inputTexts.
    std::vector<unsigned> outputSizes;
    int entered = 0;
    int finished = 0;
    bool released = false;
};

// Builds one parameter element with a stream of its own. An empty text leaves out the samples, so
// the stream starts empty, as an output needs. The element's name is free, because sources are
// made from child elements whatever they are called. The arguments go in unescaped and must not
// contain XML special characters.
std::string inlineNote(std::string const& element, std::string const& name, std::string const& text)
{
    std::string samples;
    if (!text.empty()) {
        samples = "<Samples><Sample TimeStamp=\"1\"><Entries><Entry Key=\"text\" Value=\"" + text +
                  "\"/></Entries></Sample></Samples>";
    }
    return "<" + element + "><Type>Inline</Type><Name>" + name +
           "</Name><Stream><Type>Recorder.Note</Type><Version>1.0.0</Version><MaxSize>5</MaxSize>" + samples +
           "</Stream></" + element + ">";
}

// The variable parts of a ticker's configuration. The defaults give a valid block that calls
// "Record" on a service named "rec" without parameters, so a test sets only what it is about.
struct Block
{
    std::string service = "rec";
    std::string method = "Record";
    std::string inputs;
    std::string outputs;
    std::string blockType = "MethodExecutionBlock";
    std::string executorType = "SyncExecutor";
};

// The timing text is inserted as it stands: it may hold an interval, an interval and an initial
// delay, or nothing, which is how the missing interval is tested. As in inlineNote, nothing is
// escaped.
std::string tickerXml(std::string const& name, std::string const& timing, Block const& block)
{
    return "<Service Name=\"" + name + "\" Type=\"Ticker\">" + timing + "<Executor><Type>" +
           block.executorType + "</Type><ExecutionBlock><Type>" + block.blockType +
           "</Type><Name>blk</Name><Service>" + block.service + "</Service><Method>" + block.method +
           "</Method><InputParameters>" + block.inputs + "</InputParameters><OutputParameters>" +
           block.outputs + "</OutputParameters></ExecutionBlock></Executor></Service>";
}

// Ten milliseconds and no initial delay, so several ticks pass quickly.
std::string const fast = "<Interval>10</Interval>";

// Gives each test a fresh agent in a temporary directory, with both bundles started, the note type
// and Recorder registered, and the logger's errors collected.
class TickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A TemporaryFile only picks a path, so the directory has to be made before anything is
        // put below it.
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        for (char const* archive : {TICKER_BUNDLE, SHELLRUN_BUNDLE}) {
            Poco::FileInputStream in(archive);
            agent->getBundleRepo()->installBundle(in)->start();
        }
        // Recorder's setMembers looks this type up, so it has to exist before a test adds the
        // first Recorder.
        agent->getStreamTypeRepo()
            ->Add("Recorder.Note")
            ->Add(Version(1, 0, 0))
            ->Add("text", arvolt::BaseType::String, 0);
        agent->getServiceFactory()->registerType<Recorder>(arvolt::TypeInfo{"Recorder", Version(1, 0, 0)});
        // Attached only after the bundles have started, so lines logged before this point are not
        // collected. The AutoPtr keeps its own reference, which lets the tests read the lines
        // whatever the logger does with its channel.
        errors = new ErrorLines;
        logger().setChannel(errors);
    }

    void TearDown() override
    {
        // Drops the fixture's references first, so that it holds no service past the agent's
        // shutdown.
        services.clear();
        agent->shutdown();
    }

    Poco::Logger& logger() { return *agent->getLogger(); }

    // A null result is returned but not stored, so the indices in services follow the order of the
    // successful additions.
    std::shared_ptr<arvolt::ServiceDescriptor> add(std::string const& xml)
    {
        auto service = agent->addServiceAndInit(xml);
        if (service) {
            services.push_back(service);
        }
        return service;
    }

    // The name must belong to a service that exists, since the locked pointer is not checked; a
    // service of another class makes the cast throw std::bad_cast.
    Recorder& recorder(std::string const& name)
    {
        return dynamic_cast<Recorder&>(agent->getServiceRepo()->service(name).lock()->service());
    }

    // Initialises a ticker of our own with the agent's arguments; the exception's text, or "".
    std::string initFails(std::string const& xml)
    {
        std::istringstream text(xml);
        arvolt::core::serialization::XmlArchive archive(text);
        // Filled by position, so the order must match the members of ServiceArgs.
        arvolt::ServiceArgs const args{{},
                                       agent->getStreamRepo(),
                                       agent->getStreamTypeRepo(),
                                       agent->getBundleRepo(),
                                       agent->getServiceRepo(),
                                       agent->getServiceFactory(),
                                       agent->getLogger()};
        arvolt::Ticker ticker(logger());
        try {
            ticker.init(archive.GetRoot(), args);
        } catch (std::exception const& e) {
            // Needed after a failure too: init creates the timer before it reads the parts of the
            // configuration that can throw.
            ticker.shutdown();
            return e.what();
        }
        // Here the timer is already scheduled and may have ticked, so it is stopped before the
        // result is returned.
        ticker.shutdown();
        return "";
    }

    // Declared first and so destroyed last: the agent's directory and log lie below this path,
    // which is deleted with the object.
    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    Poco::AutoPtr<ErrorLines> errors;
    // In the order of adding, which the tests rely on when they pick a ticker by index or with
    // back().
    std::vector<std::shared_ptr<arvolt::ServiceDescriptor>> services;
};

// Counts the samples pushed into a stream.
struct PushCounter
{
    // Joins the three entries with bars, so "ab\n||0" stands for the output "ab\n", an empty error
    // and the result 0.
    void onPush(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        std::string const out = args.sample.GetString(args.sample.EntryId("out"));
        std::string const error = args.sample.GetString(args.sample.EntryId("error"));
        int const result = args.sample.GetInt32(args.sample.EntryId("result"), 0);
        shared.change([&] { texts.push_back(out + "|" + error + "|" + std::to_string(result)); });
    }
    SharedState shared;
    std::vector<std::string> texts;
};

} // namespace

// The order of the setup matters. The shell service comes first, because the ticker resolves its
// target while it is being made. The output stream must be in the repository by then as well,
// because a GlobalRepo source looks it up in its constructor. The subscription precedes the ticker
// so that the first push is counted.
TEST_F(TickerTest, CallsAShellCommandAtAFixedRateWithInlineInputAndGlobalOutput)
{
    ASSERT_TRUE(add("<Service Name=\"shell\" Type=\"ShellRun\"/>"));
    StreamType* result = agent->getStreamTypeRepo()->Get("ShellRun.CommandResult").Get(Version(1, 0, 0));
    auto* output = static_cast<HistoryStream*>(
        agent->getStreamRepo()->add("Ticks.results", new HistoryStream(result, 3)));
    PushCounter counter;
    arvolt::core::streamcore::StreamSubscription const subscription(
        arvolt::core::streamcore::Always(), Poco::delegate(&counter, &PushCounter::onPush));
    output->subscribe(subscription);

    Block block;
    block.service = "shell";
    block.method = "executeCommand";
    block.inputs =
        "<Script><Type>Inline</Type><Name>script</Name><Stream><Type>ShellRun.Command</Type>"
        "<Version>1.0.0</Version><MaxSize>1</MaxSize><Samples><Sample TimeStamp=\"1\"><Entries>"
        "<Entry Key=\"script\" Value=\"echo a;echo b\"/></Entries></Sample></Samples></Stream></Script>";
    block.outputs = "<Out><Type>GlobalRepo</Type><Name>out</Name><Stream>Ticks.results</Stream></Out>";
    auto ticker = add(tickerXml("timer", "<Interval>20</Interval>", block));
    ASSERT_TRUE(ticker);
    // Three results show that the timer repeats and does not fire just once.
    EXPECT_TRUE(counter.shared.waitFor([&] { return counter.texts.size() >= 3; }));
    // Stops the ticks before the subscription ends and before the texts are read without the lock.
    ticker->shutdown();
    output->unsubscribe(subscription);
    for (auto const& text : counter.texts) {
        EXPECT_EQ(text, "ab\n||0");
    }
    EXPECT_TRUE(errors->lines.empty());
}

// An inline stream belongs to its source and lives as long as the ticker, so what one call pushes
// is there for the next, while the inputs, to which nobody pushes, stay the same.
TEST_F(TickerTest, InlineStreamsKeepTheirSamplesAndEveryInputIsPassedInOrder)
{
    ASSERT_TRUE(add("<Service Name=\"rec\" Type=\"Recorder\"/>"));
    Block block;
    block.inputs = inlineNote("First", "one", "alpha") + inlineNote("Second", "two", "beta");
    block.outputs = inlineNote("Whatever", "out", "");
    ASSERT_TRUE(add(tickerXml("timer", fast, block)));
    Recorder& rec = recorder("rec");
    EXPECT_TRUE(rec.shared.waitFor([&] { return rec.outputSizes.size() >= 3; }));
    // The ticker was added last, so back() is the ticker and not the Recorder.
    services.back()->shutdown();
    auto const sizes = rec.shared.read<std::vector<unsigned>>([&] { return rec.outputSizes; });
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Each earlier call pushed one sample and MaxSize is 5, so the sizes run 0, 1, 2, 3, 4, 5
        // and then stay at 5.
        EXPECT_EQ(sizes[i], std::min<unsigned>(static_cast<unsigned>(i), 5)) << i;
        EXPECT_EQ(rec.inputTexts[i], "alpha;beta;");
    }
}

// Three lines prove that the exception did not end the timer. The empty quotes are the executor's
// name, which no configuration sets; 'blk' is the block's name from tickerXml.
TEST_F(TickerTest, AFailingMethodLogsOneLinePerTickAndTheCallsGoOn)
{
    ASSERT_TRUE(add("<Service Name=\"rec\" Type=\"Recorder\"/>"));
    Block block;
    block.method = "Fail";
    auto ticker = add(tickerXml("timer", fast, block));
    ASSERT_TRUE(ticker);
    EXPECT_TRUE(errors->shared.waitFor([&] { return errors->lines.size() >= 3; }));
    ticker->shutdown();
    for (auto const& line : errors->lines) {
        EXPECT_EQ(
            line,
            "Error in executor '': Could not execute method execution block 'blk'. Reason: target broke.");
    }
}

// Each ticker has a timer of its own, so all calls of one Recorder come from one thread, and the
// two threads differ from each other and from the test's.
TEST_F(TickerTest, TwoInstancesCallOnTwoThreads)
{
    ASSERT_TRUE(add("<Service Name=\"recA\" Type=\"Recorder\"/>"));
    ASSERT_TRUE(add("<Service Name=\"recB\" Type=\"Recorder\"/>"));
    Block block;
    block.inputs = inlineNote("A", "a", "x") + inlineNote("B", "b", "y");
    block.service = "recA";
    ASSERT_TRUE(add(tickerXml("timerA", fast, block)));
    // Only the target changes. The inputs are the same text, from which the second ticker builds
    // separate streams.
    block.service = "recB";
    ASSERT_TRUE(add(tickerXml("timerB", fast, block)));
    Recorder& a = recorder("recA");
    Recorder& b = recorder("recB");
    EXPECT_TRUE(a.shared.waitFor([&] { return a.inputTexts.size() >= 3; }));
    EXPECT_TRUE(b.shared.waitFor([&] { return b.inputTexts.size() >= 3; }));
    // The Recorders were added first, so indices 2 and 3 are the two tickers.
    services[2]->shutdown();
    services[3]->shutdown();
    ASSERT_EQ(a.threads.size(), 1u);
    ASSERT_EQ(b.threads.size(), 1u);
    EXPECT_NE(*a.threads.begin(), *b.threads.begin());
    EXPECT_EQ(a.threads.count(std::this_thread::get_id()), 0u);
}

// Holds a call inside "Slow" while another thread shuts the ticker down, then releases it and
// compares the counts taken when shutdown returned.
TEST_F(TickerTest, ShutdownWaitsForTheRunningCallAndNoCallFollows)
{
    ASSERT_TRUE(add("<Service Name=\"rec\" Type=\"Recorder\"/>"));
    Block block;
    block.method = "Slow";
    auto ticker = add(tickerXml("timer", fast, block));
    ASSERT_TRUE(ticker);
    Recorder& rec = recorder("rec");
    // Without this wait the shutdown could come before the first tick, and there would be no
    // running call to wait for.
    ASSERT_TRUE(rec.shared.waitFor([&] { return rec.entered >= 1; }));

    SharedState done;
    bool returned = false;
    // No count can be -1, so the value shows that the stopper has not stored its result yet.
    int finishedAtReturn = -1;
    int enteredAtReturn = -1;
    // Shutdown blocks until the held call ends, so it needs a thread of its own; on the test's
    // thread the release below would never be reached.
    std::thread stopper([&] {
        ticker->shutdown();
        int const finished = rec.shared.read<int>([&] { return rec.finished; });
        int const entered = rec.shared.read<int>([&] { return rec.entered; });
        done.change([&] {
            returned = true;
            finishedAtReturn = finished;
            enteredAtReturn = entered;
        });
    });
    EXPECT_FALSE(done.read<bool>([&] { return returned; })); // the call still holds it
    // Lets the held call finish, and with it the shutdown. Further ticks may slip in before the
    // timer is cancelled, which is why the counts are compared with each other and not with 1.
    rec.shared.change([&] { rec.released = true; });
    stopper.join();
    // The join has ended the stopper, so its results can be read here without the lock.
    EXPECT_TRUE(returned);
    EXPECT_EQ(finishedAtReturn, enteredAtReturn); // every call that started had ended
    // Read again later: an unchanged count means that no call has started since shutdown returned.
    EXPECT_EQ(rec.shared.read<int>([&] { return rec.entered; }), enteredAtReturn);
}

// Each variant copies the good block and spoils one field, so the expected text can come only from
// that field.
TEST_F(TickerTest, ConfigurationFailuresGiveTheirTexts)
{
    ASSERT_TRUE(add("<Service Name=\"rec\" Type=\"Recorder\"/>"));
    Block good;
    Block badExecutor = good;
    // Differs from the valid name only in case, which shows that types are compared exactly.
    badExecutor.executorType = "syncexecutor";
    Block badBlock = good;
    badBlock.blockType = "Method";
    Block badSource = good;
    // Has no stream element, which does not matter: the type is rejected before a source is built.
    badSource.inputs = "<In><Type>Global</Type><Name>in</Name></In>";
    Block missingStream = good;
    missingStream.inputs = "<In><Type>GlobalRepo</Type><Name>in</Name><Stream>no.such.stream</Stream></In>";
    Block missingService = good;
    missingService.service = "nobody";
    Block missingMethod = good;
    missingMethod.method = "";
    // Zero, negative, missing and unreadable intervals all break the same rule; for "soon" the
    // failed conversion is added as a reason.
    std::string const positive = "broke rule 'Is greater than 0'.";
    struct Case
    {
        std::string xml;
        std::string text;
    };
    Case const cases[] = {
        {tickerXml("t", "<Interval>0</Interval>", good), "Value at position 'Service/Interval' " + positive},
        {tickerXml("t", "<Interval>-5</Interval>", good), "Value at position 'Service/Interval' " + positive},
        {tickerXml("t", "", good), "Value at position 'Service/Interval' " + positive},
        {tickerXml("t", "<Interval>soon</Interval>", good),
         "Value at position 'Service/Interval' " + positive + " Reason: Cannot convert 'soon' to long"},
        {tickerXml("t", fast, badExecutor),
         "Could not create executor. Reason: Executor type does not exist."},
        {tickerXml("t", fast, badBlock),
         "Could not create execution block. Reason: Execution block type does not exist."},
        {tickerXml("t", fast, badSource),
         "Could not create param source. Reason: Param source type does not exist."},
        {tickerXml("t", fast, missingStream),
         "GlobalRepoParamSource 'in': Could not find stream with name 'no.such.stream'."},
        {tickerXml("t", fast, missingMethod), ""}, // an empty method name is read, and then not found
    };
    // An empty expected text does not mean success here: it asks for some message without fixing
    // its wording.
    for (auto const& c : cases) {
        std::string const text = initFails(c.xml);
        if (c.text.empty()) {
            EXPECT_FALSE(text.empty()) << c.xml;
        } else {
            EXPECT_EQ(text, c.text) << c.xml;
        }
    }
    // As with the empty method name, only the failure itself is checked and not its text.
    EXPECT_FALSE(initFails(tickerXml("t", fast, missingService)).empty());

    // Every form of a missing or non-positive initial delay means no delay, silently.
    for (std::string const delay : {"", "<InitialDelay>0</InitialDelay>", "<InitialDelay>-1</InitialDelay>",
                                    "<InitialDelay>later</InitialDelay>"}) {
        // An empty result means that init succeeded. The first entry adds nothing to the timing
        // and so covers the missing element.
        EXPECT_EQ(initFails(tickerXml("t", fast + delay, good)), "") << delay;
    }
    // Covers the whole test: neither the rejected configurations nor ticks that ran before a
    // shutdown logged an error to the agent's logger.
    EXPECT_TRUE(errors->lines.empty());
}
