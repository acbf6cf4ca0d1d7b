/*
 * Navigation helpers for the configuration document and the names used in it. Fixed sections are
 * reached by following element names, while named groups and entries are found by a search that
 * can also compare the Name attribute. The resolve functions first split a full name with the
 * repository's separator, then turn the pieces into steps for that search.
 */
#include "XmlPath.h"

#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

using Poco::XML::Element;
using Poco::XML::Node;

namespace setupbook {

// Looks at direct children only and returns the first match. A null parent gives null, so calls
// can be chained without checks in between.
Element* childElement(Node const* parent, std::string const& name)
{
    if (parent == nullptr)
        return nullptr;
    for (Node* node = parent->firstChild(); node != nullptr; node = node->nextSibling()) {
        if (node->nodeType() == Node::ELEMENT_NODE && node->nodeName() == name)
            return static_cast<Element*>(node);
    }
    return nullptr;
}

// Commits to the first child of each name and does not go back: if that child lacks the next
// element, the result is null even when a later sibling has it. An empty path also gives null.
Element* elementAt(Node const* document, std::vector<std::string> const& path)
{
    Node const* current = document;
    Element* element = nullptr;
    for (auto const& name : path) {
        element = childElement(current, name);
        if (element == nullptr)
            return nullptr;
        current = element;
    }
    return element;
}

namespace {

bool matches(Node* node, PathStep const& step)
{
    if (node->nodeType() != Node::ELEMENT_NODE || node->nodeName() != step.nodeName)
        return false;
    auto* element = static_cast<Element*>(node);
    // An element without a Name attribute does not match a step by name, even if the wanted name
    // is empty.
    return !step.byName ||
           (element->hasAttribute("Name") && element->getAttribute("Name") == step.nameAttribute);
}

// Depth-first search with one recursion level per step. When a matching child leads nowhere, the
// loop goes on to its next sibling, so a path split over two Groups elements is still found.
Element* findFrom(Element* current, std::vector<PathStep> const& steps, std::size_t index)
{
    // All steps are used up, so the current element is the answer; with no steps at all that is
    // the start element.
    if (index == steps.size())
        return current;
    for (Node* node = current->firstChild(); node != nullptr; node = node->nextSibling()) {
        if (!matches(node, steps[index]))
            continue;
        if (Element* found = findFrom(static_cast<Element*>(node), steps, index + 1))
            return found;
    }
    return nullptr;
}

} // namespace

Element* findPath(Element* start, std::vector<PathStep> const& steps)
{
    return start == nullptr ? nullptr : findFrom(start, steps, 0);
}

// Empty pieces are kept: with separator ".", "a.b" gives {a, b} and "a." gives {a, ""}. Only an
// empty name gives no pieces, which the resolve functions reject.
std::vector<std::string> splitFullName(std::string const& fullName, std::string const& separator)
{
    std::vector<std::string> pieces;
    if (fullName.empty())
        return pieces;
    std::string piece;
    for (char c : fullName) {
        // Each character of the separator splits by itself, so "./" cuts "a.b/c" into three
        // pieces. An empty separator leaves the name whole.
        if (separator.find(c) != std::string::npos) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.push_back(piece);
    return pieces;
}

// Accepts a null repository, so callers can split a name before knowing whether the section
// exists.
std::string groupSeparator(Element const* repository)
{
    if (repository != nullptr && repository->hasAttribute("GroupSeparator"))
        return repository->getAttribute("GroupSeparator");
    return ".";
}

} // namespace setupbook
