/*
 * Connects the uploader to the service framework. A sample on the request stream leads through
 * onStreamChanged() to uploadFile(), which runs the transfer in the calling thread, reports its
 * course and, after most failures, holds that thread for the retry interval before rethrowing.
 * stop() works from another thread: it clears the enabled flag, cancels the transfer and releases
 * a waiting retry. preInit() has to run before init(), which relies on the parsed options.
 */
#include "BlobPushPrivate.h"

#include "BlobPushExceptions.h"
#include "Keys.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/URI.h>
#include <Poco/UUID.h>
#include <Poco/Util/TimerTaskAdapter.h>

namespace arvolt {

namespace {

namespace keys = file_transfer::keys;

utils::Version const typeVersion(1, 0, 0);
// Values of the status field in the status samples. The uploader reports 3 for progress by itself,
// so a new code must not reuse that number.
int const started = 0;
int const finished = 1;
int const interrupted = 2;
int const failed = -1;

} // namespace

// Uploads are enabled from the start. The semaphore starts at 0, so a retry wait blocks until the
// timer or stop() sets it.
BlobPushPrivate::BlobPushPrivate(Poco::Logger& logger)
    : Service(logger), configuration_(logger), uploadsEnabled_(1), uploader_(logger),
      retrySemaphore_(0, 2147483647)
{
}

void BlobPushPrivate::setMembers(MemberRepository& members, StreamTypeRepository const&)
{
    addNativeMethod<BlobPushPrivate>(members, "start", nullptr, nullptr, &BlobPushPrivate::start);
    addNativeMethod<BlobPushPrivate>(members, "stop", nullptr, nullptr, &BlobPushPrivate::stopMember);
}

void BlobPushPrivate::preInit(INode const& node, ServiceArgs const& args)
{
    configuration_.parse(node);
    // The pointer refers to a record inside configuration_, so it stays valid as long as this
    // object lives.
    options_ = &configuration_.options();
    statusHelper_.init(*args.streamRepository, options_->type, options_->name);
    statusHelper_.setStatus(false, 0, "");
}

void BlobPushPrivate::init(INode const&, ServiceArgs const& args)
{
    IStream& requests = args.streamRepository->get(options_->requestStream);
    IStream& statuses = args.streamRepository->get(options_->requestStatusStream);
    transferStatus_.init(&statuses);
    requests.subscribe(core::streamcore::StreamSubscription(
        core::streamcore::Always(), Poco::delegate(this, &BlobPushPrivate::onStreamChanged)));
    std::string const deviceId = getUUID(*args.streamRepository).toString();
    // The uploader keeps pointers to the options and to transferStatus_. Both are declared before
    // uploader_ and are therefore destroyed after it.
    uploader_.init(options_, deviceId, &transferStatus_);
    warnOfCleartextPassword();
    statusHelper_.setStatus(true, 0, "");
}

void BlobPushPrivate::warnOfCleartextPassword() const
{
    file_transfer::AnnouncementOptions const& announcement = options_->announcementOptions;
    if (announcement.securityContext.securityClass != keys::basicAuth) {
        return;
    }
    try {
        Poco::URI const url(announcement.url);
        if (url.getScheme() == "http") {
            getLogger().warning("BlobPush %s: the announcement URL is http://, so the BasicAuth password "
                                "goes to %s unencrypted",
                                options_->name, url.getHost());
        }
    } catch (Poco::SyntaxException const&) {
        // The first upload reports the URL.
    }
}

void BlobPushPrivate::shutdown()
{
    stop();
}

void BlobPushPrivate::serialize(INode& node) const
{
    configuration_.serialize(node);
}

void BlobPushPrivate::start(Method::StreamGroup&, Method::Inputs const&, Method::Outputs const&)
{
    getLogger().information("BlobPush service started at user's request.");
    // A file interrupted earlier is not taken up again here; uploading goes on with the next
    // sample that reaches onStreamChanged().
    uploadsEnabled_ = 1;
    statusHelper_.setStatus(true, 0, "");
}

void BlobPushPrivate::stopMember(Method::StreamGroup&, Method::Inputs const&, Method::Outputs const&)
{
    getLogger().information("BlobPush service stopped at user's request.");
    stop();
}

void BlobPushPrivate::onStreamChanged(core::streamcore::SubscriptionArgs& args)
{
    core::streamcore::Sample const& sample = args.sample;
    std::string const filePath = sample.GetString(sample.EntryId(keys::filePath));
    std::string const alternativeName = sample.GetString(sample.EntryId(keys::fileAlternativeName));
    std::string const projectId = sample.GetString(sample.EntryId(keys::projectId));
    // A missing file ends the request normally, without a status sample, so the caller sees no
    // failure. The check comes before the enabled flag, so this holds while uploads are stopped
    // too.
    if (!Poco::File(filePath).exists()) {
        getLogger().warning("BlobPush: file '%s' does not exists, skipping...", filePath);
        return;
    }
    if (uploadsEnabled_ == 0) {
        getLogger().information("BlobPush: Upload is disabled.");
        // Unlike the return above, the exception tells the caller that the sample was not handled.
        throw UploadDisabledException();
    }
    uploadFile(projectId, filePath, alternativeName);
}

// Each attempt reports 0 first and then ends with 1, 2 or -1. The specific handlers stand before
// the one for std::exception, which would otherwise catch their types as well.
void BlobPushPrivate::uploadFile(std::string const& projectId, std::string const& filePath,
                                 std::string const& alternativeName)
{
    Poco::Logger& logger = getLogger();
    auto report = [&](int status, std::string const& message) {
        transferStatus_.setRequestStatus(filePath, alternativeName, projectId, status, message);
    };
    // Shared by the two ways a stop shows up: as UploadDisabledException, or as some other error
    // raised while the enabled flag is 0.
    auto interrupt = [&]() {
        logger.warning("BlobPush file: '%s' : upload interrupted at user's request", filePath);
        report(interrupted, "");
        startRetryInterval();
    };
    try {
        logger.information("BlobPush file: '%s' : upload started", filePath);
        report(started, "");
        uploader_.uploadFile(projectId, filePath, alternativeName);
        logger.information("BlobPush  file: '%s' : upload finished", filePath);
        report(finished, "");
    } catch (Poco::FileNotFoundException const& e) {
        // No retry wait and no rethrow: the request counts as handled, as in onStreamChanged()
        // when the file is already gone.
        logger.warning("BlobPush file: '%s' : upload failed - File not found", filePath);
        report(failed, e.what());
    } catch (file_transfer::AnnouncementRequestException const& e) {
        logger.warning("BlobPush file: '%s' : upload failed - Announcement Request Exception", filePath);
        report(failed, e.what());
        startRetryInterval();
        throw;
    } catch (UploadDisabledException const&) {
        interrupt();
        throw;
    } catch (std::exception const& e) {
        // A stop in the middle of a transfer can surface as an I/O error or as
        // TransferIncompleteException. The flag decides that this is reported as interrupted
        // rather than failed.
        if (uploadsEnabled_ == 0) {
            interrupt();
            throw;
        }
        std::string const text = utilh::getWhat(e);
        logger.warning("BlobPush file: '%s' : upload failed - exception - '%s'", filePath, text);
        report(failed, text);
        startRetryInterval();
        throw;
    }
}

void BlobPushPrivate::startRetryInterval()
{
    // The timer takes ownership of the task. Poco counts time in microseconds, so 10000 ms become
    // 10000000; the cast makes the product 64 bits wide, as long intervals would overflow 32.
    retryTimer_.schedule(
        new Poco::Util::TimerTaskAdapter<BlobPushPrivate>(*this, &BlobPushPrivate::onElapsed),
        Poco::Timestamp() + static_cast<Poco::Timestamp::TimeDiff>(options_->retryInterval) * 1000);
    // Blocks the thread that delivered the sample, which delays the rethrow in uploadFile() and so
    // spaces out repeated attempts.
    retrySemaphore_.wait();
}

void BlobPushPrivate::onElapsed(Poco::Util::TimerTask&)
{
    // This runs in the timer's own thread, so waiting for the timer to finish here would deadlock;
    // hence false.
    retryTimer_.cancel(false);
    retrySemaphore_.set();
}

void BlobPushPrivate::stop()
{
    statusHelper_.setStatus(false, 0, "");
    // Cleared before the transfer is cancelled, because the upload thread reads the flag as soon
    // as its request fails, to tell an interruption from a failure.
    uploadsEnabled_ = 0;
    uploader_.cancelUpload();
    retryTimer_.cancel(true);
    // A cancelled timer task never sets the semaphore, so a thread in startRetryInterval() would
    // wait for good without this.
    retrySemaphore_.set();
}

// onStreamChanged() looks up the three request fields by these names and reads them as strings, so
// a change of name or type has to be made in both places.
BlobPushStreamTypeManager::BlobPushStreamTypeManager()
    : StreamTypeTableManager({
          {keys::requestType,
           typeVersion,
           {{keys::filePath, BaseType::String},
            {keys::fileAlternativeName, BaseType::String},
            {keys::projectId, BaseType::String}}},
          {keys::requestStatusType,
           typeVersion,
           {{keys::filePath, BaseType::String},
            {keys::fileAlternativeName, BaseType::String},
            {keys::projectId, BaseType::String},
            {keys::status, BaseType::Int32},
            {keys::message, BaseType::String}}},
      })
{
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::BlobPushPrivate, arvolt::BlobPushStreamTypeManager,
                               "arvolt::BlobPushBundleActivator")
