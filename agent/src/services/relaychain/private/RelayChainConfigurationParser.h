/*
 * Splits the relay's configuration node into records that the service reads back through const
 * accessors. parseRelayChainConfig has to run first, as until then the accessors give the records'
 * initial values.
 */
#pragma once

#include "RelayChainOptions.h"

#include <arvolt/service/ServiceForward.h>

namespace arvolt {

// Reads the relay's Service node into its three records.
class RelayChainConfigurationParser
{
public:
    explicit RelayChainConfigurationParser(Poco::Logger& logger);

    // ServiceInitException without ServiceData; SerializationException for a missing mandatory text.
    void parseRelayChainConfig(core::serialization::INode const& node);
    void parseServiceData(core::serialization::INode const& node);
    void parseCollectorOptions(core::serialization::INode const& node);
    void parseSenderOptions(core::serialization::INode const& node);
    // Writes to out only when parent has an SSLOptions element.
    void parseSSLOptions(core::serialization::NodeRef const& parent, DaduruzSSLOptions& out);

    // The references point into this parser, so a caller copies what must outlive it.
    ServiceDataConfig const& serviceDataConfig() const { return serviceData_; }
    CollectorOptions const& collectorOptions() const { return collector_; }
    SenderOptions const& senderOptions() const { return sender_; }

private:
    Poco::Logger& logger_;
    ServiceDataConfig serviceData_;
    CollectorOptions collector_;
    SenderOptions sender_;
};

} // namespace arvolt
