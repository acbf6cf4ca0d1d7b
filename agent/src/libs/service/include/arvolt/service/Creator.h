#pragma once

#include <arvolt/service/Factory.h>
#include <arvolt/service/TypeAlreadyExistsException.h>
#include <arvolt/utils/VersionedObjectExceptions.h>

#include <memory>

namespace arvolt {

// Makes instances of the service class S.
template <class Base, class S> class Creator : public ICreator<Base>
{
public:
    Base* create(Poco::Logger& logger) override { return new S(logger); }
};

// The collection of the type is made on first use and stays in the map even when the creator is
// refused, so that a failed start leaves the factory as consistent as before.
template <class Base> template <class S> void Factory<Base>::registerType(TypeInfo const& info)
{
    auto inserted = creators.emplace(info.name, nullptr);
    if (inserted.second) {
        try {
            inserted.first->second = std::make_shared<utils::VersionedCollection<ICreator<Base>>>();
        } catch (...) {
            creators.erase(inserted.first);
            throw;
        }
        inserted.first->second->collectionName = info.name;
    }
    auto& collection = *inserted.first->second;
    try {
        if (info.version == utils::Version::Latest()) {
            collection.Append(new Creator<Base, S>);
        } else {
            collection.Add(new Creator<Base, S>, info.version);
        }
    } catch (utils::VersionedObjectAlreadyExistsException const&) {
        throw TypeAlreadyExistsException(info);
    }
}

} // namespace arvolt
