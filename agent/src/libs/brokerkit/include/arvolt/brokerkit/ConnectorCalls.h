#pragma once

#include "ProxyParams.h"

#include <arvolt/utils/Version.h>

#include <memory>
#include <string>

namespace arvolt {

class ServiceDescriptor;

namespace core {
namespace streamcore {
class StreamTypeRepository;
}
} // namespace core

// Drive a running connector through its methods, each with one parameter sample, on the calling
// thread. The parameter type is taken from the group named after the connector's type. Subscribing
// and unsubscribing do nothing for an expired handle or a service that is neither connector.
void mqttAddProxy(std::shared_ptr<ServiceDescriptor> connector, core::streamcore::StreamTypeRepository* types,
                  MQTTProxyParams const& params, utils::Version const& version);
void mqttRemoveProxy(std::shared_ptr<ServiceDescriptor> connector,
                     core::streamcore::StreamTypeRepository* types, std::string const& streamName,
                     utils::Version const& version);
void streamSubscribe(core::streamcore::StreamTypeRepository const& types,
                     std::weak_ptr<ServiceDescriptor> connector, std::string const& methodName,
                     std::string const& inputStreamName, std::string const& subscriptionRule,
                     std::string const& outputStreamName);
void streamUnsubscribe(core::streamcore::StreamTypeRepository const& types,
                       std::weak_ptr<ServiceDescriptor> connector, std::string const& methodName,
                       std::string const& inputStreamName, std::string const& subscriptionRule);

} // namespace arvolt
