/*
 * Gets a device its key, its signed certificate and its registration, and keeps trying until that
 * works. init() fills the options and handlers and then starts the worker; run() sleeps on
 * startEvent_ and calls attempt() until one succeeds, and an attempt goes through key and request,
 * signing, and registration in that order. Other threads talk to the worker only through the
 * atomic flags stop_, renew_ and pending_, the event and the canceller, so a flag has to be set
 * before the event that announces it. The two credential files carry progress from one attempt, or
 * one process, to the next.
 */
#include "ProvisioningTask.h"

#include "CertificateCheck.h"
#include "ProvisioningConfigurationParser.h"

#include <arvolt/certkit/OpenSSLUtil.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Format.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Path.h>
#include <Poco/Process.h>
#include <Poco/Timestamp.h>

#include <openssl/rsa.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace arvolt {

namespace {

// Atomic because a test changes it while a worker may be reading it. It is shared by all tasks of
// the process and scales the pauses, not the configured retry interval.
std::atomic<unsigned> timeDivisor{1};

// In milliseconds, as is the lookup pause below. This is the longest a worker between two attempts
// takes to notice a stop or a trigger.
long const checkInterval = 100;
long const lookupPause = 5000;
int const lookupAttempts = 5;

std::string reason(HTTPResponse const& response)
{
    return Poco::Net::HTTPResponse::getReasonForStatus(response.status);
}

// A member of a JSON object answer: a string as it is, any other value as its text.
std::string member(std::string const& body, std::string const& name)
{
    Poco::JSON::Object::Ptr const object =
        Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
    if (object.isNull()) {
        throw Poco::JSON::JSONException("the answer is not a JSON object");
    }
    Poco::Dynamic::Var const value = object->get(name);
    // A JSON null parses to an empty value too, so it counts as a missing member.
    if (value.isEmpty()) {
        throw Poco::NotFoundException("member \"" + name + "\" of the answer");
    }
    // Converting instead of extracting lets a number through: 7 becomes "7" rather than a type
    // error.
    return value.convert<std::string>();
}

// write() may take only part of the text, so the loop goes on from the first byte not yet written:
// of 1700 bytes with 1000 taken, the next call offers the 700 from offset 1000.
void writeAll(int fd, std::string const& text, std::string const& path)
{
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t const n = ::write(fd, text.data() + written, text.size() - written);
        // A signal arrived before anything was written; the same range is simply offered again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Poco::WriteFileException(path, std::strerror(errno));
        }
        written += static_cast<std::size_t>(n);
    }
}

} // namespace

ProvisioningTask::ProvisioningTask(Poco::Logger& logger) : logger_(logger) {}

// The order matters: the flag first, so that a worker woken by the cancelled request or by the
// event finds it set, and the join last. After shutdown() the join has nothing left to do.
ProvisioningTask::~ProvisioningTask()
{
    stop_ = 1;
    canceller_.cancel();
    startEvent_.set();
    joinWorker();
}

// Always joined once started: a worker that has left run() may still be touching the task.
void ProvisioningTask::joinWorker()
{
    if (workerStarted_) {
        worker_.join();
        // Cleared so that shutdown() followed by the destructor joins the thread once; joining a
        // second time would be an error.
        workerStarted_ = false;
    }
}

void ProvisioningTask::setTimeScaleForTesting(unsigned divisor)
{
    timeDivisor = divisor;
}

void ProvisioningTask::pause(long milliseconds) const
{
    // With a divisor of 100 the 5000 ms pause becomes 50 ms and the 100 ms check 1 ms. The lower
    // bound of 1 keeps a divisor of 0 from dividing by zero.
    Poco::Thread::sleep(milliseconds / static_cast<long>(std::max(1u, timeDivisor.load())));
}

// Everything the worker reads is set before the thread starts, because those fields have no lock.
// An exception before that point leaves no thread to join.
void ProvisioningTask::init(std::string const& deviceId, core::streamcore::StreamRepository const& streams,
                            ProvisioningConfigurationParser const& parser)
{
    status_.init(streams, parser.getServiceType(), parser.getServiceName());
    status_.setStatus(false, 0, "");
    deviceId_ = deviceId;
    DeviceProvisioningOptions const& options = parser.configOptions();
    retryInterval_ = options.retryInterval;
    signingOptions_ = options.signingRequestOptions;
    cloudOptions_ = options.cloudOptions;
    // Set here rather than read from the configuration; the registration handler adds it to each
    // request as "api-version".
    cloudOptions_.apiVersion = "2017-11-15";

    if (!createFilePath(cloudOptions_.securityContext.certificatePath) ||
        !createFilePath(cloudOptions_.securityContext.privateKeyPath)) {
        std::string const text = "Device Provisioning : Device [" + deviceId_ +
                                 "]certs file path creation failed. Check the access permission to create "
                                 "the device certs.";
        logger_.critical(text);
        throw ServiceInitException(text);
    }
    canceller_.reset();
    // The handlers keep a pointer to the task's own canceller, which is how one cancel() reaches
    // whichever of them has a request in flight.
    signingHandler_.init(signingOptions_, &canceller_);
    registrationHandler_.init(cloudOptions_, deviceId_, &canceller_);
    worker_.start(*this);
    workerStarted_ = true;
    // The event remembers that it was set, so it makes no difference whether the worker is already
    // waiting.
    startProvisioning();
}

void ProvisioningTask::startProvisioning() const
{
    logger_.information(Poco::format("Device Provisioning initiated for Device [%s].", deviceId_));
    startEvent_.set();
}

void ProvisioningTask::handleTriggerStream(core::streamcore::SubscriptionArgs& args)
{
    int errNo = 0;
    try {
        errNo = args.sample.GetInt8(args.sample.EntryId("ErrNo"), 0);
    } catch (std::exception const& e) {
        // The pusher (often a connector's status writer) must not get our exception.
        logger_.warning(
            std::string("Device Provisioning: trigger sample ignored, it has no Int8 \"ErrNo\": ") +
            e.what());
        return;
    }
    logger_.warning(Poco::format("Starting device reprovisioning - MQTT Connection Error code - %d", errNo));
    // A run is already asked for and not yet finished, so a burst of error samples leads to one
    // renewal instead of many.
    if (pending_ == 1) {
        return;
    }
    status_.setStatus(false, 0, "");
    // Set before pending_, because pending_ alone can start an attempt: in the other order the
    // worker could begin with the old credentials still in place.
    renew_ = 1;
    pending_ = 1;
    startProvisioning();
}

void ProvisioningTask::shutdown()
{
    logger_.information("Device Provisioning task - shutdown.");
    stop_ = 1;
    canceller_.cancel();
    // Wakes a worker that waits for the next trigger; without it the join below would block for
    // good.
    startEvent_.set();
    status_.setStatus(false, 0, "");
    joinWorker();
}

void ProvisioningTask::run()
{
    if (stop_ == 1) {
        return;
    }
    for (;;) {
        // The event resets itself when the wait returns, and several sets before that count as one
        // run. A trigger that arrives during a run leaves it set, so the next round starts at
        // once.
        startEvent_.wait();
        if (stop_ != 0) {
            return;
        }
        Poco::Timestamp lastAttempt;
        // With a wait of 0 the elapsed test holds immediately, so the first attempt of a run does
        // not wait for the retry interval.
        Poco::Timestamp::TimeDiff retryWait = 0;
        bool succeeded = false;
        while (stop_ != 1 && !succeeded) {
            // A pending trigger cuts the retry wait short.
            if (lastAttempt.isElapsed(retryWait) || pending_ != 0) {
                succeeded = attempt();
                if (succeeded) {
                    pending_ = 0;
                    if (stop_ == 1) {
                        return;
                    }
                    break;
                }
                // Milliseconds to the microseconds of Poco's timestamps: 60000 becomes 60000000.
                // The cast comes first so that the product is 64 bits wide; in 32 bits an interval
                // above 2147483 ms would overflow.
                retryWait = static_cast<Poco::Timestamp::TimeDiff>(retryInterval_) * 1000;
                lastAttempt.update();
                pending_ = 0;
            }
            // Sleeping in short slices instead of for the whole interval is what lets a stop end
            // the wait early.
            pause(checkInterval);
        }
        // The inner loop ends without success only because of a stop.
        if (!succeeded) {
            return;
        }
    }
}

bool ProvisioningTask::attempt()
{
    try {
        // deleteDeviceCredentials() clears the flag after its last removal, so when removing a
        // file throws, the next attempt tries the renewal again.
        if (renew_ == 1) {
            deleteDeviceCredentials();
        }
        return doDeviceProvisioning();
    } catch (Poco::Exception const& e) {
        logger_.error("Device Provisioning: [" + deviceId_ +
                      "] attempt failed. Error Reason : " + e.displayText());
    } catch (std::exception const& e) {
        logger_.error("Device Provisioning: [" + deviceId_ + "] attempt failed. Error Reason : " + e.what());
    }
    status_.setStatus(false, 0, "");
    return false;
}

bool ProvisioningTask::doDeviceProvisioning()
{
    // Each step needs the result of the one before, and the first that fails ends the attempt.
    // With both files present the first two steps return at once, leaving just the registration.
    bool const result = generateCsrAndReturnKeyFile() && postSigningRequest() && registerDevice();
    status_.setStatus(result, 0, "");
    return result;
}

bool ProvisioningTask::generateCsrAndReturnKeyFile()
{
    SecurityContextOptions const& files = cloudOptions_.securityContext;
    // Only a complete pair is reused. A key without its certificate is left from an attempt whose
    // signing failed, and both are then replaced by a new pair.
    if (Poco::File(files.privateKeyPath).exists() && Poco::File(files.certificatePath).exists()) {
        return true;
    }
    deleteDeviceCredentials();
    utils::CertificateConfig config = signingOptions_.certificateConfig;
    if (config.commonName.empty()) {
        config.commonName = deviceId_;
    }
    utils::OpenSSLUtil const util;
    rsa_st* key = nullptr;
    try {
        std::string keyPem;
        key = util.generateRSAPrivateKey(2048, config.passwordPhrase, keyPem);
        if (keyPem.empty()) {
            logger_.warning("Device Provisioning: [" + deviceId_ + "] private key generation failed!");
            RSA_free(key);
            return false;
        }
        // Taken now because the request will own the key later; postSigningRequest() compares the
        // signed leaf with it.
        requestPublicKey_ = publicKeyDer(key);
        // Stored before the request is sent, readable by the owner only. If signing fails, the key
        // file stays until the next attempt replaces it.
        saveFile(files.privateKeyPath, keyPem, 0600);
        std::string request;
        util.generateX509CSR_RSA(key, config, request);
        if (request.empty()) {
            RSA_free(key);
            logger_.warning("Device Provisioning: [" + deviceId_ + "] CSR data is empty.");
            return false;
        }
        // The request took the key.
        key = nullptr;
        signingHandler_.setCSRData(request);
        return true;
    } catch (Poco::Exception const& e) {
        // The key is still null when its generation threw, which RSA_free accepts.
        RSA_free(key);
        logger_.warning("Device Provisioning: [" + deviceId_ +
                        "] key/csr data generation failed.Error Reason : " + e.what());
        return false;
    }
}

bool ProvisioningTask::postSigningRequest() const
{
    std::string const& certificatePath = cloudOptions_.securityContext.certificatePath;
    // Present only when the existing pair is reused, since making a new key removes the old
    // certificate first.
    if (Poco::File(certificatePath).exists()) {
        return true;
    }
    try {
        HTTPResponse const response = signingHandler_.postSigningRequest();
        if (response.status == Poco::Net::HTTPResponse::HTTP_CREATED) {
            std::string const chain = member(response.body, "data");
            // A certificate for another key would be useless to the device, so the chain is
            // checked before anything is stored.
            if (!chain.empty() && acceptableChain(chain, requestPublicKey_) && !certificatePath.empty()) {
                saveFile(certificatePath, chain);
                return true;
            }
            logger_.warning(
                "Device Provisioning: Device chain cert generation failed (or) not a valid cert file");
            return false;
        }
        // When the answer has no "message", member() throws and the handler below logs instead;
        // the attempt fails either way.
        logger_.warning("Device Provisioning : Signing request failed. Error: " + reason(response) +
                        " with message from server: " + member(response.body, "message"));
    } catch (Poco::Exception const& e) {
        logger_.warning("Device Provisioning: Device chain cert generation failed. Error Reason : " +
                        e.displayText());
    }
    return false;
}

bool ProvisioningTask::registerDevice()
{
    try {
        HTTPResponse last = registrationHandler_.registrationStatus();
        if (last.status == Poco::Net::HTTPResponse::HTTP_OK) {
            logger_.warning("Device Provisioning: [" + deviceId_ + "] is already registered.");
            return true;
        }
        // Both answers lead to a registration: the service does not know the device or does not
        // accept it yet.
        if (last.status == Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED ||
            last.status == Poco::Net::HTTPResponse::HTTP_NOT_FOUND) {
            last = registrationHandler_.registerDevice();
            logger_.information("Device Provisioning: registerDevice response of Device [" + deviceId_ + "]" +
                                last.body);
            if (last.status == Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED) {
                // The service refuses this certificate, so both files go and the next attempt
                // starts from a new key.
                deleteDeviceCredentials();
                return false;
            }
            // Accepted means that the registration is still being worked on, so its outcome is
            // looked up, up to 5 times with 5 seconds after each unfinished one, about 25 seconds
            // in all.
            if (last.status == Poco::Net::HTTPResponse::HTTP_ACCEPTED && stop_ == 0) {
                for (int i = 0; i < lookupAttempts; ++i) {
                    HTTPResponse const lookup = registrationHandler_.registrationStatus();
                    logger_.information(
                        "Device Provisioning: registrationStatus response after registerDevice [" +
                        lookup.body + "]");
                    // An answer without "status" throws here and ends the lookups and the attempt.
                    std::string const state = member(lookup.body, "status");
                    if (lookup.status == Poco::Net::HTTPResponse::HTTP_OK && state == "assigned") {
                        logger_.information("Device Provisioning: [" + deviceId_ +
                                            "] is successfully registered.");
                        return true;
                    }
                    pause(lookupPause);
                    // Checked right after the pause so that a shutdown does not send another
                    // lookup.
                    if (stop_ != 0) {
                        break;
                    }
                }
            }
        }
        // The lookups do not change "last", so when none of them says "assigned" the reason logged
        // is still "Accepted".
        logger_.warning("Device Provisioning : Failed. Error Reason : " + reason(last) +
                        " Retry connection attempt...");
    } catch (Poco::Exception const& e) {
        logger_.warning("Device Provisioning : Failed. Error in the network connection : Retry connection. "
                        "Error Reason : " +
                        e.displayText());
    }
    return false;
}

void ProvisioningTask::deleteDeviceCredentials()
{
    SecurityContextOptions const& files = cloudOptions_.securityContext;
    for (std::string const& path : {files.privateKeyPath, files.certificatePath}) {
        Poco::File file(path);
        if (!path.empty() && file.exists()) {
            file.remove();
        }
    }
    // Reached only when both files are gone, which is what marks a requested renewal as carried
    // out.
    renew_ = 0;
    logger_.information(Poco::format("Device Provisioning : Device [%s] cert files deleted.", deviceId_));
}

bool ProvisioningTask::createFilePath(std::string const& path) const
{
    try {
        // Only the folder is made: for "/a/b/device.key" that is "/a/b". Directories that already
        // exist are no error.
        Poco::File(Poco::Path(path).parent()).createDirectories();
        return true;
    } catch (Poco::FileException const& e) {
        logger_.warning("File path creation failed. Error reason : " + e.displayText());
        return false;
    }
}

void ProvisioningTask::saveFile(std::string const& path, std::string const& text, mode_t mode) const
{
    static std::atomic<unsigned> counter{0};
    // The process id and a counter keep two writers from choosing the same name, and staying in
    // the same folder lets the rename replace the target in one step.
    std::string const temporary =
        path + ".part." + std::to_string(Poco::Process::id()) + "." + std::to_string(++counter);
    // Exclusive and not following links: nothing that stood at the name is written through.
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        throw Poco::CreateFileException(temporary, std::strerror(errno));
    }
    try {
        writeAll(fd, text, temporary);
        // Flushed before the rename, so that a power loss cannot leave the final name on a file
        // whose content never reached the disk.
        if (::fsync(fd) != 0) {
            throw Poco::WriteFileException(temporary, std::strerror(errno));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // A failed close skips the rename, as the data may be incomplete, and the old file at the path
    // stays untouched.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Kept because the unlink may overwrite errno.
        int const error = errno;
        ::unlink(temporary.c_str());
        throw Poco::WriteFileException(path, std::strerror(error));
    }
}

} // namespace arvolt
