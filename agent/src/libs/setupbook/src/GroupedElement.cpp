/*
 * Derives names for elements that sit in nested groups. The short name is an attribute of the
 * element; the full name is found by climbing the ancestors up to the repository and joining the
 * group names on the way.
 */
#include <arvolt/setupbook/Exceptions.h>
#include <arvolt/setupbook/GroupedElement.h>

#include <Poco/DOM/Element.h>

#include <vector>

using Poco::XML::Element;
using Poco::XML::Node;

std::string GroupedElement::name() const
{
    return attributeValue("Name");
}

std::string GroupedElement::fullName() const
{
    // Filled from the innermost group outwards and read in reverse below: a stream s in group b
    // inside group a collects {b, a} and yields "a.b.s".
    std::vector<std::string> groups;
    std::string separator;
    bool inRepository = false;
    for (Node* node = element_->parentNode(); node != nullptr; node = node->parentNode()) {
        if (node->nodeType() != Node::ELEMENT_NODE)
            continue;
        auto* ancestor = static_cast<Element*>(node);
        if (ancestor->nodeName() == "Group") {
            if (!ancestor->hasAttribute("Name"))
                throw NodeMalformedException("`Group` node misses `Name` attribute");
            std::string groupName = ancestor->getAttribute("Name");
            // The root group is left out of full names; the resolve functions put it back as their
            // first step.
            if (groupName != "RootGroup")
                groups.push_back(groupName);
        } else if (ancestor->nodeName() == repositoryName_) {
            // Uses the same default as groupSeparator, so names are built and split with the same
            // setting.
            separator =
                ancestor->hasAttribute("GroupSeparator") ? ancestor->getAttribute("GroupSeparator") : ".";
            inRepository = true;
            break;
        }
    }
    // Outside the expected repository there is no separator to join with, so the groups collected
    // are dropped and the short name is returned.
    if (!inRepository)
        return name();
    std::string result;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        result += *it + separator;
    return result + name();
}
