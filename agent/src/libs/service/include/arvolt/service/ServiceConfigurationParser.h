#pragma once

#include <arvolt/service/ServiceForward.h>

#include <string>
#include <utility>

namespace arvolt {

namespace configreads {

// The mandatory "Name", then "Type", of the service's node; a missing one throws, logged through the
// logger. A reader that keeps them in its own records takes them with std::tie.
std::pair<std::string, std::string> readServiceNameAndType(core::serialization::NodeRef const& service,
                                                           Poco::Logger& logger);

} // namespace configreads

// What a reader of a service's node holds beside its own options: the logger its failures are
// reported through, and the service's name and type, the first values it reads. A reader whose
// constructor does no more inherits this one: `using
// ServiceConfigurationParser::ServiceConfigurationParser;`.
class ServiceConfigurationParser
{
public:
    using INode = core::serialization::INode;

    // Name and type empty until read.
    explicit ServiceConfigurationParser(Poco::Logger& logger);

    std::string const& getServiceName() const { return serviceName_; }
    std::string const& getServiceType() const { return serviceType_; }

protected:
    ~ServiceConfigurationParser();

    // Keeps the service's name and type read by configreads::readServiceNameAndType.
    void readServiceNameAndType(core::serialization::NodeRef const& service);

    Poco::Logger& logger_;

private:
    std::string serviceName_;
    std::string serviceType_;
};

} // namespace arvolt
