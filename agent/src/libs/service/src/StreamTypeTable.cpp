/*
 * Builds type specifications and applies a table of them to a type group. Adding creates the
 * collection, the version and its entries in table order. The table is fixed at construction, so
 * removing walks the same names and versions that adding did.
 */
#include <arvolt/service/StreamTypeTable.h>

#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

namespace arvolt {

std::vector<StreamTypeSpec::Entry> textEntries(std::initializer_list<char const*> names)
{
    std::vector<StreamTypeSpec::Entry> entries;
    for (char const* name : names) {
        entries.emplace_back(name, BaseType::String);
    }
    return entries;
}

StreamTypeSpec methodResultType(char const* name, utils::Version const& version)
{
    return {name, version, {{"Status", BaseType::Bool}, {"ErrorMessage", BaseType::String}}};
}

StreamTypeTableManager::StreamTypeTableManager(std::vector<StreamTypeSpec> types) : types_(std::move(types))
{
}

StreamTypeTableManager::~StreamTypeTableManager() = default;

void StreamTypeTableManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (StreamTypeSpec const& spec : types_) {
        core::streamcore::StreamType* type = group.Add(spec.name)->Add(spec.version);
        for (StreamTypeSpec::Entry const& entry : spec.entries) {
            // Entries are added in the order of the specification, with one element apiece.
            type->Add(entry.first, entry.second, 1);
        }
    }
}

void StreamTypeTableManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    for (StreamTypeSpec const& spec : types_) {
        // Looked up by pointer so that a removal after a partial add, or a second removal, still
        // works through the rest of the table.
        if (core::streamcore::StreamTypeCollection* collection = group.GetPtr(spec.name)) {
            collection->Remove(spec.version);
        }
    }
}

} // namespace arvolt
