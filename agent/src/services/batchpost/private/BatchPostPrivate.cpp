/*
 * Collects samples of configured streams in a cache and publishes them as binary packages on the
 * service's own "eventData" stream. A package is started by the cache's trigger, the timer, the
 * sendData method or shutdown, and they all meet in sendDataPackage. setMembers creates the member
 * streams first; init then builds cache, session and package header, and shutdown ends the session
 * with a last package. The flag sessionRunning_ ties these together: while it is false, no package
 * leaves.
 */
#include "BatchPostPrivate.h"

#include "AggregationPackageHeader.h"
#include "BatchPostStreamTypeManager.h"
#include "ConfigurationParserAggregation.h"
#include "PrivateFile.h"
#include "SessionOrderFile.h"
#include "Transform.h"

#include <arvolt/packager/Records.h>
#include <arvolt/parcelkit/LoggerWrapper.h>
#include <arvolt/parcelkit/MutexWrapper.h>
#include <arvolt/parcelkit/SampleDataCacheAV.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ParamViewCollection.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/DateTime.h>
#include <Poco/Environment.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/Thread.h>
#include <Poco/UUIDGenerator.h>

#include <mutex>
#include <stdexcept>

namespace arvolt {

using core::streamcore::Sample;
using utils::Version;

namespace {

// Compared with the type names of other services to find further instances of this one.
char const* const serviceType = "BatchPost";

// One dump counter for the whole process; the lock keeps two packages off one file name and lets a
// failed write leave the count as it was.
std::mutex dumpMutex;
unsigned long long dumpCounter = 0;

bool dumpRequested()
{
    // Looked up once per process, so a later change of the environment has no effect. The variable
    // only has to exist; its value is not read.
    static bool const requested = Poco::Environment::has("AGGREGATION_DUMP");
    return requested;
}

void setText(Sample& sample, char const* entry, std::string const& text)
{
    sample.Set(sample.EntryId(entry), text);
}

} // namespace

BatchPost::~BatchPost() = default;

BatchPostPrivate::BatchPostPrivate(Poco::Logger& logger) : Service(logger), timer_(0, 0) {}

BatchPostPrivate::~BatchPostPrivate()
{
    // Poco lets a running callback finish before stop returns, so no timer package can still be
    // using the cache when it is deleted.
    timer_.stop();
    delete cache_;
    group_.reset();
}

void BatchPostPrivate::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    group_ = members.streamGroup();
    Method::StreamType* any = types.Get("Any").Get(Version(1, 0, 0));

    struct MemberStream
    {
        char const* name;
        char const* type;
        Version version;
    };
    // init builds its stream paths from these names, so a rename here needs one there.
    MemberStream const memberStreams[] = {
        {"configData", "BatchPost.ConfigData", Version(1, 1, 0)},
        {"sessionInfo", "BatchPost.SessionInfo", Version(1, 0, 0)},
        {"serviceInfo", "BatchPost.ServiceInfo", Version(1, 0, 0)},
        {"eventData", "Raw", Version(1, 0, 0)},
    };
    for (MemberStream const& member : memberStreams) {
        Method::StreamType* type = types[member.type].Get(member.version);
        // A HistoryStream because verifyAndGenerateDeviceId in another instance reads the latest
        // "configData" sample back through that type.
        members.addStream(member.name, new HistoryStream(type, 1));
    }

    addNativeMethod<BatchPost>(members, "addStream", any, nullptr, &BatchPost::addStream);
    addNativeMethod<BatchPost>(members, "sendData", nullptr, nullptr, &BatchPost::sendData);
}

// Can run again on the same object: timer, flag and cache are reset before the new session is
// built. The order of the later steps matters, as the device id feeds the configuration sample and
// the session order file, and the session feeds the package header.
void BatchPostPrivate::init(INode const& node, ServiceArgs const& args)
{
    streams_ = args.streamRepository;
    services_ = args.serviceRepository;

    ConfigurationParserAggregation parser(getLogger());
    parser.parseConfiguration(node, streams_);
    options_ = parser.options();
    std::vector<AggregationResource> const resources = parser.resources();

    std::string const clientId = getUUID(*streams_).toString();

    // A timer package must not reach the cache while it is replaced.
    timer_.stop();
    sessionRunning_ = false;
    delete cache_;
    // Cleared before the new cache is made, so that an exception in between cannot lead the
    // destructor to delete the old one twice.
    cache_ = nullptr;
    // The cache calls back here when its own trigger fires. Until sessionRunning_ is set, such a
    // call returns without taking a package.
    cache_ = new SampleDataCacheAV([this] { sendDataPackage(); });
    cache_->setLogger(new LoggerWrapper(getLogger()));
    cache_->mutex = new MutexWrapper;
    if (options_.triggerSize() != 0)
        cache_->setTriggerSize(options_.triggerSize());

    // Has to come before the information streams are published, since they carry the final device
    // id.
    verifyAndGenerateDeviceId(clientId);
    createConfigStreamHandlers(resources);

    // The group is held weakly and may be gone, hence the check before its name is used.
    std::shared_ptr<core::streamcore::StreamGroup> const group = group_.lock();
    if (!group)
        throw core::streamcore::GroupNotFoundException("Could not find aggregation stream group");
    std::string const prefix = group->GetFullName() + streams_->groupSeparator();
    eventDataPath_ = prefix + "eventData";
    configDataPath_ = prefix + "configData";
    sessionInfoPath_ = prefix + "sessionInfo";
    serviceInfoPath_ = prefix + "serviceInfo";

    // Each information stream joins the cache before its first sample, so the first package holds them.
    addStream(configDataPath_, "");
    publishConfigInfo();
    addStream(sessionInfoPath_, "");
    publishSessionInfo(SessionStart);
    if (options_.shouldSendServiceInfo()) {
        addStream(serviceInfoPath_, "");
        publishServiceInfo();
    }

    ObserverHeader header;
    // Reads the session as well as the options, so it must follow publishSessionInfo, which fills
    // in the id, order id and start time.
    Transform::transform(options_, session_, header);
    cache_->setPackageHeader(new batchpost::AggregationPackageHeader(header));
    // From here on packages may leave; the header is in place.
    sessionRunning_ = true;

    if (options_.packageTriggerExists()) {
        PackageTriggerInfo const& trigger = options_.packageTriggerInfo();
        timer_.setStartInterval(trigger.initialDelay());
        // A period of 0 makes a Poco timer fire once: with a delay of 5000 and an interval of 0,
        // one package goes out after five seconds and no more follow.
        timer_.setPeriodicInterval(trigger.interval());
        timer_.start(Poco::TimerCallback<BatchPostPrivate>(*this, &BatchPostPrivate::onAggregationTimer));
    }
}

// Ends the session in a fixed order: stop the timer, publish the closing samples, detach the
// cache, send what it holds. A second call finds sessionRunning_ false and publishes no second
// end.
void BatchPostPrivate::shutdown()
{
    timer_.stop();
    // A service whose init failed has no session to end and sends no last package.
    bool const ending = sessionRunning_;
    if (ending) {
        // Published while the cache is still subscribed, so that the last package contains the end
        // of the session.
        publishSessionInfo(SessionEnd);
        if (options_.shouldSendServiceInfo())
            publishServiceInfo();
    }
    if (cache_ != nullptr) {
        cache_->unsubscribe();
        // Must run before sessionRunning_ is cleared, or it would return without sending. The
        // cache object itself stays until the next init or the destructor.
        sendDataPackage();
        cache_->cleanup();
    }
    sessionRunning_ = false;
    // Time for the last package to travel on before the agent goes on shutting down.
    if (ending)
        Poco::Thread::sleep(1000);
}

void BatchPostPrivate::addStream(std::string const& streamName, std::string const& rule)
{
    // Before the first init there is no cache, and the request is dropped without an error.
    if (cache_ == nullptr)
        return;
    IStream& stream = streams_->get(streamName);
    cache_->addStream(streamName, rule, *stream.streamType(), streams_);
}

void BatchPostPrivate::createConfigStreamHandlers(std::vector<AggregationResource> const& resources)
{
    for (AggregationResource const& resource : resources)
        addStream(resource.element, resource.rule);
}

// Settles the device id and refuses one that another BatchPost instance already published.
// Instances are compared through the latest sample of their "configData" stream, so one that has
// published nothing yet is passed over.
void BatchPostPrivate::verifyAndGenerateDeviceId(std::string const& generatedId)
{
    if (options_.deviceId().empty())
        options_.setDeviceId(generatedId);
    std::shared_ptr<core::streamcore::StreamGroup> const own = group_.lock();
    for (std::weak_ptr<ServiceDescriptor> const& entry : services_->services()) {
        // The list holds weak references; a service that has gone meanwhile is skipped.
        std::shared_ptr<ServiceDescriptor> const descriptor = entry.lock();
        if (!descriptor || descriptor->typeInfo().name != serviceType)
            continue;
        std::shared_ptr<core::streamcore::StreamGroup> const group = descriptor->memberGroup().lock();
        // A new init of this service still finds its own earlier configuration.
        if (!group || group == own)
            continue;
        HistoryStream& configData = group->get<HistoryStream>("configData");
        if (configData.empty())
            continue;
        Sample const latest = configData.getLatest();
        if (latest.GetString(latest.EntryId("DeviceId")) == options_.deviceId())
            throw ServiceInitException(
                "Configurable DeviceId should be unique across BatchPost Service instances. "
                "Please check the configuration.");
    }
    batchpost::SessionOrderFile::checkDeviceId(options_.deviceId());
}

void BatchPostPrivate::publishConfigInfo() const
{
    IStream& stream = streams_->get(configDataPath_);
    Sample sample(stream.streamType());
    setText(sample, "TenantId", options_.tenantId());
    setText(sample, "DeviceId", options_.deviceId());
    setText(sample, "DeviceCategory", options_.deviceCategory());
    setText(sample, "DeviceType", options_.deviceType());
    setText(sample, "Division", options_.division());
    setText(sample, "BusinessUnit", options_.businessUnit());
    setText(sample, "OSName", options_.osName());
    setText(sample, "OSArchitecture", options_.osArchitecture());
    setText(sample, "ClientVersion", options_.clientVersion());
    stream.pushNew(sample, CallerId());
}

// Pushes one sample per living service, so a repository with five services gives five samples,
// each with name, type and version.
void BatchPostPrivate::publishServiceInfo() const
{
    IStream& stream = streams_->get(serviceInfoPath_);
    for (std::weak_ptr<ServiceDescriptor> const& entry : services_->services()) {
        std::shared_ptr<ServiceDescriptor> const descriptor = entry.lock();
        if (!descriptor)
            continue;
        Sample sample(stream.streamType());
        setText(sample, "ServiceName", descriptor->name());
        setText(sample, "ServiceType", descriptor->typeInfo().name);
        setText(sample, "Version", descriptor->typeInfo().version.toString());
        stream.pushNew(sample, CallerId());
    }
}

// The start marker creates a new session; the end marker reuses the stored id, order id and start
// time, so that both samples can be matched.
void BatchPostPrivate::publishSessionInfo(SessionMarker const& marker)
{
    Poco::Int64 const now = Poco::DateTime().utcTime();
    if (marker == SessionStart) {
        std::string const sessionId = Poco::UUIDGenerator::defaultGenerator().createOne().toString();
        // The order file depends on the device id, which therefore has to be settled by now.
        std::uint32_t const orderId =
            batchpost::SessionOrderFile(Poco::Path::temp(), options_.deviceId()).next();
        session_.setSessionId(sessionId);
        session_.setSessionOrderId(orderId);
        session_.setSessionStartTime(now);
    }
    IStream& stream = streams_->get(sessionInfoPath_);
    // The sample's own time is made from the same clock reading as the start or end entry, so the
    // two agree.
    Sample sample(stream.streamType(), Poco::Timestamp::fromUtcTime(now));
    setText(sample, "SessionId", session_.sessionId());
    sample.Set(sample.EntryId("SessionOrderId"), 0, static_cast<unsigned>(session_.sessionOrderId()));
    sample.Set(sample.EntryId("SessionStartTime"), 0, static_cast<long long>(session_.sessionStartTime()));
    // An end time of 0 marks a session that is still running; only the closing sample carries a
    // real one.
    sample.Set(sample.EntryId("SessionEndTime"), 0, static_cast<long long>(marker == SessionEnd ? now : 0));
    stream.pushNew(sample, CallerId());
}

void BatchPostPrivate::sendDataPackage()
{
    // Before the header is in place a package would go out without it; the samples wait in the cache.
    if (cache_ == nullptr || !sessionRunning_)
        return;
    std::vector<char> package = cache_->createPackage();
    // An empty cache yields no bytes, and then no sample is published either.
    if (package.empty())
        return;
    IStream& stream = streams_->get(eventDataPath_);
    Sample sample(stream.streamType());
    // The range runs from the first byte to one past the last, and the package stays alive until
    // the function returns.
    sample.Set(sample.EntryId("data"), std::make_pair(package.data(), package.data() + package.size()));
    stream.pushNew(sample, CallerId());
    // Comes after the push, so a dump that fails cannot hold the package back.
    if (dumpRequested())
        dump(package);
}

void BatchPostPrivate::dump(std::vector<char> const& package) const
{
    std::lock_guard<std::mutex> lock(dumpMutex);
    Poco::Path path(Poco::Path::temp());
    // The counter is shared by all instances, so numbers within one session can have gaps: if
    // session A writes 0 and session B writes 1, A goes on with 2.
    path.setFileName("BatchPost_" + session_.sessionId() + "_" + std::to_string(dumpCounter) + ".bin");
    batchpost::replaceFile(path.toString(), package.data(), package.size());
    ++dumpCounter;
}

void BatchPostPrivate::onAggregationTimer(Poco::Timer&)
{
    // Runs on the timer's thread, where stopping the timer would wait for this very call.
    sendDataPackage();
}

void BatchPostPrivate::sendData(Method::StreamGroup&, Method::Inputs const&, Method::Outputs const&)
{
    sendDataPackage();
}

void BatchPostPrivate::addStream(Method::StreamGroup&, Method::Inputs const& inputs, Method::Outputs const&)
{
    // Two different failures: no input was passed at all, or the input was passed but its stream
    // no longer exists.
    if (inputs.empty())
        throw std::invalid_argument("BatchPost service : Input stream cannot be empty inside the addStream");
    if (inputs[0] == nullptr)
        throw std::runtime_error("BatchPost service : Input stream does not exist anymore in addStream.");
    // Only the newest sample is read, so one call adds one stream, with an empty rule.
    Sample const latest = inputs[0]->getLatest();
    // Looked up per call: inputs of any type with a "StreamName" entry are welcome.
    addStream(latest.GetString(latest.EntryId("StreamName")), "");
}

} // namespace arvolt

// Stands outside the namespace, hence the fully qualified names.
ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::BatchPostPrivate, arvolt::BatchPostStreamTypeManager,
                               "arvolt::BatchPostBundleActivator")
