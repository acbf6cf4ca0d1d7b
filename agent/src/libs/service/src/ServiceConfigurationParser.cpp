#include <arvolt/service/ServiceConfigurationParser.h>

#include <arvolt/service/ConfigurationKeys.h>
#include <arvolt/service/ConfigurationReads.h>

namespace arvolt {

ServiceConfigurationParser::ServiceConfigurationParser(Poco::Logger& logger) : logger_(logger) {}

ServiceConfigurationParser::~ServiceConfigurationParser() = default;

void ServiceConfigurationParser::readServiceNameAndType(core::serialization::NodeRef const& service)
{
    serviceName_ = configreads::readMandatoryText(service[configkeys::name], logger_);
    serviceType_ = configreads::readMandatoryText(service[configkeys::type], logger_);
}

} // namespace arvolt
