/*
 * Checks how agent log lines travel from a Poco logger to their destinations. One fixture builds
 * loggers through initAgentLogger and reads back the files they write; the other drives a
 * RemoteChannel directly and records the samples its stream hands to a subscriber. Both look at
 * re-entry: a subscriber that logs while it is being notified must neither hang nor feed the
 * stream again. The channel is given a plain pointer to its stream, so a test that attaches a
 * local stream detaches it before that stream ends.
 */
#include "AgentLogger.h"
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/TempDir.h>

#include <arvolt/core/RemoteChannel.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/RegularExpression.h>
#include <Poco/StringTokenizer.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using arvolt::BaseType;
using arvolt::HistoryStream;
using arvolt::LogProperties;
using arvolt::LogType;
using arvolt::core::initAgentLogger;
using arvolt::core::RemoteChannel;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::SubscriptionArgs;
using arvolt::testsupport::TempDir;

std::vector<std::string> lines(std::string const& text)
{
    std::vector<std::string> result;
    // Empty pieces are dropped, so the newline that ends the last line does not add to the count.
    for (auto const& line : Poco::StringTokenizer(text, "\n", Poco::StringTokenizer::TOK_IGNORE_EMPTY)) {
        result.push_back(line);
    }
    return result;
}

// A logger of its own per test, removed from the registry afterwards.
class AgentLogger : public ::testing::Test
{
protected:
    ~AgentLogger() override { Poco::Logger::destroy(name); }

    // The bits of the type choose the channels; remote is filled in only when the Remote bit takes
    // effect and stays null otherwise.
    Poco::Logger& init(int level, LogType type, LogProperties const& properties)
    {
        return initAgentLogger(name, level, type, properties, remote);
    }

    // gtest sets the current test before it constructs the fixture, so its name is already
    // available in this initialiser.
    std::string const name =
        "Arvolt_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir dir;
    RemoteChannel::Ptr remote;
};

TEST_F(AgentLogger, FileLinesHaveDateTimePriorityAndText)
{
    std::string const file = dir.path("agent.log");
    // Level 6 is Poco's information priority, so debug, at 7, is filtered out. Flushing puts each
    // line on disk at once, because the file is read while the logger still has it open.
    Poco::Logger& logger = init(6, LogType::File, {{"path", file}, {"flush", "true"}});
    EXPECT_EQ(logger.name(), name);
    EXPECT_EQ(logger.getLevel(), 6);
    EXPECT_TRUE(remote.isNull());
    logger.warning("disk almost full");
    logger.information("started");
    logger.debug("not at level 6");

    auto const written = lines(arvolt::testsupport::readFile(file));
    ASSERT_EQ(written.size(), 2u);
    Poco::RegularExpression const format(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \[(\w+)\]: (.*)$)");
    std::vector<std::string> parts;
    // split returns the number of captured strings with the whole match first: 1 + 2 groups = 3.
    ASSERT_EQ(format.split(written[0], parts), 3) << written[0];
    EXPECT_EQ(parts[1], "Warning");
    EXPECT_EQ(parts[2], "disk almost full");
    ASSERT_EQ(format.split(written[1], parts), 3) << written[1];
    EXPECT_EQ(parts[1], "Information");
    EXPECT_EQ(parts[2], "started");
}

TEST_F(AgentLogger, FilePathsAreExpanded)
{
    setenv("ARVOLT_LOGGING_TEST_DIR", dir.path().c_str(), 1);
    Poco::Logger& logger = init(8, LogType::File,
                                {{"path", "$ARVOLT_LOGGING_TEST_DIR/a.log"},
                                 {"rotation", "1 K"},
                                 {"secondaryPath", "$ARVOLT_LOGGING_TEST_DIR/b.log"}});
    // One short line stays far below the 1 K rotation limit, so it belongs in a.log.
    logger.fatal("to a");
    EXPECT_NE(arvolt::testsupport::readFile(dir.path("a.log")).find("to a"), std::string::npos);
}

TEST_F(AgentLogger, NullWinsOverEveryOtherBit)
{
    std::string const file = dir.path("null.log");
    Poco::Logger& logger = init(8, LogType::Null | LogType::File | LogType::Remote, {{"path", file}});
    logger.fatal("nowhere");
    EXPECT_TRUE(remote.isNull());
    EXPECT_FALSE(Poco::File(file).exists());
}

TEST_F(AgentLogger, NoDestinationIsRefused)
{
    try {
        // A value with no bits set selects nothing, even though a path is supplied. FAIL returns
        // from the test and throws nothing, so the handler below sees only what init throws.
        init(6, LogType{}, {{"path", dir.path("x.log")}});
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Invalid logger settings. Can't initialize.");
    }
}

TEST_F(AgentLogger, PropertyTheFileChannelRefusesThrowsItsPocoException)
{
    // Properties are handed on to the channel unfiltered, so a key it does not know surfaces as
    // Poco's own exception type.
    EXPECT_THROW(init(6, LogType::File, {{"path", dir.path("x.log")}, {"colour", "red"}}), Poco::Exception);
}

TEST_F(AgentLogger, RemoteGetsAChannelOfItsOwn)
{
    std::string const file = dir.path("unused.log");
    init(6, LogType::Console | LogType::Remote, {{"path", file}});
    EXPECT_FALSE(remote.isNull());
    EXPECT_FALSE(Poco::File(file).exists()) << "without File no file channel is made";
}

// A "RemoteLogger" stream fed by a remote channel.
class RemoteLog : public ::testing::Test
{
protected:
    RemoteLog()
    {
        type.Add("TimeStamp", BaseType::String, 1)
            .Add("LogLevel", BaseType::String, 1)
            .Add("LogMessage", BaseType::String, 1);
        channel->setStream(&stream);
    }

    void onSample(void const*, SubscriptionArgs& args)
    {
        // Recorded before the hook runs, so a sample counts as received even when the hook throws.
        received.push_back(args.sample);
        if (whenNotified) {
            whenNotified();
        }
    }

    void subscribe()
    {
        stream.subscribe(arvolt::core::streamcore::StreamSubscription(
            arvolt::core::streamcore::Always(), Poco::delegate(this, &RemoteLog::onSample)));
    }

    // Declared before the stream that points to it, and the stream before the channel that points
    // to that: members are destroyed in reverse order, so no pointer outlives its target.
    StreamType type;
    HistoryStream stream{&type, 10};
    RemoteChannel::Ptr channel{new RemoteChannel};
    std::vector<Sample> received;
    std::function<void()> whenNotified;
};

TEST_F(RemoteLog, AWarningBecomesASampleWithLevelFourAndAUtcTimeStamp)
{
    subscribe();
    channel->log(Poco::Message("src", "low battery", Poco::Message::PRIO_WARNING));
    ASSERT_EQ(received.size(), 1u);
    Sample const& sample = received[0];
    // Poco's PRIO_WARNING is 4, and the level is stored as text.
    EXPECT_EQ(sample.GetString(sample.EntryId("LogLevel")), "4");
    EXPECT_EQ(sample.GetString(sample.EntryId("LogMessage")), "low battery");
    std::string const stamp = sample.GetString(sample.EntryId("TimeStamp"));
    EXPECT_TRUE(Poco::RegularExpression(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+Z$)").match(stamp))
        << stamp;
}

TEST_F(RemoteLog, DetachedChannelPushesNothing)
{
    subscribe();
    channel->setStream(nullptr);
    channel->log(Poco::Message("src", "gone", Poco::Message::PRIO_ERROR));
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(stream.empty());
}

TEST_F(RemoteLog, ASubscriberThatLogsDoesNotDeadlockAndItsLineIsDropped)
{
    subscribe();
    // The nested call runs on the same thread, inside the outer notification; a plain lock held
    // across it would hang here.
    whenNotified = [this] { channel->log(Poco::Message("src", "nested", Poco::Message::PRIO_ERROR)); };
    channel->log(Poco::Message("src", "outer", Poco::Message::PRIO_ERROR));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].GetString(received[0].EntryId("LogMessage")), "outer");

    // The guard is released again: the next line goes through.
    whenNotified = nullptr;
    channel->log(Poco::Message("src", "after", Poco::Message::PRIO_ERROR));
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(AgentLogger, ALineLoggedByARemoteLoggerSubscriberReachesTheFileWithoutDeadlock)
{
    std::string const file = dir.path("agent.log");
    Poco::Logger& logger = init(6, LogType::File | LogType::Remote, {{"path", file}, {"flush", "true"}});
    StreamType type;
    type.Add("TimeStamp", BaseType::String, 1)
        .Add("LogLevel", BaseType::String, 1)
        .Add("LogMessage", BaseType::String, 1);
    HistoryStream stream(&type, 4);
    struct Subscriber
    {
        Poco::Logger& logger;
        int calls = 0;
        void on(void const*, SubscriptionArgs&)
        {
            ++calls;
            logger.error("from the subscriber");
        }
    } subscriber{logger};
    stream.subscribe(arvolt::core::streamcore::StreamSubscription(
        arvolt::core::streamcore::Always(), Poco::delegate(&subscriber, &Subscriber::on)));
    remote->setStream(&stream);
    logger.warning("outer");
    // The fixture's remote outlives this local stream, so it must let go of it first.
    remote->setStream(nullptr);

    EXPECT_EQ(subscriber.calls, 1);
    EXPECT_EQ(stream.size(), 1u) << "the nested line is not pushed again";
    auto const written = lines(arvolt::testsupport::readFile(file));
    ASSERT_EQ(written.size(), 2u);
    // The file receives the outer line before the remote channel notifies the subscriber, whose
    // own line therefore comes second.
    EXPECT_NE(written[0].find("[Warning]: outer"), std::string::npos) << written[0];
    EXPECT_NE(written[1].find("[Error]: from the subscriber"), std::string::npos) << written[1];
}

TEST_F(RemoteLog, SubscriberExceptionReachesTheLoggingCode)
{
    subscribe();
    whenNotified = [] { throw std::runtime_error("subscriber failed"); };
    EXPECT_THROW(channel->log(Poco::Message("src", "x", Poco::Message::PRIO_ERROR)), std::runtime_error);
    whenNotified = nullptr;
    // Both count: "x" was recorded before the hook threw, and "y" arrives only if the throw
    // released the re-entry guard.
    channel->log(Poco::Message("src", "y", Poco::Message::PRIO_ERROR));
    EXPECT_EQ(received.size(), 2u) << "the channel is usable after the exception";
}

} // namespace
