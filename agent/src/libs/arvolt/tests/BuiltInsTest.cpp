/*
 * Checks the stream types and streams that are set up for a client at start. The types are
 * registered first in a type repository, then the streams are created from them in a stream
 * repository, partly at the top level and partly in a group named after the client id. The log
 * type decides whether the RemoteLogger type and stream exist, and a RemoteChannel passed in is
 * connected to that stream.
 */
#include "BuiltIns.h"

#include <arvolt/core/RemoteChannel.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

namespace {

using arvolt::HistoryStream;
using arvolt::LogType;
using arvolt::core::addBuiltInStreams;
using arvolt::core::addBuiltInStreamTypes;
using arvolt::core::BuiltInIdentity;
using arvolt::core::RemoteChannel;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamRepository;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::utils::Version;

std::string const clientId = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";

class BuiltIns : public ::testing::Test
{
protected:
    // The types have to be added before the streams that use them. Both calls get the same log
    // type, since a RemoteLogger stream needs the type that the first call registers.
    void add(LogType type, RemoteChannel* channel)
    {
        addBuiltInStreamTypes(types, type);
        addBuiltInStreams(streams, types, type,
                          BuiltInIdentity{clientId, "Scanner", "Vendor Inc", "2.7.1.77009f538"}, channel);
    }

    Poco::Logger& logger = Poco::Logger::get("BuiltInsTest");
    StreamTypeRepository types{logger, '.'};
    // Declared after types and therefore destroyed before it, because the streams point to stream
    // types kept there. The '.' separates group and stream in names such as clientId +
    // ".ClientInfo".
    StreamRepository streams{logger, '.'};
};

TEST_F(BuiltIns, TypesInOrderWithTheirEntries)
{
    RemoteChannel::Ptr channel(new RemoteChannel);
    add(LogType::File | LogType::Remote, channel.get());
    // entries and baseTypes run in parallel: the base type at index i belongs to the entry name at
    // index i.
    struct Row
    {
        std::string name;
        Version version;
        std::vector<std::string> entries;
        std::vector<arvolt::BaseType> baseTypes;
    };
    using B = arvolt::BaseType;
    // ServiceStatus appears twice because both versions stay available side by side; version 2.0.0
    // adds two entries behind Active.
    Row const rows[] = {
        {"BaseClientInfo", Version(1, 0, 0), {"ClientId"}, {B::String}},
        {"ClientInfo",
         Version(1, 0, 0),
         {"ClientName", "Vendor", "FileVersion", "ProductVersion"},
         {B::String, B::String, B::String, B::String}},
        {"GlobalConfig", Version(1, 0, 0), {"Content"}, {B::String}},
        {"RemoteLogger",
         Version(1, 0, 0),
         {"TimeStamp", "LogLevel", "LogMessage"},
         {B::String, B::String, B::String}},
        {"ServiceStatus", Version(1, 0, 0), {"Active"}, {B::Bool}},
        {"ServiceStatus",
         Version(2, 0, 0),
         {"Active", "ErrNo", "ErrDescription"},
         {B::Bool, B::Int8, B::String}},
        {"BundleDeployment",
         Version(1, 0, 0),
         {"Id", "Command", "Version", "Name", "Payload"},
         {B::String, B::UInt32, B::String, B::String, B::String}},
        {"BundleDeploymentReport",
         Version(1, 0, 0),
         {"RequestID", "RetCode", "RetDescription"},
         {B::String, B::Int32, B::String}},
    };
    for (auto const& row : rows) {
        auto const* type = types.Get(row.name).Get(row.version);
        // Stops the test here, because the next lines use the pointer.
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_EQ(type->GetEntryNames(), row.entries) << row.name;
        for (std::uint16_t i = 0; i < row.baseTypes.size(); ++i) {
            EXPECT_EQ(type->GetType(i), row.baseTypes[i]) << row.name << " " << i;
        }
    }
    // Asking for the latest version of a name with 1.0.0 and 2.0.0 must give 2.0.0.
    EXPECT_EQ(types.Get("ServiceStatus").Get(Version::Latest())->GetVersion(), Version(2, 0, 0));
}

TEST_F(BuiltIns, StreamsHoldOneSampleOfTheNewestTypeAndTheFirstSamples)
{
    RemoteChannel::Ptr channel(new RemoteChannel);
    add(LogType::Console | LogType::Remote, channel.get());

    // BaseClientInfo lies outside the client's group, so the client id can be read without knowing
    // the group's name.
    auto& clientInfo = streams.get<HistoryStream>("BaseClientInfo");
    EXPECT_EQ(clientInfo.maxSize(), 1u);
    Sample const id = clientInfo.getLatest();
    EXPECT_EQ(id.GetString(id.EntryId("ClientId")), clientId);

    ASSERT_NE(streams.GetGroupPtr(clientId), nullptr);
    for (std::string const name :
         {"RemoteLogger", "BundleDeployment", "BundleDeploymentReport", "ClientInfo", "GlobalConfig"}) {
        auto* stream = streams.getPtr<HistoryStream>(clientId + "." + name);
        ASSERT_NE(stream, nullptr) << name;
        EXPECT_EQ(stream->maxSize(), 1u) << name;
        EXPECT_EQ(stream->streamType(), types.Get(name).Get(Version::Latest())) << name;
        // ClientInfo is the one stream in this list that starts with a sample. For "GlobalConfig"
        // the comparison gives true, so that stream must be empty.
        EXPECT_EQ(stream->empty(), name != "ClientInfo") << name;
    }
    Sample const info = streams.get<HistoryStream>(clientId + ".ClientInfo").getLatest();
    EXPECT_EQ(info.GetString(info.EntryId("ClientName")), "Scanner");
    EXPECT_EQ(info.GetString(info.EntryId("Vendor")), "Vendor Inc");
    // The identity has a single version text, which fills both FileVersion and ProductVersion.
    EXPECT_EQ(info.GetString(info.EntryId("FileVersion")), "2.7.1.77009f538");
    EXPECT_EQ(info.GetString(info.EntryId("ProductVersion")), "2.7.1.77009f538");
    // The ServiceStatus types are registered, but no stream is created for them, neither at the
    // top level nor in the group.
    EXPECT_EQ(streams.getPtr("ServiceStatus"), nullptr);
    EXPECT_EQ(streams.getPtr(clientId + ".ServiceStatus"), nullptr);

    // The channel now writes into the group's RemoteLogger stream.
    channel->log(Poco::Message("src", "hello", Poco::Message::PRIO_NOTICE));
    Sample const line = streams.get<HistoryStream>(clientId + ".RemoteLogger").getLatest();
    EXPECT_EQ(line.GetString(line.EntryId("LogMessage")), "hello");
    // PRIO_NOTICE has the value 5 in Poco. The entry is a string, so the number arrives as text.
    EXPECT_EQ(line.GetString(line.EntryId("LogLevel")), "5");
    // Disconnects the channel from a stream that belongs to the fixture's repository.
    channel->setStream(nullptr);
}

TEST_F(BuiltIns, WithoutRemoteNoRemoteLoggerTypeOrStream)
{
    // The last case has the Remote bit set (1 + 8 = 9) and still gets no RemoteLogger, so Null
    // takes precedence over Remote.
    for (LogType type : {LogType::File, LogType::Null, LogType::Null | LogType::Remote}) {
        // Fresh repositories for each log type keep the results of one pass out of the next.
        StreamTypeRepository localTypes(logger, '.');
        StreamRepository localStreams(logger, '.');
        addBuiltInStreamTypes(localTypes, type);
        addBuiltInStreams(localStreams, localTypes, type, BuiltInIdentity{clientId, "", "", ""}, nullptr);
        EXPECT_EQ(localTypes.GetPtr("RemoteLogger"), nullptr);
        EXPECT_EQ(localStreams.getPtr(clientId + ".RemoteLogger"), nullptr);
        // Shows that the other streams were created, so the missing RemoteLogger is not due to an
        // empty repository.
        EXPECT_NE(localStreams.getPtr(clientId + ".GlobalConfig"), nullptr);
    }
}

} // namespace
