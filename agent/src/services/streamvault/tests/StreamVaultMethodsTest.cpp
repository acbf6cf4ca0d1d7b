/*
 * Drives the service's methods from outside, through a whole agent with the bundle installed,
 * instead of calling the class directly. A test fills one input sample, call() runs the named
 * method synchronously, and the status and message in the output stream come back as a Result.
 * Effects are then checked in the agent's stream repository and, for stored data, in the database
 * file through a separate connection. The fixture needs its order: bundle first, then the source
 * streams, then the service that refers to them.
 */
#include "StoreFixture.h"

#include "BufferedStream.h"
#include "ThrottledStreamStorage.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

namespace vault_test {
namespace {

using arvolt::utils::Version;

// Mirrors the Status and ErrorMessage entries shared by the result types of the methods under
// test.
struct Result
{
    bool status;
    std::string message;
};

// An agent with the bundle started and one StreamVault instance "vault" with a SQLite storage.
class StreamVaultMethods : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent = std::make_unique<arvolt::DummyArvolt>(base.path() + "/agent", base.path() + "/agent.log");
        Poco::FileInputStream archive(STREAMVAULT_BUNDLE);
        // The bundle has to be started before addServiceAndInit() below asks for the service type
        // StreamVault.
        agent->getBundleRepo()->installBundle(archive)->start();
        auto* streams = agent->getStreamRepo();
        // Both streams must exist before the service is added, because "kept" names them as Source
        // and Observe and a missing source is an error.
        streams->add("src", new arvolt::HistoryStream(types.value, 10));
        streams->add("status", new arvolt::HistoryStream(types.status, 1));
        // WriteCache is 100, far above the handful of samples a test pushes, so data reaches the
        // file when a test flushes and not because the cache ran full.
        vault = agent->addServiceAndInit(
            "<Service Name=\"vault\" "
            "Type=\"StreamVault\"><Storages><Storage><Name>db</Name><Backend>SQLite</Backend>"
            "<Filename>" +
            database +
            "</Filename><ReadAhead>10</ReadAhead><WriteCache>100</WriteCache></Storage></Storages>"
            "<Streams><Stream Name=\"kept\" Source=\"src\" Observe=\"status\" Storage=\"db\"/></Streams>"
            "</Service>");
        ASSERT_TRUE(vault);
    }

    void TearDown() override
    {
        // The test gives up its own reference first, so it holds none while the agent shuts down.
        vault.reset();
        agent->shutdown();
    }

    arvolt::core::streamcore::StreamType* type(std::string const& name, Version const& version)
    {
        return agent->getStreamTypeRepo()->Get(name).Get(version);
    }

    // Calls the method with one input sample filled by the setter; false when no result came.
    template <class Fill>
    bool call(std::string const& method, std::string const& input, Version const& version,
              std::string const& output, Fill const& fill, Result& result, bool withOutput = true)
    {
        // The version applies to the input type alone; the output type is looked up as 1.0.0. Both
        // streams keep a single sample, as one call takes one and returns one.
        arvolt::HistoryStream in(type(input, version), 1);
        arvolt::HistoryStream out(type(output, Version(1, 0, 0)), 1);
        Sample sample(in.streamType());
        fill(sample);
        in.pushNew(sample, CallerId());
        auto execution = vault->method(method).execute();
        execution.withInputParam(in);
        if (withOutput)
            execution.withOutputParam(out);
        execution.synchronously();
        // An empty output leaves the caller's result untouched, so the return value has to be
        // checked before the result is read.
        if (out.empty())
            return false;
        Sample const latest = out.getLatest();
        result = {latest.GetBool(latest.EntryId("Status"), 0),
                  latest.GetString(latest.EntryId("ErrorMessage"))};
        return true;
    }

    // Makes a stream that reads "src" and observes "status". MaxSize is set to 5 in each call,
    // also when a storage is named; unlike the configuration section, the method is expected to
    // accept the two together.
    Result create(Version const& version, std::string const& name, std::string const& storage,
                  std::string const& throttle = "")
    {
        Result result{};
        bool const got = call(
            "CreateBufferedStream", "StreamVault.BufferedStreamCreate", version,
            "StreamVault.BufferedStreamCreateResult",
            [&](Sample& s) {
                s.Set(s.EntryId("Name"), name);
                s.Set(s.EntryId("Source"), std::string("src"));
                s.Set(s.EntryId("Observe"), std::string("status"));
                s.Set(s.EntryId("MaxSize"), 0, 5u);
                s.Set(s.EntryId("Storage"), storage);
                // Version 1.0.0 of the input is used without a throttle, so the entry is set only
                // where the type has it. A throttle passed along with a type lacking the entry is
                // dropped silently.
                if (s.GetStreamType()->EntryExists("OutputThrottle"))
                    s.Set(s.EntryId("OutputThrottle"), throttle);
            },
            result);
        EXPECT_TRUE(got);
        return result;
    }

    Result truncate(std::string const& stream)
    {
        Result result{};
        EXPECT_TRUE(call(
            "truncateStream", "StreamVault.StreamTruncate", Version(1, 0, 0),
            "StreamVault.StreamTruncateResult", [&](Sample& s) { s.Set(s.EntryId("Stream"), stream); },
            result));
        return result;
    }

    TestTypes types;
    Poco::TemporaryFile base;
    // Initialised from base, so base has to be declared above it. Members are destroyed in reverse
    // order, which takes the agent down before its directory and the stream types go.
    std::string database = base.path() + "/data/vault.db";
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> vault;
};

TEST_F(StreamVaultMethods, CreateBufferedStreamWithBothInputVersions)
{
    Result const first = create(Version(1, 0, 0), "made10", "");
    EXPECT_TRUE(first.status);
    EXPECT_EQ(first.message, "Success");
    Result const second = create(Version(1, 1, 0), "made11", "db", "5/s");
    EXPECT_TRUE(second.status) << second.message;
    auto* streams = agent->getStreamRepo();
    // The throttle "5/s" shows in the type of the storage behind the new stream, not in the
    // method's result.
    EXPECT_NE(dynamic_cast<arvolt::ThrottledStreamStorage*>(
                  streams->get<arvolt::BufferedStream>("made11").streamStorage().get()),
              nullptr);
    // A throttle without storage is ignored on this path.
    EXPECT_TRUE(create(Version(1, 1, 0), "plain11", "", "5/s").status);
    // A second creation under a taken name must fail and say so, rather than replace the stream.
    Result const again = create(Version(1, 0, 0), "made10", "");
    EXPECT_FALSE(again.status);
    EXPECT_EQ(again.message, "Stream \"made10\" already exists");
    Result const unknown = create(Version(1, 0, 0), "other", "nothing");
    EXPECT_EQ(unknown.message, "Storage \"nothing\" does not exists");
}

TEST_F(StreamVaultMethods, TruncateStream)
{
    // "src" is a HistoryStream and not a buffered one. The expected text is that of std::bad_cast,
    // which a failed dynamic_cast to a reference throws.
    Result const plain = truncate("src");
    EXPECT_FALSE(plain.status);
    EXPECT_EQ(plain.message, std::bad_cast().what());
    auto& src = agent->getStreamRepo()->get("src");
    for (int i = 0; i < 5; ++i)
        src.pushNew(types.valueSample(i), CallerId());
    auto& kept = agent->getStreamRepo()->get<arvolt::BufferedStream>("kept");
    // The flush writes the five samples pushed so far. The sixth, pushed afterwards, stays in the
    // write cache, so the file holds 5 rows while the stream has taken 6 samples.
    kept.streamStorage()->flush();
    src.pushNew(types.valueSample(9), CallerId());
    EXPECT_EQ(FileView(database).count("kept"), 5);
    Result const done = truncate("kept");
    EXPECT_TRUE(done.status) << done.message;
    // Truncation has to clear both places: the sample waiting in memory and the five rows in the
    // file.
    EXPECT_EQ(kept.streamStorage()->recordsCountIncoming(), 0u);
    EXPECT_EQ(FileView(database).count("kept"), 0);
}

TEST_F(StreamVaultMethods, AddDowncounterPublishesInTheMemberGroup)
{
    Result result{};
    ASSERT_TRUE(call(
        "AddDowncounter", "StreamVault.DowncounterAdd", Version(1, 0, 0), "StreamVault.DowncounterAddResult",
        [&](Sample& s) {
            s.Set(s.EntryId("Name"), std::string("one"));
            s.Set(s.EntryId("Stream"), std::string("kept"));
            // The initial count travels as a string, although the event publishes it as a 64-bit
            // number.
            s.Set(s.EntryId("Initial"), std::string("1"));
            s.Set(s.EntryId("StreamType"), std::string("HistoryStream"));
        },
        result));
    EXPECT_TRUE(result.status) << result.message;
    // The event stream's name is put together from the service, "Stats", the buffered stream and
    // the counter: vault, Stats, kept, one.
    auto& event = agent->getStreamRepo()->get<arvolt::HistoryStream>("vault.Stats.kept.one");
    // The observed status turns true first, then a single value follows, which is enough for a
    // counter that starts at 1.
    agent->getStreamRepo()->get("status").pushNew(types.statusSample(true), CallerId());
    agent->getStreamRepo()->get("src").pushNew(types.valueSample(1), CallerId());
    // The event arrives asynchronously, so the test polls for it before reading the sample.
    ASSERT_TRUE(waitUntil([&] { return !event.empty(); }));
    EXPECT_EQ(event.getLatest().GetUInt64(0, 0), 1u);
}

} // namespace
} // namespace vault_test
