#pragma once

#include <Poco/Any.h>

#include <string>
#include <unordered_map>

namespace Poco {
class Logger;
}

namespace arvolt {

class BundleRepository;
class ServiceRepository;
class Service;
template <class Base> struct Factory;
using ServiceFactory = Factory<Service>;

namespace core {
namespace streamcore {
class StreamRepository;
class StreamTypeRepository;
} // namespace streamcore
} // namespace core

// What every service receives at initialisation: the agent's shared objects. Built positionally.
struct ServiceArgs
{
    std::unordered_map<std::string, Poco::Any> map;
    core::streamcore::StreamRepository* streamRepository;
    core::streamcore::StreamTypeRepository* streamTypeRepository;
    BundleRepository* bundleRepository;
    ServiceRepository* serviceRepository;
    ServiceFactory* serviceFactory;
    Poco::Logger* logger;
};

} // namespace arvolt
