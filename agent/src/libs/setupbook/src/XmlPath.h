#pragma once

#include <string>
#include <vector>

namespace Poco {
namespace XML {
class Element;
class Node;
} // namespace XML
} // namespace Poco

namespace setupbook {

// First child element of parent with exactly that node name; NULL for a NULL parent.
Poco::XML::Element* childElement(Poco::XML::Node const* parent, std::string const& name);

// The element reached from the document element ("GlobalConfig") along the child names given.
Poco::XML::Element* elementAt(Poco::XML::Node const* document, std::vector<std::string> const& path);

// One step of a lookup by name: a child element of that node name whose Name attribute equals
// the given text exactly (when nameAttribute is set). Names are compared, never pasted into a path.
struct PathStep
{
    std::string nodeName;
    bool byName = false;
    std::string nameAttribute;
};

// Depth-first search along the steps below start, trying every matching child in document order.
Poco::XML::Element* findPath(Poco::XML::Element* start, std::vector<PathStep> const& steps);

// Splits at every character of separator, keeping empty pieces; the empty text gives no piece.
std::vector<std::string> splitFullName(std::string const& fullName, std::string const& separator);

// The repository's GroupSeparator, else ".".
std::string groupSeparator(Poco::XML::Element const* repository);

} // namespace setupbook
