/*
 * Runs the collector role by starting two child services: a WebGate that serves the stream API and
 * a BeaconHost that announces it. Both are configured by XML text built here from the options and
 * started through startChildService. start brings up the WebGate first, so that the API is there
 * before it is announced, and shuts it down again if the announcer fails. The outcome is kept in
 * `state`, and a failure also leaves start as a ServiceInitException.
 */
#include "RelayChainCollector.h"

#include "ChildService.h"

#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/utils/XmlEscape.h>

#include <Poco/Logger.h>

#include <utilh/getWhat.h>

namespace arvolt {

namespace {

char const* const collectorDeviceType = "urn:schemas-upnp-org:device:DaduruzCollectorAutodiscovery:1";
// The maker's domain, as Manufacturer and ManufacturerURL of the announced device.
char const* const makerDomain = "arvolt.example";

// Escapes the value but not the name, so names must be valid XML as they stand, like the literals
// passed here.
std::string element(std::string const& name, std::string const& value)
{
    return "<" + name + ">" + utils::escapeXml(value) + "</" + name + ">";
}

} // namespace

// The child names derive from the configured name: "line1" gives "line1_WebGate" and
// "line1_UpnpServer". A later start with the same name therefore finds the same instances and
// re-initialises them.
RelayChainCollector::RelayChainCollector(ServiceArgs const& args, CollectorOptions const& options,
                                         std::string const& identity, Poco::Logger& logger)
    : RestPort_(options.RestPort), UpnpPort_(options.UpnpPort), Resource_(options.Resource),
      Name_(options.Name), SSLOptions_(options.SSLOptions), NetworkAdapterName_(options.NetworkAdapterName),
      webGateName_(options.Name + "_WebGate"), upnpServerName_(options.Name + "_UpnpServer"),
      identity_(identity), logger_(logger), args_(childArgs(args, logger))
{
}

void RelayChainCollector::start()
{
    // start and stop take the same mutex, so a stop waits until a start in progress has finished.
    Poco::Mutex::ScopedLock lock(mutex_);
    state = Starting;
    if (!startService(getWebGateConfig(), webGateName_)) {
        state = Stopped;
        throw ServiceInitException("RelayChainCollector::WebGate Initialization Failed");
    }
    if (startService(getUpnpServerServiceConfig(), upnpServerName_)) {
        state = Running;
        return;
    }
    // Undoes the first step. An exception from the shutdown is only logged, so that the caller
    // still gets the announcer's failure below.
    try {
        auto const webGate = args_.serviceRepository->service(webGateName_).lock();
        // The repository hands out a weak handle, which may be empty by now.
        if (webGate) {
            webGate->shutdown();
        }
    } catch (std::exception const& e) {
        logger_.error("RelayChainCollector:shutting " + webGateName_ + " down failed : " + utilh::getWhat(e));
    }
    state = Stopped;
    throw ServiceInitException("RelayChainCollector::UPnP server Service Initialization Failed");
}

void RelayChainCollector::stop()
{
    Poco::Mutex::ScopedLock lock(mutex_);
}

std::string RelayChainCollector::getWebGateConfig() const
{
    // Values are escaped, and the stream API answers no pages of other origins.
    std::string text = "<?xml version = '1.0' encoding = 'UTF-8' ?><Service Name = '" +
                       utils::escapeXml(webGateName_) + "' Type = 'WebGate'><Port>" +
                       std::to_string(RestPort_) +
                       "</Port><ServiceRoot>api</ServiceRoot><TransferFormat>JSON</TransferFormat>"
                       "<AllowCrossDomainAccess>false</AllowCrossDomainAccess>";
    // Without TLS the whole section is left out.
    if (SSLOptions_.Enable) {
        text += "<SSLOptions Enable = \"true\">" + element("CALocation", SSLOptions_.CALocation) +
                element("CertificateFile", SSLOptions_.CertFilePath) +
                element("PrivateKeyFile", SSLOptions_.PrivateKeyFile) +
                "<VerificationMode>VERIFY_STRICT</VerificationMode><Usage>SERVER_USE</Usage></SSLOptions>";
    }
    return text + "</Service>";
}

std::string RelayChainCollector::getUpnpServerServiceConfig() const
{
    std::string text =
        "<Service Name='" + utils::escapeXml(upnpServerName_) +
        "' Type='BeaconHost'><HTTPServerOptions Port='" + std::to_string(UpnpPort_) +
        "'/><DeviceDescription>" + element("DeviceType", collectorDeviceType) + element("VersionMajor", "1") +
        element("VersionMinor", "1") + element("UUID", identity_) + element("Manufacturer", makerDomain) +
        element("ManufacturerURL", makerDomain) + element("FriendlyName", upnpServerName_) +
        element("ModelName", "Collector") +
        element("ModelDescription", "restPort=" + std::to_string(RestPort_) + ";resource=" + Resource_) +
        "</DeviceDescription>";
    // An empty adapter name leaves the section out instead of naming an adapter "".
    if (!NetworkAdapterName_.empty()) {
        text += "<NetworkAdapters><NetworkAdapter Name='" + utils::escapeXml(NetworkAdapterName_) +
                "'/></NetworkAdapters>";
    }
    return text + "</Service>";
}

bool RelayChainCollector::startService(std::string const& configuration,
                                       std::string const& instanceName) const
{
    // The callback logs the cause here; start sees only false and throws its own fixed text.
    return startChildService(configuration, instanceName, args_, [&](std::exception const& e) {
        if (logger_.error()) {
            logger_.error("RelayChainCollector:startService" + instanceName +
                          " failed : " + utilh::getWhat(e));
        }
    });
}

} // namespace arvolt
