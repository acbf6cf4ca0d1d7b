/*
 * Reads a service's name and type from its node, handed back as a pair or kept in the parser's
 * members.
 */
#include <arvolt/service/ServiceConfigurationParser.h>

#include <arvolt/service/ConfigurationKeys.h>
#include <arvolt/service/ConfigurationReads.h>

#include <tuple>

namespace arvolt {

namespace configreads {

std::pair<std::string, std::string> readServiceNameAndType(NodeRef const& service, Poco::Logger& logger)
{
    // Read before the type, so a node lacking both fails on the name.
    std::string name = readMandatoryText(service[configkeys::name], logger);
    return {std::move(name), readMandatoryText(service[configkeys::type], logger)};
}

} // namespace configreads

ServiceConfigurationParser::ServiceConfigurationParser(Poco::Logger& logger) : logger_(logger) {}

ServiceConfigurationParser::~ServiceConfigurationParser() = default;

void ServiceConfigurationParser::readServiceNameAndType(core::serialization::NodeRef const& service)
{
    // Both reads finish before the assignment, so a throw leaves the members as they were.
    std::tie(serviceName_, serviceType_) = configreads::readServiceNameAndType(service, logger_);
}

} // namespace arvolt
