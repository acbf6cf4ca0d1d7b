/*
 * Finds a collector through a child discovery service and hands the first announced text to the
 * stream handler, which does the sending. The text is either already held by the child's data
 * stream at start or comes later in a notification. mutex_ covers the state and the taking of an
 * announcement, discoveryMutex_ the subscription bookkeeping. The discovery stream is subscribed
 * and unsubscribed with neither held, and after a notification the removal runs on another thread,
 * which stop and destruction wait for.
 */
#include "RelayChainSender.h"

#include "ChildService.h"

#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/utils/XmlEscape.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>

namespace arvolt {

namespace {

char const* const collectorDeviceType = "urn:schemas-upnp-org:device:DaduruzCollectorAutodiscovery:1";

std::string valueOf(core::streamcore::Sample const& sample)
{
    return sample.GetString(sample.EntryId("value"));
}

} // namespace

RelayChainSender::RelayChainSender(ServiceArgs const& args, SenderOptions const& options,
                                   ServiceStatusHelper& status, Poco::Logger& logger)
    : Name_(options.Name), SSLOptions_(options.SSLOptions), Resource_(options.Resource),
      RetryInterval_(options.RetryInterval), handler_(*args.streamRepository, options, status, logger),
      discoveryName_(options.Name + "_UpnpDiscoveryInstance"), logger_(logger), status_(status),
      args_(childArgs(args, logger))
{
}

// An exception must not leave a destructor, so it is only logged. After a completed stop() both
// calls find nothing left to do.
RelayChainSender::~RelayChainSender()
{
    try {
        removeDiscoverySubscription();
        // The asynchronous removal uses this object: it must have ended.
        waitForPendingUnsubscribe();
    } catch (std::exception const& e) {
        logger_.error(std::string("RelayChainSender: Failed to stop Sender : ") + e.what());
    }
}

// The name goes into a quoted attribute, so a quote or ampersand in it has to be escaped to keep
// the XML well formed.
std::string RelayChainSender::getUpnpDiscoveryConfig() const
{
    return "<?xml version='1.0' encoding='UTF-8'?><Service Name='" + utils::escapeXml(discoveryName_) +
           "' Type='BeaconScan'><SimpleUPnPDiscovery DeviceType='" + collectorDeviceType + "'/></Service>";
}

// With '.' as separator, a service named R1 reads "R1_UpnpDiscoveryInstance.data".
std::string RelayChainSender::discoveryDataPath() const
{
    return discoveryName_ + args_.streamRepository->groupSeparator() + "data";
}

void RelayChainSender::start()
{
    {
        Poco::Mutex::ScopedLock lock(mutex_);
        state = Starting;
    }
    // The discovery instance subscribes to the responder's event, whose thread takes the mutex in a
    // notification: it starts outside the mutex, before this sender listens to it.
    if (!startUpnpDiscoveryInstance()) {
        Poco::Mutex::ScopedLock lock(mutex_);
        state = Stopped;
        throw ServiceInitException("RelayChainSender:Unable to initialize UPnP discovery service");
    }
    HistoryStream* data = nullptr;
    {
        Poco::Mutex::ScopedLock lock(mutex_);
        data = &args_.streamRepository->get<HistoryStream>(discoveryDataPath());
        // A held announcement is used at once and no subscription is made. discoverySubscribed_
        // stays false, so a later removal returns immediately.
        if (!data->empty()) {
            {
                std::lock_guard<std::mutex> guard(discoveryMutex_);
                announcementTaken_ = true;
            }
            subscribeAndConfigureHttp(valueOf(data->getLatest()));
            return;
        }
        // The delegate and the flag are in place before subscribing, since a notification may come
        // straight away and its removal needs both. With the flag set later, that removal would
        // return early and leave the subscription behind.
        unsubscribeEvent_ += Poco::delegate(this, &RelayChainSender::onUnsubscribe);
        std::lock_guard<std::mutex> guard(discoveryMutex_);
        discoverySubscribed_ = true;
    }
    // The stream's writer lock, outside the mutex a discovery notification takes under its reader lock.
    data->subscribe(core::streamcore::StreamSubscription(
        core::streamcore::Always(), Poco::delegate(this, &RelayChainSender::onUpnpDiscoveryDataChange)));
}

void RelayChainSender::stop()
{
    try {
        {
            // An announcement being taken finishes first; later ones see the state and go.
            Poco::Mutex::ScopedLock lock(mutex_);
        }
        handler_.unsubscribe();
        removeDiscoverySubscription();
        waitForPendingUnsubscribe();
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(std::string("RelayChainSender: Failed to stop Sender : ") + e.what());
        }
    }
}

bool RelayChainSender::startUpnpDiscoveryInstance()
{
    return startChildService(getUpnpDiscoveryConfig(), discoveryName_, args_, [&](std::exception const& e) {
        if (logger_.error()) {
            logger_.error("RelayChainSender:Initializing " + discoveryName_ + " failed : " + e.what());
        }
    });
}

void RelayChainSender::onUpnpDiscoveryDataChange(core::streamcore::SubscriptionArgs& args)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    {
        std::lock_guard<std::mutex> guard(discoveryMutex_);
        // The state alone is not enough: when configuring the handler failed it is still Starting,
        // and announcementTaken_ then keeps a second announcement out.
        if (state != Starting || announcementTaken_) {
            return;
        }
        announcementTaken_ = true;
    }
    subscribeAndConfigureHttp(valueOf(args.sample));
    // This thread holds the discovery stream's reader lock: the removal runs on a pool thread.
    auto result = std::make_unique<Poco::ActiveResult<void>>(unsubscribeEvent_.notifyAsync(this));
    std::lock_guard<std::mutex> guard(discoveryMutex_);
    pendingUnsubscribe_ = std::move(result);
}

// A failure is logged and goes no further, so start() returns normally. The state then stays
// Starting and the status is not set active.
void RelayChainSender::subscribeAndConfigureHttp(std::string const& announcedText)
{
    try {
        handler_.init(announcedText);
        status_.setStatus(true, 0, "");
        state = Running;
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(std::string("RelayChainSender:Subscribing to resources failed : ") + e.what());
        }
    }
}

void RelayChainSender::onUnsubscribe(void const*)
{
    removeDiscoverySubscription();
}

// The flag is tested and cleared in one locked step, so of two threads removing at once only one
// goes on. The other returns without waiting for it, which is why callers also wait for the
// pending removal.
void RelayChainSender::removeDiscoverySubscription()
{
    {
        std::lock_guard<std::mutex> guard(discoveryMutex_);
        if (!discoverySubscribed_) {
            return;
        }
        discoverySubscribed_ = false;
    }
    // The stream may be gone from the repository by now. The event's delegate is taken away in
    // either case.
    auto* data = args_.streamRepository->getPtr<HistoryStream>(discoveryDataPath());
    if (data != nullptr) {
        data->unsubscribe(core::streamcore::StreamSubscription(
            core::streamcore::Always(), Poco::delegate(this, &RelayChainSender::onUpnpDiscoveryDataChange)));
    }
    unsubscribeEvent_ -= Poco::delegate(this, &RelayChainSender::onUnsubscribe);
}

void RelayChainSender::waitForPendingUnsubscribe()
{
    {
        // A notification that is taking an announcement stores its removal before it lets go.
        Poco::Mutex::ScopedLock lock(mutex_);
    }
    // The result is moved out so that the wait happens without discoveryMutex_. The removal takes
    // that mutex itself, and waiting with it held would deadlock.
    std::unique_ptr<Poco::ActiveResult<void>> pending;
    {
        std::lock_guard<std::mutex> guard(discoveryMutex_);
        pending = std::move(pendingUnsubscribe_);
    }
    if (pending) {
        pending->wait();
    }
}

} // namespace arvolt
