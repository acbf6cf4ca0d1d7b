/*
 * Runs the packaged bundle inside a dummy agent and checks what the service pushes, stores and
 * refuses. A test writes its configuration as XML, creates the service, attaches a recorder to its
 * eventData stream and then triggers packages by method call, sample size, timer or shutdown. The
 * recorded bytes are parsed back and compared with the header layout and the stream samples. The
 * fixture points TMPDIR at a private directory, because session order files and dumps land there.
 * Dumps are tested in a child process, as their switch is read once per process.
 */
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/packager/PackageFormat.h>
#include <arvolt/packager/Records.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/ThrownText.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/Path.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

using namespace arvolt;
using core::streamcore::Sample;
using core::streamcore::StreamType;
using utils::Version;

// Expected in full in both duplicate cases: an id configured twice, and two services that both
// default to the agent's id.
std::string const duplicateText =
    "Service initialization failed. Reason: Configurable DeviceId should be unique "
    "across BatchPost Service instances. Please check the configuration.";

// A fresh id for each service keeps the uniqueness check and the order files of different services
// apart.
std::string newUuid()
{
    return Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
}

// Uses the byte order of Poco's copyTo, which is also how Transform fills the header.
std::vector<unsigned char> uuidBytes(std::string const& text)
{
    std::vector<unsigned char> bytes(16);
    Poco::UUID(text).copyTo(reinterpret_cast<char*>(bytes.data()));
    return bytes;
}

// Lowest byte first, whatever the host does: a 32-bit 1 gives 01 00 00 00. Widening to 64 bits
// first keeps the shift valid for each width used here.
template <class T> std::vector<unsigned char> littleEndian(T value)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes.push_back(
            static_cast<unsigned char>((static_cast<unsigned long long>(value) >> (8 * i)) & 0xFF));
    return bytes;
}

// One package read back with the package reader behind its 67 header bytes.
struct Package
{
    explicit Package(std::string const& bytes)
    {
        // Checked first, because the header copy below takes 67 bytes unconditionally.
        if (bytes.size() < 67)
            throw std::runtime_error("package shorter than its header");
        header.assign(bytes.begin(), bytes.begin() + 67);
        std::istringstream in(bytes.substr(67));
        // Both calls read from the same stream in turn: the shapes come first, and the samples can
        // only be read with their help.
        toShapes(in, shapes);
        toSamples(in, shapes, samples);
    }

    // A half-open range of header bytes: field(35, 39) returns the 4 bytes at offsets 35 to 38.
    std::vector<unsigned char> field(std::size_t from, std::size_t to) const
    {
        return std::vector<unsigned char>(header.begin() + static_cast<long>(from),
                                          header.begin() + static_cast<long>(to));
    }

    // A sample carries only a stream index, so its name is looked up in the shapes. An index
    // outside the table throws instead of reading past it.
    std::vector<SampleDataHelper> of(std::string const& stream) const
    {
        std::vector<SampleDataHelper> found;
        for (SampleDataHelper const& sample : samples)
            if (shapes.streams.at(sample.streamIndex).name == stream)
                found.push_back(sample);
        return found;
    }

    // Goes from the sample to its stream and from there to the type. Entry names stand in the type
    // and values in the sample, matched by position.
    std::string bytesOf(SampleDataHelper const& sample, std::string const& entry) const
    {
        SampleTypeHelper const& type = shapes.types.at(shapes.streams.at(sample.streamIndex).typeIndex);
        for (std::size_t i = 0; i < type.entries.size(); ++i)
            if (type.entries[i].name == entry)
                return std::string(sample.entries.at(i).bytes.begin(), sample.entries.at(i).bytes.end());
        throw std::runtime_error("no entry " + entry);
    }

    // Compares the width before copying, so a wrong entry type fails with a message instead of
    // giving a partial number. The bytes are taken in host order.
    template <class T> T number(SampleDataHelper const& sample, std::string const& entry) const
    {
        std::string const bytes = bytesOf(sample, entry);
        T value{};
        if (bytes.size() != sizeof value)
            throw std::runtime_error("entry " + entry + " has another width");
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }

    std::vector<unsigned char> header;
    SampleDataShapeHelper shapes;
    std::vector<SampleDataHelper> samples;
};

// Keeps the bytes of every package pushed into an "eventData" stream, from any thread.
class PackageRecorder
{
public:
    explicit PackageRecorder(IStream& stream)
        : stream_(stream),
          subscription_(core::streamcore::Always(), Poco::delegate(this, &PackageRecorder::onSample))
    {
        // Subscribed in the body, once the mutex and the package list exist, since a sample may
        // arrive from another thread straight away.
        stream_.subscribe(subscription_);
    }
    // The delegate holds a plain pointer to this object, so the subscription must end here, while
    // the stream still exists.
    ~PackageRecorder() { stream_.unsubscribe(subscription_); }

    void onSample(core::streamcore::SubscriptionArgs& args)
    {
        Sample sample(args.sample);
        std::string const bytes = sample.GetString(sample.EntryId("data"));
        // The timer delivers packages on its own thread while the test reads the list. The bytes
        // are extracted before the lock is taken.
        Poco::FastMutex::ScopedLock lock(mutex_);
        packages_.push_back(bytes);
    }

    std::size_t count() const
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        return packages_.size();
    }
    // Returns a copy, so the caller does not hold a reference into a vector that may grow
    // meanwhile.
    std::string bytes(std::size_t index) const
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        return packages_.at(index);
    }
    // The lock is already released when the package is parsed.
    Package package(std::size_t index) const { return Package(bytes(index)); }

private:
    IStream& stream_;
    core::streamcore::StreamSubscription subscription_;
    mutable Poco::FastMutex mutex_;
    std::vector<std::string> packages_;
};

// Tests fill this by position, as in {"bp1", device}, so name and deviceId have to stay the first
// two fields.
struct ServiceConfig
{
    std::string name;
    std::string deviceId; // none when empty
    // A size far above what the tests push and no timer: by default a package leaves only on
    // sendData or at shutdown.
    std::string trigger = "<PackageTrigger><Size>10000000</Size></PackageTrigger>";
    bool sendServiceInfo = false;
    std::string contractId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    std::string resources = "<Resources><Resource><Element>test.source</Element></Resource></Resources>";

    // An empty deviceId leaves the whole node out, which is how the default id is tested. Values
    // are inserted without escaping, so they must not contain XML markup.
    std::string xml() const
    {
        return "<Service Name=\"" + name + "\" Type=\"BatchPost\"><ConfigData><TenantId>tenant</TenantId>" +
               (deviceId.empty() ? "" : "<DeviceId>" + deviceId + "</DeviceId>") +
               "<DeviceCategory>category</DeviceCategory><DeviceType>type</DeviceType><Division>division</"
               "Division>"
               "<BusinessUnit>unit</BusinessUnit><SendServiceInfo>" +
               (sendServiceInfo ? "true" : "false") + "</SendServiceInfo><ContractId>" + contractId +
               "</ContractId>" + trigger + "</ConfigData>" + resources + "</Service>";
    }
};

// An agent with the BatchPost bundle whose temporary directory is a private one.
class BatchPostTest : public ::testing::Test
{
protected:
    // The temporary directory is redirected before the agent starts, so that what the service
    // writes there stays inside the test's own directory.
    void SetUp() override
    {
        char const* old = std::getenv("TMPDIR");
        hadTmp_ = old != nullptr;
        // Copied into a string, because the pointer from getenv may no longer be valid after
        // setenv.
        if (hadTmp_)
            oldTmp_ = old;
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
        // Stops here if the redirection did not take effect; otherwise the tests would look for
        // order files in the wrong place.
        ASSERT_EQ(Poco::Path::temp(), tmp_.path() + "/");

        Poco::File(base_.path("bundles")).createDirectories();
        Poco::File(base_.path("codeCache")).createDirectories();
        agent_ = std::make_unique<DummyArvolt>(base_.path("agent"), base_.path("agent.log"));
        Poco::FileInputStream archive(BATCHPOST_BUNDLE);
        bundle_ = agent_->getBundleRepo()->installBundle(archive);
        bundle_->start();
        raw_ = agent_->getStreamTypeRepo()->Get("Raw").Get(Version(1, 0, 0));
        // The default configuration names this stream, and init fails for an unknown one, so it
        // has to exist before a service is created.
        source_ = agent_->getStreamRepo()->add("test.source", new HistoryStream(raw_, 1));
    }

    void TearDown() override
    {
        // The order matters: recorders unsubscribe while their streams still exist, the bundle
        // pointer is dropped before the agent goes, and the environment is restored last.
        recorders_.clear();
        bundle_ = nullptr;
        agent_->shutdown();
        agent_.reset();
        if (hadTmp_)
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    ServiceArgs args()
    {
        return ServiceArgs{{},
                           agent_->getStreamRepo(),
                           agent_->getStreamTypeRepo(),
                           agent_->getBundleRepo(),
                           agent_->getServiceRepo(),
                           agent_->getServiceFactory(),
                           agent_->getLogger()};
    }

    // Exceptions from init pass through to the caller. The repository hands out a weak pointer, so
    // the result is null if the service is already gone.
    std::shared_ptr<ServiceDescriptor> create(ServiceConfig const& config)
    {
        std::istringstream text(config.xml());
        core::serialization::XmlArchive archive(text);
        return agent_->getServiceRepo()->addServiceAndInit(archive.GetRoot(), args()).lock();
    }

    // Returns a fixed text when nothing is thrown, so a comparison with the expected message fails
    // readably.
    std::string failure(ServiceConfig const& config)
    {
        try {
            create(config);
        } catch (std::exception const& e) {
            return e.what();
        }
        return "no exception";
    }

    // Initialises the existing service again, without a shutdown in between and without a new
    // entry in the repository.
    void reinit(ServiceDescriptor& service, ServiceConfig const& config)
    {
        std::istringstream text(config.xml());
        core::serialization::XmlArchive archive(text);
        service.init(archive.GetRoot(), args());
    }

    // Sees only packages pushed after this call. The reference stays valid when more recorders are
    // added, since the vector holds pointers and the recorders themselves do not move.
    PackageRecorder& record(std::string const& service)
    {
        recorders_.push_back(
            std::make_unique<PackageRecorder>(agent_->getStreamRepo()->get(service + ".eventData")));
        return *recorders_.back();
    }

    // Runs synchronously, so the package count can be checked on the next line.
    void sendData(ServiceDescriptor& service) { service.method("sendData").execute().synchronously(); }

    Sample latest(std::string const& path)
    {
        return agent_->getStreamRepo()->get<HistoryStream>(path).getLatest();
    }

    void push(std::string const& text)
    {
        Sample sample(raw_);
        sample.Set(sample.EntryId("data"), text);
        source_->pushNew(sample, CallerId());
    }

    std::string orderFile(std::string const& deviceId) { return tmp_.path(deviceId + "_sessionOrderId.txt"); }

    // Filters by prefix, because the order files share the directory.
    std::vector<std::string> dumps()
    {
        std::vector<std::string> names;
        for (Poco::DirectoryIterator it(tmp_.path()), end; it != end; ++it)
            if (it.name().rfind("BatchPost_", 0) == 0)
                names.push_back(it.name());
        return names;
    }

    testsupport::TempDir tmp_;
    testsupport::TempDir base_;
    bool hadTmp_ = false;
    std::string oldTmp_;
    std::unique_ptr<DummyArvolt> agent_;
    Poco::OSP::Bundle::Ptr bundle_;
    StreamType* raw_ = nullptr;
    IStream* source_ = nullptr;
    std::vector<std::unique_ptr<PackageRecorder>> recorders_;
};

TEST_F(BatchPostTest, TheBundleRegistersTheServiceItsTypesAndMembers)
{
    auto& creators = agent_->getServiceFactory()->creators;
    // Checked before the subscript below, which would insert an empty creator for a missing name.
    ASSERT_EQ(creators.count("BatchPost"), 1u);
    EXPECT_EQ(creators["BatchPost"]->versions, std::vector<Version>{Version(2, 7, 1)});
    struct Expected
    {
        char const* type;
        Version version;
        std::vector<std::pair<std::string, BaseType>> entries;
    };
    // Entries are listed in index order and compared by index, so a reordered type fails as well
    // as a renamed entry.
    std::vector<Expected> const types{
        {"BatchPost.AddStream", Version(1, 0, 0), {{"StreamName", BaseType::String}}},
        {"BatchPost.ConfigData",
         Version(1, 1, 0),
         {{"TenantId", BaseType::String},
          {"DeviceId", BaseType::String},
          {"DeviceCategory", BaseType::String},
          {"DeviceType", BaseType::String},
          {"Division", BaseType::String},
          {"BusinessUnit", BaseType::String},
          {"OSName", BaseType::String},
          {"OSArchitecture", BaseType::String},
          {"ClientVersion", BaseType::String}}},
        {"BatchPost.SessionInfo",
         Version(1, 0, 0),
         {{"SessionId", BaseType::String},
          {"SessionOrderId", BaseType::UInt32},
          {"SessionStartTime", BaseType::Int64},
          {"SessionEndTime", BaseType::Int64}}},
        {"BatchPost.ServiceInfo",
         Version(1, 0, 0),
         {{"ServiceName", BaseType::String},
          {"ServiceType", BaseType::String},
          {"Version", BaseType::String}}},
    };
    for (Expected const& expected : types) {
        StreamType* type = agent_->getStreamTypeRepo()->Get(expected.type).Get(expected.version);
        // Stops on a different count, since the loop uses the type's count to index the expected
        // entries.
        ASSERT_EQ(type->GetNumEntries(), expected.entries.size()) << expected.type;
        for (std::uint16_t i = 0; i < type->GetNumEntries(); ++i) {
            EXPECT_EQ(type->getEntry(i).name, expected.entries[i].first) << expected.type;
            EXPECT_EQ(type->GetType(i), expected.entries[i].second) << expected.type;
        }
    }

    std::shared_ptr<ServiceDescriptor> service = create({"bp1", newUuid()});
    ASSERT_TRUE(service);
    auto& streams = *agent_->getStreamRepo();
    EXPECT_EQ(streams.get("bp1.configData").streamType()->GetVersion(), Version(1, 1, 0));
    // Compares pointers: the stream must use the agent's registered Raw type itself, not an equal
    // one.
    EXPECT_EQ(streams.get("bp1.eventData").streamType(), raw_);
    EXPECT_TRUE(streams.get<HistoryStream>("bp1.serviceInfo").empty()) << "SendServiceInfo is off";

    // Starts from an empty Service root, so the values checked below can only come from serialize.
    core::serialization::XmlArchive archive("Service");
    core::serialization::NodeRef root = archive.GetRoot();
    service->serialize(root);
    EXPECT_EQ(root["ConfigData"]["TenantId"].GetValue(), "tenant") << "the configured node is written back";
    EXPECT_EQ(root["Resources"]["Resource"]["Element"].GetValue(), "test.source");
}

TEST_F(BatchPostTest, StoppingTheBundleTakesItsTypesAway)
{
    bundle_->stop();
    EXPECT_EQ(agent_->getServiceFactory()->creators.count("BatchPost"), 0u);
    for (char const* name :
         {"BatchPost.AddStream", "BatchPost.ConfigData", "BatchPost.SessionInfo", "BatchPost.ServiceInfo"}) {
        // Removal may leave an empty collection behind or none; both count as gone.
        core::streamcore::StreamTypeCollection* collection = agent_->getStreamTypeRepo()->GetPtr(name);
        EXPECT_TRUE(collection == nullptr || collection->objects.empty()) << name;
    }
    // Starting again shows that stop left nothing that blocks a second registration.
    bundle_->start();
    EXPECT_NE(agent_->getStreamTypeRepo()->Get("BatchPost.ConfigData").Get(Version(1, 1, 0)), nullptr);
}

TEST_F(BatchPostTest, FirstPackageCarriesTheInformationBehindTheObserverHeader)
{
    // A second service is set up first, so that the service information of bp1 has something to
    // list.
    std::string const otherDevice = newUuid();
    ServiceConfig first{"bp0", otherDevice};
    ASSERT_TRUE(create(first));

    std::string const device = newUuid();
    ServiceConfig config{"bp1", device};
    config.sendServiceInfo = true;
    std::shared_ptr<ServiceDescriptor> service = create(config);
    ASSERT_TRUE(service);
    // The recorder can only attach once init has created the stream. With the default trigger no
    // package is missed by then.
    PackageRecorder& packages = record("bp1");
    EXPECT_EQ(packages.count(), 0u) << "no trigger: nothing is sent before it is asked for";

    sendData(*service);
    ASSERT_EQ(packages.count(), 1u);
    // The random session id and the start time are read from the stream, to be compared with the
    // package header.
    Sample const session = latest("bp1.sessionInfo");
    std::string const sessionId = session.GetString(session.EntryId("SessionId"));
    std::int64_t const start = session.GetInt64(session.EntryId("SessionStartTime"), 0);
    {
        Package const package = packages.package(0);
        // Header layout: 3 lead bytes, device at 3, session at 19, session order id at 35, package
        // counter at 39, start time at 43 and contract at 51, which ends at 67.
        EXPECT_EQ(package.field(0, 3), (std::vector<unsigned char>{0x0E, 0x0C, 0}));
        EXPECT_EQ(package.field(3, 19), uuidBytes(device));
        EXPECT_EQ(package.field(19, 35), uuidBytes(sessionId));
        EXPECT_EQ(package.field(35, 39), littleEndian<std::uint32_t>(1));
        EXPECT_EQ(package.field(39, 43), littleEndian<std::uint32_t>(0));
        EXPECT_EQ(package.field(43, 51), littleEndian<std::int64_t>(start));
        EXPECT_EQ(package.field(51, 67), uuidBytes(config.contractId));

        auto const configs = package.of("bp1.configData");
        ASSERT_EQ(configs.size(), 1u);
        EXPECT_EQ(package.bytesOf(configs[0], "TenantId"), "tenant");
        EXPECT_EQ(package.bytesOf(configs[0], "DeviceId"), device);
        EXPECT_EQ(package.bytesOf(configs[0], "BusinessUnit"), "unit");
        EXPECT_EQ(package.bytesOf(configs[0], "OSName"), "");
        EXPECT_EQ(package.bytesOf(configs[0], "ClientVersion"), "");

        auto const sessions = package.of("bp1.sessionInfo");
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(package.bytesOf(sessions[0], "SessionId"), sessionId);
        EXPECT_EQ(package.number<std::uint32_t>(sessions[0], "SessionOrderId"), 1u);
        EXPECT_EQ(package.number<std::int64_t>(sessions[0], "SessionStartTime"), start);
        // A running session has no end yet, so the entry is 0.
        EXPECT_EQ(package.number<std::int64_t>(sessions[0], "SessionEndTime"), 0);

        auto const services = package.of("bp1.serviceInfo");
        ASSERT_EQ(services.size(), 1u) << "the other service; the new one is not listed during its own init";
        EXPECT_EQ(package.bytesOf(services[0], "ServiceName"), "bp0");
        EXPECT_EQ(package.bytesOf(services[0], "ServiceType"), "BatchPost");
        EXPECT_EQ(package.bytesOf(services[0], "Version"), "2.7.1");
        EXPECT_TRUE(package.of("test.source").empty());
    }

    push("hello");
    sendData(*service);
    ASSERT_EQ(packages.count(), 2u);
    {
        // The second package has counter 1 and a single sample: the configuration, session and
        // service information is not repeated.
        Package const package = packages.package(1);
        EXPECT_EQ(package.field(39, 43), littleEndian<std::uint32_t>(1));
        auto const values = package.of("test.source");
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(package.bytesOf(values[0], "data"), "hello");
        EXPECT_EQ(package.samples.size(), 1u);
    }
    sendData(*service);
    EXPECT_EQ(packages.count(), 2u) << "an empty cache sends nothing";
    EXPECT_TRUE(dumps().empty()) << "no dumps without AGGREGATION_DUMP";
    // A new device starts from 0, so its first session stores 1. The file is in host byte order,
    // and the expected text is that of a little-endian host.
    EXPECT_EQ(testsupport::readFile(orderFile(device)), std::string("\x01\x00\x00\x00", 4));

    // Uses the same DeviceId again, which shows that a service does not count as its own
    // duplicate.
    reinit(*service, config);
    sendData(*service);
    ASSERT_EQ(packages.count(), 3u);
    Package const again = packages.package(2);
    EXPECT_EQ(again.field(39, 43), littleEndian<std::uint32_t>(0)) << "a new init numbers from 0 again";
    // The second init read 1 from the file and took 2, while the package counter went back to 0.
    EXPECT_EQ(again.field(35, 39), littleEndian<std::uint32_t>(2));
    EXPECT_NE(again.field(19, 35), uuidBytes(sessionId));
    EXPECT_EQ(again.of("bp1.configData").size(), 1u);

    std::string const file = orderFile(device);
    EXPECT_EQ(testsupport::readFile(file), std::string("\x02\x00\x00\x00", 4));
    struct stat status
    {
    };
    // lstat describes the name itself, so a symbolic link would not pass as a regular file.
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask drops the file type and keeps the permission and special bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The second session of bp1 must leave the other device's count at 1.
    EXPECT_EQ(testsupport::readFile(orderFile(otherDevice)), std::string("\x01\x00\x00\x00", 4));
}

TEST_F(BatchPostTest, DeviceIdsAreUniqueAndDefaultToTheAgentsId)
{
    std::string const device = newUuid();
    ASSERT_TRUE(create({"bp1", device}));
    EXPECT_EQ(failure({"bp2", device}), duplicateText);
    // The first service stored 1 here. Had the rejected one begun a session too, the first byte
    // would be 2.
    EXPECT_FALSE(Poco::File(orderFile(device)).exists() &&
                 testsupport::readFile(orderFile(device)).at(0) != 1)
        << "the failed service counted no session";

    // The empty id leaves DeviceId out of the XML, so the agent's own id is used for the stream,
    // the order file and the header alike.
    std::shared_ptr<ServiceDescriptor> own = create({"bp3", ""});
    ASSERT_TRUE(own);
    std::string const agentId = agent_->getUUID();
    Sample const config = latest("bp3.configData");
    EXPECT_EQ(config.GetString(config.EntryId("DeviceId")), agentId);
    EXPECT_EQ(testsupport::readFile(orderFile(agentId)), std::string("\x01\x00\x00\x00", 4));
    PackageRecorder& packages = record("bp3");
    sendData(*own);
    ASSERT_EQ(packages.count(), 1u);
    EXPECT_EQ(packages.package(0).field(3, 19), uuidBytes(agentId));

    EXPECT_EQ(failure({"bp4", ""}), duplicateText) << "the second service without a DeviceId";
}

TEST_F(BatchPostTest, TheSessionOrderFileIsNeverFollowedOrTakenFromAnotherUser)
{
    // The target of the planted link. Its content is checked after the loop, to show that nothing
    // was written through the link.
    std::string const victim = tmp_.write("victim", "keep");
    // Each case puts something at the order file's path before the service starts and names the
    // refusal expected for it.
    struct Case
    {
        std::string what;
        std::function<void(std::string const&)> plant;
        std::string text;
    };
    // The FIFO has no writer, so a blocking open would hang the test instead of failing it.
    std::vector<Case> cases{
        {"symlink", [&](std::string const& path) { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); },
         "refused: it is a symbolic link"},
        {"dangling symlink",
         [&](std::string const& path) {
             // A link to nowhere must be refused like other links and not be mistaken for a
             // missing file, which would start the count at 1.
             ASSERT_EQ(::symlink(tmp_.path("nowhere").c_str(), path.c_str()), 0);
         },
         "refused: it is a symbolic link"},
        {"directory", [](std::string const& path) { Poco::File(path).createDirectories(); },
         "refused: it is not a regular file"},
        {"fifo", [](std::string const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "refused: it is not a regular file"},
    };
    // Giving a file away with chown needs root, so this case is left out for other users.
    if (::geteuid() == 0) {
        cases.push_back({"another user's file",
                         [](std::string const& path) {
                             // A well-formed file holding 7, so that only its owner can be the
                             // reason for the refusal.
                             testsupport::writeFile(path, std::string("\x07\x00\x00\x00", 4));
                             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                         },
                         "refused: it is not owned by the agent's user"});
    }
    // Shared by both loops, so each service gets a name of its own.
    int index = 0;
    for (Case const& c : cases) {
        std::string const device = newUuid();
        std::string const path = orderFile(device);
        c.plant(path);
        std::string const text = failure({"bp" + std::to_string(index++), device});
        EXPECT_EQ(text, "Session order file '" + path + "' " + c.text) << c.what;
        struct stat status
        {
        };
        // lstat looks at the planted entry itself, so the dangling link is found although its
        // target does not exist.
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << c.what << ": the planted thing stays";
    }
    EXPECT_EQ(testsupport::readFile(victim), "keep");

    // These ids would lead to a directory or to another place than the file, and are rejected by
    // their text alone.
    for (std::string const bad : {"..", ".", "a/b", "../escape"}) {
        std::string const text = failure({"bad" + std::to_string(index++), bad});
        EXPECT_EQ(text,
                  "DeviceId \"" + bad +
                      "\" cannot name the session order file: it must not be \".\" or \"..\", nor hold \"/\" "
                      "or a NUL character")
            << bad;
    }

    std::string const shortDevice = newUuid();
    // One byte 05 is read as 05 00 00 00, which is 5; the next id, 6, is then written with all 4
    // bytes.
    testsupport::writeFile(orderFile(shortDevice), std::string("\x05", 1));
    ASSERT_TRUE(create({"short", shortDevice}));
    EXPECT_EQ(testsupport::readFile(orderFile(shortDevice)), std::string("\x06\x00\x00\x00", 4))
        << "the missing bytes of a shorter file count as 0";
    struct stat status
    {
    };
    // The mode comes from the new file that replaced the short one, not from the file written by
    // the test.
    ASSERT_EQ(::stat(orderFile(shortDevice).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(BatchPostTest, ShutdownSendsTheSessionEndWithTheStartOfInit)
{
    // Gives the service information of bp1 another service to report.
    ASSERT_TRUE(create({"other", newUuid()}));
    ServiceConfig config{"bp1", newUuid()};
    config.sendServiceInfo = true;
    std::shared_ptr<ServiceDescriptor> service = create(config);
    ASSERT_TRUE(service);
    PackageRecorder& packages = record("bp1");
    // Sends the start information now, so that the package at shutdown holds only what came later.
    sendData(*service);
    ASSERT_EQ(packages.count(), 1u);
    // Taken before shutdown, since the session end becomes the latest sample of the same stream.
    Sample const started = latest("bp1.sessionInfo");
    std::int64_t const start = started.GetInt64(started.EntryId("SessionStartTime"), 0);
    // Left unsent in the cache on purpose: shutdown has to flush it together with the session end.
    push("last words");

    service->shutdown();
    ASSERT_EQ(packages.count(), 2u);
    Package const last = packages.package(1);
    EXPECT_EQ(last.field(39, 43), littleEndian<std::uint32_t>(1));
    auto const sessions = last.of("bp1.sessionInfo");
    ASSERT_EQ(sessions.size(), 1u);
    // The end event repeats the id and the start time of its session, so both events can be
    // matched.
    EXPECT_EQ(last.bytesOf(sessions[0], "SessionId"), started.GetString(started.EntryId("SessionId")));
    EXPECT_EQ(last.number<std::int64_t>(sessions[0], "SessionStartTime"), start);
    // Equality is allowed, because start and end may fall on the same clock reading.
    EXPECT_GE(last.number<std::int64_t>(sessions[0], "SessionEndTime"), start);
    EXPECT_EQ(last.of("test.source").size(), 1u);
    EXPECT_GE(last.of("bp1.serviceInfo").size(), 1u) << "the service information goes with the session end";

    push("after the end");
    sendData(*service);
    EXPECT_EQ(packages.count(), 2u) << "no stream feeds the cache after shutdown";
}

TEST_F(BatchPostTest, SamplesBeforeTheHeaderWaitForTheFirstPackage)
{
    ServiceConfig config{"bp1", newUuid()};
    // With a size of 1, a single sample is already enough to make a package due.
    config.trigger = "<PackageTrigger><Size>1</Size></PackageTrigger>";
    std::shared_ptr<ServiceDescriptor> service = create(config);
    ASSERT_TRUE(service);
    PackageRecorder& packages = record("bp1");
    EXPECT_EQ(packages.count(), 0u);

    push("due at once");
    // Checked without waiting: the package is built within the push itself.
    ASSERT_EQ(packages.count(), 1u) << "the trigger size asks for a package at every sample";
    Package const first = packages.package(0);
    EXPECT_EQ(first.field(0, 2), (std::vector<unsigned char>{0x0E, 0x0C}));
    // The recorder attached only after init, so it is the counter of 0 that shows no package left
    // earlier.
    EXPECT_EQ(first.field(39, 43), littleEndian<std::uint32_t>(0));
    // What init collected was held back and travels with the first sample in one package.
    EXPECT_EQ(first.of("bp1.configData").size(), 1u);
    EXPECT_EQ(first.of("bp1.sessionInfo").size(), 1u);
    EXPECT_EQ(first.of("test.source").size(), 1u);
    EXPECT_TRUE(first.of("bp1.serviceInfo").empty()) << "SendServiceInfo is off";
}

TEST_F(BatchPostTest, ThePackageTimer)
{
    ServiceConfig once{"once", newUuid()};
    // Poco's timer does not repeat with an interval of 0, so this service sends once, about 20
    // milliseconds after its start.
    once.trigger = "<PackageTrigger><Interval>0</Interval><InitialDelay>20</InitialDelay></PackageTrigger>";
    ServiceConfig periodic{"periodic", newUuid()};
    periodic.trigger =
        "<PackageTrigger><Interval>20</Interval><InitialDelay>20</InitialDelay></PackageTrigger>";
    ASSERT_TRUE(create(once));
    PackageRecorder& oncePackages = record("once");
    ASSERT_TRUE(create(periodic));
    PackageRecorder& periodicPackages = record("periodic");

    // The package comes from the timer thread, so the test polls for it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return oncePackages.count() == 1; }));
    EXPECT_EQ(oncePackages.package(0).of("once.configData").size(), 1u);

    // The sample reaches the caches of both services, but only the periodic one still has a timer
    // tick to come.
    push("timed");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Searches the packages recorded so far, since it is not known which tick picks up the
        // sample.
        for (std::size_t i = 0; i < periodicPackages.count(); ++i)
            if (periodicPackages.package(i).of("test.source").size() == 1)
                return true;
        return false;
    }));
}

TEST_F(BatchPostTest, AddStreamMethod)
{
    ServiceConfig config{"bp1", newUuid()};
    // Without resources the cache is fed no sample stream until addStream is called.
    config.resources = "";
    std::shared_ptr<ServiceDescriptor> service = create(config);
    ASSERT_TRUE(service);
    PackageRecorder& packages = record("bp1");
    // Sends the start information first, so that package 1 below holds the streams under test.
    sendData(*service);

    // A null input runs the method with no parameter, which is the first error case.
    auto call = [&](HistoryStream const* input) {
        ExecutionObject execution = service->method("addStream").execute();
        if (input != nullptr)
            execution.withInputParam(*input);
        execution.synchronously();
    };
    EXPECT_EQ(testsupport::thrownText<std::invalid_argument>([&] { call(nullptr); }),
              "BatchPost service : Input stream cannot be empty inside the addStream");

    HistoryStream request(agent_->getStreamTypeRepo()->Get("BatchPost.AddStream").Get(Version(1, 0, 0)), 1);
    // The input stream exists but holds no sample yet, which gives a different error from no
    // input.
    EXPECT_THROW(call(&request), core::streamcore::SampleNotFoundException);
    Sample named(request.streamType());
    named.Set(named.EntryId("StreamName"), std::string("test.missing"));
    request.pushNew(named, CallerId());
    // The named stream does not exist. The same service is used on, so a failed call must leave it
    // working.
    EXPECT_THROW(call(&request), std::exception);
    named.Set(named.EntryId("StreamName"), std::string("test.source"));
    request.pushNew(named, CallerId());
    call(&request);

    // Another type with "StreamName" at another place.
    StreamType* otherType = agent_->getStreamTypeRepo()->Add("test.Request")->Add(Version(1, 0, 0));
    // StreamName stands at index 1 here and at 0 in the service's own type, so the method must
    // find it by name. Taking the first entry would look for a stream called "not a stream".
    otherType->Add("Comment", BaseType::String, 1).Add("StreamName", BaseType::String, 1);
    IStream* second = agent_->getStreamRepo()->add("test.second", new HistoryStream(raw_, 1));
    HistoryStream other(otherType, 1);
    Sample otherSample(otherType);
    otherSample.Set(otherSample.EntryId("Comment"), std::string("not a stream"));
    otherSample.Set(otherSample.EntryId("StreamName"), std::string("test.second"));
    other.pushNew(otherSample, CallerId());
    call(&other);

    // Each stream gets its own text, so that mixed-up samples would show.
    push("first");
    Sample secondSample(raw_);
    secondSample.Set(secondSample.EntryId("data"), std::string("second"));
    second->pushNew(secondSample, CallerId());
    sendData(*service);
    ASSERT_EQ(packages.count(), 2u);
    Package const package = packages.package(1);
    // Asserted before the first element is used below.
    ASSERT_EQ(package.of("test.source").size(), 1u);
    EXPECT_EQ(package.bytesOf(package.of("test.source")[0], "data"), "first");
    ASSERT_EQ(package.of("test.second").size(), 1u);
    EXPECT_EQ(package.bytesOf(package.of("test.second")[0], "data"), "second");
}

TEST_F(BatchPostTest, ConfigurationErrorsFailInit)
{
    ServiceConfig missing{"bp1", newUuid()};
    missing.resources = "<Resources><Resource><Element>test.nothing</Element></Resource></Resources>";
    // Only the failure itself is required; the wording belongs to the stream lookup.
    EXPECT_NE(failure(missing), "no exception");
    ServiceConfig noConfig{"bp2", newUuid()};
    // Written by hand, because ServiceConfig puts ConfigData into its XML in each case.
    EXPECT_EQ(testsupport::thrownText<std::exception>([&] {
                  std::istringstream text("<Service Name=\"bp2\" Type=\"BatchPost\"/>");
                  core::serialization::XmlArchive archive(text);
                  agent_->getServiceRepo()->addServiceAndInit(archive.GetRoot(), args());
              }),
              "ConfigurationParserAggregation 'ConfigData': node missing.");
    // The unknown stream fails init before a session order id is taken, so no number is used up.
    EXPECT_FALSE(Poco::File(orderFile(missing.deviceId)).exists()) << "no session began";
}

// Runs in a process of its own with AGGREGATION_DUMP set, since the flag is read once per process.
TEST_F(BatchPostTest, DISABLED_DumpChild)
{
    // Fails at once when the test is started directly without the variable, instead of later for
    // want of dumps.
    ASSERT_TRUE(std::getenv("AGGREGATION_DUMP") != nullptr);
    std::string const victim = tmp_.write("victim", "keep");
    ServiceConfig config{"bp1", newUuid()};
    std::shared_ptr<ServiceDescriptor> service = create(config);
    ASSERT_TRUE(service);
    PackageRecorder& packages = record("bp1");

    // Read anew for each session, because dump files carry the session id in their names.
    auto sessionId = [&] {
        Sample const session = latest("bp1.sessionInfo");
        return session.GetString(session.EntryId("SessionId"));
    };
    std::string const first = sessionId();
    std::string const dump0 = tmp_.path("BatchPost_" + first + "_0.bin");
    std::string const dump1 = tmp_.path("BatchPost_" + first + "_1.bin");
    // A link and an old file stand at the first two dump names. Both have to be replaced, and the
    // link's target must stay as it was.
    ASSERT_EQ(::symlink(victim.c_str(), dump0.c_str()), 0);
    testsupport::writeFile(dump1, "old");

    sendData(*service);
    ::unsetenv("AGGREGATION_DUMP"); // read once, at the first package
    sendData(*service);             // empty: no dump, no count
    // Gives the closing package a sample; its dump is the one expected at the second name.
    push("closing");
    service->shutdown();
    // Begins a second session in the same process, to see how its dump is numbered.
    reinit(*service, config);
    std::string const second = sessionId();
    sendData(*service);

    ASSERT_EQ(packages.count(), 3u);
    // The last name ends in 2 although its session is new: the dump number runs on across inits,
    // while the header's package counter restarts at 0.
    std::vector<std::string> const expected{dump0, dump1, tmp_.path("BatchPost_" + second + "_2.bin")};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        struct stat status
        {
        };
        ASSERT_EQ(::lstat(expected[i].c_str(), &status), 0) << expected[i];
        EXPECT_TRUE(S_ISREG(status.st_mode)) << expected[i];
        EXPECT_EQ(status.st_mode & 07777, 0600u) << expected[i];
        // A dump holds the same bytes as the package pushed at that position, header included.
        EXPECT_EQ(testsupport::readFile(expected[i]), packages.bytes(i)) << expected[i];
    }
    EXPECT_EQ(testsupport::readFile(victim), "keep");
    // Three packages, three dumps: the empty send in between left no file.
    EXPECT_EQ(dumps().size(), 3u);
}

TEST_F(BatchPostTest, DumpsInAProcessOfTheirOwn)
{
    // An empty value is enough, since it is the presence of the variable that the child checks.
    Poco::Process::Env env{{"AGGREGATION_DUMP", ""}};
    Poco::Pipe out;
    // The DISABLED_ prefix keeps the child test out of normal runs, so it has to be enabled
    // explicitly and picked by the filter.
    std::vector<std::string> const arguments{"--gtest_also_run_disabled_tests",
                                             "--gtest_filter=BatchPostTest.DISABLED_DumpChild"};
    // Starts this same test binary again. Output and errors share one pipe, so a failure message
    // can show both.
    Poco::ProcessHandle child =
        Poco::Process::launch("/proc/self/exe", arguments, Poco::Path::current(), nullptr, &out, &out, env);
    Poco::PipeInputStream output(out);
    // Read to the end before waiting: a child that fills the pipe would block, and wait would
    // never return.
    std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    int const code = child.wait();
    EXPECT_EQ(code, 0) << text;
    // The exit code is also 0 when the filter matches no test, so the text has to show that one
    // ran.
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

} // namespace
