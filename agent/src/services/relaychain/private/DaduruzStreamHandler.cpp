/*
 * Forwards samples from a local stream to a collector over HTTP. init parses the announced text,
 * builds the client and target path and then subscribes; from then on each pushed sample goes
 * through onLocalStreamChange to send. A failure there is logged, reported as inactive status and
 * followed by a timer that reports active again. The client and target path are shared between
 * init, send and targetPath under clientMutex_.
 */
#include "DaduruzStreamHandler.h"

#include "AnnouncedText.h"
#include "SSLContextBuilder.h"

#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/TimerTaskAdapter.h>

#include <stdexcept>
#include <vector>

namespace arvolt {

namespace {

std::string const streamApiRoot = "/api/Streams";

} // namespace

DaduruzStreamHandler::DaduruzStreamHandler(core::streamcore::StreamRepository& streams,
                                           SenderOptions const& options, ServiceStatusHelper& status,
                                           Poco::Logger& logger)
    : streams_(streams), localPath_(options.Resource), targetPath_(streamApiRoot), ssl_(options.SSLOptions),
      logger_(logger), retryTask_(new Poco::Util::TimerTaskAdapter<DaduruzStreamHandler>(
                           *this, &DaduruzStreamHandler::OnTimerElapsed)),
      retryInterval_(options.RetryInterval), status_(status)
{
}

DaduruzStreamHandler::~DaduruzStreamHandler()
{
    try {
        // An exception leaving a destructor would end the process, so it is logged here instead.
        unsubscribe();
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(std::string("DaduruzStreamHandler : Error while unsubscribing : ") + e.what());
        }
    }
}

void DaduruzStreamHandler::init(std::string const& announcedText)
{
    AnnouncedCollector collector;
    // Parsed before the lock and before any member changes: a port that does not fit 32 bits
    // throws and leaves the earlier client and path in place.
    bool const matched = parseAnnouncedText(announcedText, collector);
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        if (matched) {
            // Stays null when TLS is off, which makes the client use plain HTTP. If building the
            // context throws, the old client remains.
            Poco::AutoPtr<Poco::Net::Context> context;
            if (ssl_.Enable) {
                context = SSLContextBuilder(ssl_.CALocation, ssl_.CertFilePath, ssl_.PrivateKeyFile,
                                            ssl_.PassPhrase)
                              .getClientSSLContext();
            }
            // A port above the last one is used modulo 65536.
            client_ = std::make_unique<DaduruzHTTPClient>(collector.address,
                                                          static_cast<int>(collector.port % 65536u), context);
            targetPath_ = streamApiPath(collector.resource, streams_.groupSeparator());
        } else {
            client_.reset();
            targetPath_ = streamApiRoot;
            if (logger_.error()) {
                logger_.error(
                    "DaduruzStreamHandler : The announced text '" + announcedText +
                    "' is not of the form ipAddress=<IPv4 address>;restPort=<port>;resource=<path>");
            }
        }
    }
    // Called after the lock is released, so clientMutex_, which is not recursive and which send
    // also takes, is never held while calling into the stream.
    subscribe();
}

void DaduruzStreamHandler::subscribe()
{
    IStream& stream = streams_.get(localPath_);
    core::streamcore::StreamSubscription const subscription(
        core::streamcore::Always(), Poco::delegate(this, &DaduruzStreamHandler::onLocalStreamChange));
    // A second configuration replaces the first subscription instead of sending twice.
    stream.unsubscribe(subscription);
    stream.subscribe(subscription);
}

void DaduruzStreamHandler::unsubscribe()
{
    // OnTimerElapsed uses this object, so a running task has to finish first.
    timer_.cancel(true);
    IStream* stream = streams_.getPtr(localPath_);
    if (stream != nullptr) {
        // Poco delegates compare by object and method, so this newly built subscription matches
        // the one made in subscribe.
        stream->unsubscribe(core::streamcore::StreamSubscription(
            core::streamcore::Always(), Poco::delegate(this, &DaduruzStreamHandler::onLocalStreamChange)));
    }
}

void DaduruzStreamHandler::onLocalStreamChange(core::streamcore::SubscriptionArgs& args)
{
    // Standard exceptions end here, so a failed send does not reach whoever pushed the sample.
    try {
        send(args);
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(std::string("Error while sending the patch request: ") + e.what());
        }
        status_.setStatus(false, 0, "");
        startTimer();
    }
}

void DaduruzStreamHandler::send(core::streamcore::SubscriptionArgs const& args)
{
    std::vector<unsigned char> bytes;
    args.sample.Serialize(bytes);
    // Held through the whole request, so a new configuration waits until the running send is over.
    std::lock_guard<std::mutex> lock(clientMutex_);
    if (!client_) {
        throw std::runtime_error("No collector to send to: the announced text was not understood");
    }
    HTTPRequestData request{targetPath_, std::string(bytes.begin(), bytes.end()), "text/plain"};
    DaduruzHTTPClient::Headers headers{{"X-AV-V1", "true"}};
    DaduruzHTTPResponse const response = client_->patch(request, headers);
    // Only 200 counts as delivered; another success code such as 204 is a failure too.
    if (response.status != 200) {
        throw std::runtime_error("Invalid response received from server: " + response.body);
    }
}

void DaduruzStreamHandler::startTimer()
{
    Poco::Timestamp when;
    // Seconds to microseconds: 30 becomes 30000000. The cast comes before the multiplication
    // because from 2148 seconds on the product would not fit 32 bits.
    when += Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(retryInterval_) * 1000000);
    timer_.schedule(retryTask_, when);
}

void DaduruzStreamHandler::OnTimerElapsed(Poco::Util::TimerTask&)
{
    // Only the status changes; the dropped sample is not sent again. A successful send does not
    // touch the status, so this is where the handler reports active again.
    status_.setStatus(true, 0, "");
}

std::string DaduruzStreamHandler::targetPath() const
{
    std::lock_guard<std::mutex> lock(clientMutex_);
    return targetPath_;
}

} // namespace arvolt
