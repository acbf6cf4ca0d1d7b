#pragma once

#include <arvolt/serialization/Archive.h>

#include <iosfwd>
#include <string>

namespace arvolt {
namespace core {
namespace serialization {

// Nodes over an INI text: each [section] is a child of the root, each key=value a child of its
// section (keys before the first section are children of the root) whose value is the trimmed
// text. Lines starting with ";" or "#" are comments; a repeated key replaces the earlier value.
class IniArchive : public Archive
{
public:
    IniArchive(std::istream& in, std::string const& rootName);
    ~IniArchive() override;

    // Keys of the root first, then one [section] per other child. A tree nested deeper than
    // section and key throws Poco::NotImplementedException.
    void Save(std::ostream& out) const override;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
