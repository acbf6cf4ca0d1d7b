/*
 * Finds stream types in the StreamTypeRepository tree and reads their name, version and fields.
 * Lookup has two stages: a path search leads to the Types container of a named collection, then a
 * visitor picks one child by version. The object created wraps that single Type element, while its
 * name comes from the collection around it.
 */
#include "XmlPath.h"

#include <arvolt/setupbook/AvcConfig.h>
#include <arvolt/setupbook/AvcStreamTypeField.h>
#include <arvolt/setupbook/AvcStreamTypeInTree.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ElementVisitor.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/Exceptions.h>
#include <arvolt/setupbook/setupbook.h>

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>

#include <memory>

using Poco::XML::Element;
using Poco::XML::Node;

AvcStreamTypeInTree::AvcStreamTypeInTree(Element* element) : GroupedElement(element, "StreamTypeRepository")
{
}

// A Type element is named by its nearest TypeCollection ancestor, so the different versions inside
// one collection share a name.
std::string AvcStreamTypeInTree::name() const
{
    for (Node* node = element_->parentNode(); node != nullptr; node = node->parentNode()) {
        if (node->nodeType() != Node::ELEMENT_NODE || node->nodeName() != "TypeCollection")
            continue;
        auto* collection = static_cast<Element*>(node);
        if (!collection->hasAttribute("Name"))
            throw NodeMissingException("`TypeCollection` node misses `Name` attribute");
        return collection->getAttribute("Name");
    }
    throw NodeMalformedException("`Type` node is orphaned");
}

// Climbs through the same ancestors as a stream does; the TypeCollection on the way adds no group
// prefix, since only Group elements are collected there.
std::string AvcStreamTypeInTree::fullName() const
{
    return GroupedElement::fullName();
}

// An empty Version attribute gives the null version, while a missing one throws.
AvcVersion AvcStreamTypeInTree::version() const
{
    return AvcVersion::fromString(attributeValue("Version"));
}

int AvcStreamTypeInTree::getFields(AvcStreamTypeField*** fields) const
{
    toNullTerminatedArray(
        collectElements<AvcStreamTypeField>(setupbook::childElement(element_, "Entries"), "Entry"), fields);
    return AVC_SUCCESS;
}

int AvcStreamTypeInTree::resolveStreamType(AvcConfig const& config, std::string const& fullName,
                                           std::string const& version, AvcStreamType** streamType)
{
    Element* repository = setupbook::elementAt(config.document(), {"GlobalConfig", "StreamTypeRepository"});
    std::vector<std::string> pieces =
        setupbook::splitFullName(fullName, setupbook::groupSeparator(repository));
    if (pieces.empty())
        throw Poco::RangeException("empty stream type name");
    // The path stops at the Types container, because choosing a version means looking at its
    // children. With separator ".", "a.T" becomes Group RootGroup, Groups, Group a,
    // TypeCollections, TypeCollection T, Types.
    std::vector<setupbook::PathStep> steps{{"Group", true, "RootGroup"}};
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        steps.push_back({"Groups", false, {}});
        steps.push_back({"Group", true, pieces[i]});
    }
    steps.push_back({"TypeCollections", false, {}});
    steps.push_back({"TypeCollection", true, pieces.back()});
    steps.push_back({"Types", false, {}});
    Element* types = setupbook::findPath(repository, steps);
    Element* chosen = nullptr;
    if (types != nullptr && types->hasChildNodes()) {
        std::unique_ptr<MatchingElementVisitor> visitor;
        // No version asks for the newest one. Otherwise the versions must be equal after parsing,
        // so "1.2" finds an element marked "1.2.0", as omitted parts count as 0.
        if (version.empty())
            visitor = std::make_unique<NewestTypeVisitor>();
        else
            visitor = std::make_unique<MatchTypeVisitor>(AvcVersion::fromString(version));
        // The loop runs to the end without an early exit, since the newest version is known only
        // after the last element. Text and comment nodes are skipped.
        for (Node* node = types->firstChild(); node != nullptr; node = node->nextSibling()) {
            if (node->nodeType() == Node::ELEMENT_NODE)
                visitor->visit(static_cast<Element*>(node));
        }
        chosen = visitor->match();
    }
    // A missing repository, group or collection, an empty container and an unmatched version all
    // end here with the same status.
    if (chosen == nullptr)
        return returnError(AVC_NOT_FOUND, Poco::format("StreamType '%s (%s)' could not be found", fullName,
                                                       version.empty() ? std::string("newest") : version));
    *streamType = new AvcStreamTypeInTree(chosen);
    return AVC_SUCCESS;
}
