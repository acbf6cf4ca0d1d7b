/*
 * Checks the commands that ask another agent to install or uninstall a bundle. A command becomes
 * one sample in the BundleDeployment stream of the target's group, and the returned UUID is that
 * sample's Id. The fixture sets up two agents with such a stream and a group without one, so the
 * tests can tell a wrong target from an unknown group and from a missing stream. Failures must
 * leave the streams empty, and a subscriber's exception comes back to the caller.
 */
#include "RemoteBundleCommands.h"

#include <arvolt/core/BundleCommandExceptions.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/TemporaryFile.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using arvolt::BaseType;
using arvolt::HistoryStream;
using arvolt::core::BundleFileNotFoundException;
using arvolt::core::UuidNotFoundException;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamRepository;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeRepository;

struct Command
{
    std::string id;
    unsigned command;
    std::string payload, name, version;
};

Command read(Sample const& sample)
{
    return Command{sample.GetString(sample.EntryId("Id")), sample.GetUInt32(sample.EntryId("Command"), 0),
                   sample.GetString(sample.EntryId("Payload")), sample.GetString(sample.EntryId("Name")),
                   sample.GetString(sample.EntryId("Version"))};
}

// Two agents' groups, each with its deployment stream, and one group without one.
struct RemoteBundleCommands : ::testing::Test
{
    StreamTypeRepository types{Poco::Logger::get("RemoteBundleCommandsTest"), '.'};
    // Refers to the type inside types, so types must be declared first. The entries are added in
    // the constructor, before a stream is created from the type.
    StreamType& deployment = *types.Add("BundleDeployment")->Add(arvolt::utils::Version(1, 0, 0));
    StreamRepository streams{Poco::Logger::get("RemoteBundleCommandsTest"), '.'};
    Poco::UUID const self = Poco::UUIDGenerator::defaultGenerator().createRandom();
    Poco::UUID const peer = Poco::UUIDGenerator::defaultGenerator().createRandom();
    Poco::UUID const bare = Poco::UUIDGenerator::defaultGenerator().createRandom();
    Poco::TemporaryFile bundleFile;

    RemoteBundleCommands()
    {
        deployment.Add("Id", BaseType::String, 1)
            .Add("Command", BaseType::UInt32, 1)
            .Add("Version", BaseType::String, 1)
            .Add("Name", BaseType::String, 1)
            .Add("Payload", BaseType::String, 1);
        for (Poco::UUID const& agent : {self, peer}) {
            // A history of 10 keeps several commands at once; with a size of 1 the second install
            // would push out the first.
            streams.AddGroup(agent.toString())->add("BundleDeployment", new HistoryStream(&deployment, 10));
        }
        // This group exists but has no deployment stream, which separates that failure from an
        // unknown target.
        streams.AddGroup(bare.toString());
    }

    HistoryStream& deploymentOf(Poco::UUID const& agent)
    {
        return streams.get<HistoryStream>(agent.toString() + ".BundleDeployment");
    }

    std::string writeBundle(std::string const& bytes)
    {
        // Binary mode keeps the bytes as they are, and trunc replaces earlier content. The stream
        // is closed when the function returns, before the caller uses the path.
        Poco::FileOutputStream out(bundleFile.path(), std::ios::binary | std::ios::trunc);
        out << bytes;
        return bundleFile.path();
    }
};

TEST_F(RemoteBundleCommands, InstallCarriesTheWholeFileToTheTargetOnly)
{
    char const raw[] = "PK\0\x03\x04\xff\0 archive \0";
    // The length comes from sizeof, less the terminator, because the text contains zero bytes and
    // would otherwise be cut after "PK". The result has 17 bytes, and the last one is a zero, so a
    // lost tail would show up.
    std::string const bytes(raw, sizeof raw - 1);
    ASSERT_EQ(bytes.size(), 17u);
    std::string const path = writeBundle(bytes);
    Poco::UUID const first = arvolt::core::installRemoteBundle(streams, path, peer);
    Poco::UUID const second = arvolt::core::installRemoteBundle(streams, path, peer);
    // Installing the same file twice gives two separate commands, each with its own id.
    EXPECT_NE(first, second);

    std::vector<Sample> const samples = deploymentOf(peer).getAll();
    ASSERT_EQ(samples.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        Command const c = read(samples[i]);
        // Samples come back in the order in which they were written, so index 0 belongs to the
        // first install.
        EXPECT_EQ(c.id, (i == 0 ? first : second).toString());
        EXPECT_EQ(c.command, 1u);
        EXPECT_EQ(c.payload, bytes);
        EXPECT_EQ(c.name, "");
        EXPECT_EQ(c.version, "");
    }
    EXPECT_TRUE(deploymentOf(self).empty());
}

TEST_F(RemoteBundleCommands, UninstallCarriesNameAndVersionAsGiven)
{
    // The blank, the quotes and the leading zero in "1.02.3" must arrive unchanged; the version is
    // not rewritten as 1.2.3.
    Poco::UUID const id = arvolt::core::uninstallRemoteBundle(streams, "com.example.B \"x\"", "1.02.3", self);
    ASSERT_EQ(deploymentOf(self).size(), 1u);
    Command const c = read(deploymentOf(self).getLatest());
    EXPECT_EQ(c.id, id.toString());
    EXPECT_EQ(c.command, 2u);
    EXPECT_EQ(c.payload, "");
    EXPECT_EQ(c.name, "com.example.B \"x\"");
    EXPECT_EQ(c.version, "1.02.3");
    EXPECT_TRUE(deploymentOf(peer).empty());
}

TEST_F(RemoteBundleCommands, TargetTextsAreParsedWhateverTheirCase)
{
    std::string upper = peer.toString();
    // The parameter is unsigned char because toupper is undefined for negative char values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(arvolt::core::parseTargetUuid(upper), peer);
    // The last text is a real UUID without its final character, 35 characters in place of 36.
    for (std::string const& text :
         {std::string("not-a-uuid"), std::string(""), peer.toString().substr(0, 35)}) {
        try {
            arvolt::core::parseTargetUuid(text);
            ADD_FAILURE() << "parsed " << text;
        } catch (UuidNotFoundException const& e) {
            EXPECT_EQ(std::string(e.what()), "UUID not found (" + text + ")");
            EXPECT_EQ(e.uuid(), text);
        }
    }
}

TEST_F(RemoteBundleCommands, UnknownTargetsAndUnreadableFilesAreRefusedWithoutASample)
{
    std::string const path = writeBundle("bytes");
    // A freshly made UUID for which no group was added.
    Poco::UUID const unknown = Poco::UUIDGenerator::defaultGenerator().createRandom();
    // The message must quote the target's UUID. An exception of another type is not caught and
    // fails the test.
    auto expectUuidError = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (UuidNotFoundException const& e) {
            EXPECT_EQ(std::string(e.what()), "UUID not found (" + unknown.toString() + ")");
        }
    };
    expectUuidError([&] { arvolt::core::installRemoteBundle(streams, path, unknown); });
    expectUuidError([&] { arvolt::core::uninstallRemoteBundle(streams, "B", "1.0.0", unknown); });

    // A directory exists but cannot be read as a bundle, so existence alone must not be enough.
    Poco::TemporaryFile directory;
    directory.createDirectories();
    for (std::string const& bad : {std::string("/nonexistent/b.bndl"), std::string(), directory.path()}) {
        try {
            arvolt::core::installRemoteBundle(streams, bad, peer);
            ADD_FAILURE() << "installed " << bad;
        } catch (BundleFileNotFoundException const& e) {
            EXPECT_EQ(std::string(e.what()), "Bundle file not found (" + bad + ")");
            EXPECT_EQ(e.path(), bad);
        }
    }

    // The file is readable and the group exists, so the missing stream is the cause. The exception
    // is the repository's own and not UuidNotFoundException.
    EXPECT_THROW(arvolt::core::installRemoteBundle(streams, path, bare),
                 arvolt::core::streamcore::ItemNotFoundException);
    EXPECT_THROW(arvolt::core::uninstallRemoteBundle(streams, "B", "1.0.0", bare),
                 arvolt::core::streamcore::ItemNotFoundException);
    // None of the refused calls may have left a sample behind, not even for a valid target with a
    // bad file.
    EXPECT_TRUE(deploymentOf(peer).empty());
    EXPECT_TRUE(deploymentOf(self).empty());
}

// A subscriber that rejects each sample by throwing from its callback.
struct Refuser
{
    void onSample(arvolt::core::streamcore::SubscriptionArgs&)
    {
        throw std::runtime_error("refused by subscriber");
    }
};

TEST_F(RemoteBundleCommands, ASubscribersExceptionReachesTheCaller)
{
    Refuser refuser;
    arvolt::core::streamcore::StreamSubscription subscription(arvolt::core::streamcore::Always(),
                                                              Poco::delegate(&refuser, &Refuser::onSample));
    // Subscribed before the command is sent, so the callback runs as part of the uninstall call.
    deploymentOf(peer).subscribe(subscription);
    try {
        arvolt::core::uninstallRemoteBundle(streams, "B", "1.0.0", peer);
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        // The original text shows that the exception passes through the stream and the command
        // function unchanged.
        EXPECT_EQ(std::string(e.what()), "refused by subscriber");
    }
    // The stream lives in the fixture and outlasts the local subscription and refuser, so the link
    // must be removed before they are destroyed.
    deploymentOf(peer).unsubscribe(subscription);
}

} // namespace
