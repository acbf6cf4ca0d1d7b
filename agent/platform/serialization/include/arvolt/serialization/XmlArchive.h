#pragma once

#include <arvolt/serialization/Archive.h>

#include <iosfwd>
#include <string>

namespace arvolt {
namespace core {
namespace serialization {

// Nodes over an XML document: elements and attributes are nodes, an element's text is its value.
class XmlArchive : public Archive
{
public:
    // Parses the stream; malformed XML throws ArchiveParserException.
    explicit XmlArchive(std::istream& in);
    // A new document with an empty root element of that name.
    explicit XmlArchive(std::string const& rootName);
    ~XmlArchive() override;

    // UTF-8 with declaration, two-space indentation; characters XML cannot carry become "?".
    void Save(std::ostream& out) const override;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
