#include "BatchPostStreamTypeManager.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

#include <utility>
#include <vector>

namespace arvolt {

using utils::Version;

namespace {

struct TypeSpec
{
    char const* name;
    Version version;
    std::vector<std::pair<char const*, BaseType>> entries;
};

std::vector<TypeSpec> const& typeSpecs()
{
    static std::vector<TypeSpec> const specs{
        {"AddStream", Version(1, 0, 0), {{"StreamName", BaseType::String}}},
        {"ConfigData",
         Version(1, 1, 0),
         {{"TenantId", BaseType::String},
          {"DeviceId", BaseType::String},
          {"DeviceCategory", BaseType::String},
          {"DeviceType", BaseType::String},
          {"Division", BaseType::String},
          {"BusinessUnit", BaseType::String},
          {"OSName", BaseType::String},
          {"OSArchitecture", BaseType::String},
          {"ClientVersion", BaseType::String}}},
        {"SessionInfo",
         Version(1, 0, 0),
         {{"SessionId", BaseType::String},
          {"SessionOrderId", BaseType::UInt32},
          {"SessionStartTime", BaseType::Int64},
          {"SessionEndTime", BaseType::Int64}}},
        {"ServiceInfo",
         Version(1, 0, 0),
         {{"ServiceName", BaseType::String},
          {"ServiceType", BaseType::String},
          {"Version", BaseType::String}}},
    };
    return specs;
}

} // namespace

void BatchPostStreamTypeManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (TypeSpec const& spec : typeSpecs()) {
        core::streamcore::StreamType* type = group.Add(spec.name)->Add(spec.version);
        for (auto const& entry : spec.entries)
            type->Add(entry.first, entry.second, 1);
    }
}

void BatchPostStreamTypeManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (TypeSpec const& spec : typeSpecs())
        group.Get(spec.name).Remove(spec.version);
}

} // namespace arvolt
