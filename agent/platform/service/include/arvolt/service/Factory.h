#pragma once

#include <arvolt/service/ServiceArgs.h>
#include <arvolt/utils/Version.h>
#include <arvolt/utils/VersionedCollection.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace Poco {
class Logger;
}

namespace arvolt {

// Makes one instance of one service type and version.
template <class Base> class ICreator
{
public:
    virtual Base* create(Poco::Logger& logger) = 0;
    virtual ~ICreator() = default;
};

// The key of a registration: a service type name and its version.
struct TypeInfo
{
    std::string name;
    utils::Version version;
};

// The creators of every registered type, by type name and version. Bundle activators fill it
// when their bundles start and empty it when they stop.
template <class Base> struct Factory
{
    std::unordered_map<std::string, std::shared_ptr<utils::VersionedCollection<ICreator<Base>>>> creators;
    core::streamcore::StreamTypeRepository* streamTypeRepository;

    // Defined by the service-bundle skeleton, which knows the creator class.
    template <class S> void registerType(TypeInfo const& info);
};

} // namespace arvolt
