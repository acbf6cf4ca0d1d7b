#pragma once

#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/utils/Version.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace arvolt {

// One stream type a service declares in its type group: the collection's name, the version and
// the entries, each of one element.
struct StreamTypeSpec
{
    using Entry = std::pair<char const*, BaseType>;

    char const* name;
    utils::Version version;
    std::vector<Entry> entries;
};

// String entries, one of each name: the entries of a type of texts.
std::vector<StreamTypeSpec::Entry> textEntries(std::initializer_list<char const*> names);

// The result type of a member method: "Status" (Bool) and "ErrorMessage" (String), the sample
// utilh::pushMethodResult writes.
StreamTypeSpec methodResultType(char const* name, utils::Version const& version);

// Declares a fixed table of types. Removing takes each version away and leaves the collections;
// a collection that is not there is passed over.
class StreamTypeTableManager : public StreamTypeManager
{
public:
    explicit StreamTypeTableManager(std::vector<StreamTypeSpec> types);
    ~StreamTypeTableManager() override;

    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;

private:
    std::vector<StreamTypeSpec> types_;
};

} // namespace arvolt
