#pragma once

#include <string>

namespace arvolt {

namespace core {
namespace streamcore {
class StreamTypeCollectionGroup;
class StreamTypeRepository;
} // namespace streamcore
} // namespace core

// Declares a service's stream types in its type group and takes them away again. The plain
// manager is for services without types of their own.
class StreamTypeManager
{
public:
    virtual ~StreamTypeManager();
    virtual void add(core::streamcore::StreamTypeCollectionGroup& group) const;
    virtual void remove(core::streamcore::StreamTypeCollectionGroup& group) const;
};

// The root-level type group of that name, made when missing.
core::streamcore::StreamTypeCollectionGroup&
addStreamTypeGroup(std::string const& name, core::streamcore::StreamTypeRepository& repository);

// Removes the group when it has no sub-group and none of its collections holds a version:
// managers remove versions but leave their collections in place.
void removeStreamTypeGroupIfEmpty(core::streamcore::StreamTypeCollectionGroup& group,
                                  core::streamcore::StreamTypeRepository& repository);

} // namespace arvolt
