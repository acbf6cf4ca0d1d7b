#pragma once

#include "IDaduruzObject.h"
#include "RelayChainOptions.h"

#include <arvolt/service/ServiceArgs.h>

#include <Poco/Mutex.h>

#include <string>

namespace arvolt {

// The higher device's role: its own WebGate instance that receives the relayed samples and its own
// BeaconHost instance that announces the REST port and the target stream.
class RelayChainCollector : public IDaduruzObject
{
public:
    RelayChainCollector(ServiceArgs const& args, CollectorOptions const& options, std::string const& identity,
                        Poco::Logger& logger);

    // Creates or re-initialises both children; ServiceInitException when one fails (the WebGate
    // instance is shut down again when the announcer fails).
    void start() override;
    // Leaves both children running in the service repository.
    void stop() override;

    std::string getWebGateConfig() const;
    std::string getUpnpServerServiceConfig() const;
    bool startService(std::string const& configuration, std::string const& instanceName) const;

private:
    std::int32_t RestPort_;
    std::int32_t UpnpPort_;
    std::string Resource_;
    std::string Name_;
    DaduruzSSLOptions SSLOptions_;
    std::string NetworkAdapterName_;
    std::string webGateName_;
    std::string upnpServerName_;
    std::string identity_;
    Poco::Logger& logger_;
    Poco::Mutex mutex_;
    ServiceArgs args_;
};

} // namespace arvolt
