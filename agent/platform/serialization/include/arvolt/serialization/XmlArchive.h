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

// Nodes over an XML document: elements and attributes are nodes, an element's text is its value.
class XmlArchive
{
public:
    // Parses the stream; malformed XML throws ArchiveParserException.
    explicit XmlArchive(std::istream& in);
    // A new document with an empty root element of that name.
    explicit XmlArchive(std::string const& rootName);
    ~XmlArchive();

    NodeRef GetRoot() const;
    NodeRef operator[](std::string const& name) const; // a child of the root
    // UTF-8 with declaration, two-space indentation; characters XML cannot carry become "?".
    void Save(std::ostream& out) const;

private:
    std::shared_ptr<detail::Document> document_;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
