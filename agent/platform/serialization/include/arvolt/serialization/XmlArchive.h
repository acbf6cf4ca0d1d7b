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
    // Elements nested deeper than this are a parse error: far beyond any configuration or payload,
    // and it keeps every walk over the tree shallow.
    static constexpr unsigned maximumDepth = 512;

    // Parses the stream; malformed XML, or XML nested deeper than maximumDepth, throws
    // ArchiveParserException.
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
