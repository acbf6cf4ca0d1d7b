#pragma once

#include <arvolt/serialization/NodeRef.h>

#include <iosfwd>
#include <memory>
#include <string>

namespace arvolt {
namespace core {
namespace serialization {

namespace detail {
struct Document;
}

// Nodes over an INI text: each [section] is a child of the root, each key=value a child of its
// section (keys before the first section are children of the root) whose value is the trimmed
// text. Lines starting with ";" or "#" are comments; a repeated key replaces the earlier value.
class IniArchive
{
public:
    IniArchive(std::istream& in, std::string const& rootName);
    ~IniArchive();

    NodeRef GetRoot() const;
    NodeRef operator[](std::string const& name) const;
    // Keys of the root first, then one [section] per other child. A tree nested deeper than
    // section and key throws Poco::NotImplementedException.
    void Save(std::ostream& out) const;

private:
    std::shared_ptr<detail::Document> document_;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
