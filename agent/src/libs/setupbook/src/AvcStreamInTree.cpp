/*
 * Lists and looks up streams in the StreamRepository part of the configuration document. Listing
 * starts at the first top-level Group and can descend into nested groups. Lookup turns a full name
 * into a path of element steps and wraps the element found in a new object. The getters hand out
 * freshly allocated strings.
 */
#include "XmlPath.h"

#include <arvolt/setupbook/AvcConfig.h>
#include <arvolt/setupbook/AvcStreamInTree.h>
#include <arvolt/setupbook/AvcStreamsGroup.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>

using Poco::XML::Element;

namespace {

// Appends a group's own streams before those of its subgroups, so parents come before children and
// siblings keep document order.
void collectStreams(Element* group, bool recursive, std::vector<AvcStream*>& streams)
{
    for (AvcStreamInTree* stream :
         collectElements<AvcStreamInTree>(setupbook::childElement(group, "Streams"), "Stream"))
        streams.push_back(stream);
    if (!recursive)
        return;
    // A group without a Groups child ends the descent here, because the loop then starts from
    // null.
    Element* groups = setupbook::childElement(group, "Groups");
    for (Poco::XML::Node* node = groups ? groups->firstChild() : nullptr; node; node = node->nextSibling()) {
        if (node->nodeType() == Poco::XML::Node::ELEMENT_NODE && node->nodeName() == "Group")
            collectStreams(static_cast<Element*>(node), true, streams);
    }
}

} // namespace

AvcStreamInTree::AvcStreamInTree(Element* element) : GroupedElement(element, "StreamRepository") {}

int AvcStreamInTree::getName(char** name) const
{
    duplicateString(this->name(), name);
    return AVC_SUCCESS;
}

int AvcStreamInTree::getFullName(char** fullName) const
{
    duplicateString(this->fullName(), fullName);
    return AVC_SUCCESS;
}

int AvcStreamInTree::getType(char** typeName, char** typeVersion) const
{
    // The version is optional on both sides: a null pointer skips it, and a stream without
    // TypeVersion leaves the output null instead of failing.
    if (typeVersion != nullptr) {
        *typeVersion = nullptr;
        if (element_->hasAttribute("TypeVersion"))
            duplicateString(element_->getAttribute("TypeVersion"), typeVersion);
    }
    duplicateString(attributeValue("Type"), typeName);
    return AVC_SUCCESS;
}

int AvcStreamInTree::getStreamsForGroup(AvcConfig const& config, AvcStreamsGroup const* group, bool recursive,
                                        std::vector<AvcStream*>& streams)
{
    if (group != nullptr)
        return returnError(AVC_NOT_IMPLEMENTED, "Only root group (i.e. group == NULL) supported");
    Element* root = setupbook::elementAt(config.document(), {"GlobalConfig", "StreamRepository", "Group"});
    // No root group means there are no streams, so this is success with the vector left as it was.
    if (root == nullptr)
        return AVC_SUCCESS;
    try {
        collectStreams(root, recursive, streams);
    } catch (...) {
        // The vector holds plain pointers, so a throw halfway through the walk must delete what
        // was gathered. Clearing it afterwards keeps the caller from seeing dangling pointers.
        for (AvcStream* stream : streams)
            delete stream;
        streams.clear();
        throw;
    }
    return AVC_SUCCESS;
}

int AvcStreamInTree::resolveStream(AvcConfig const& config, std::string const& fullName, AvcStream** stream)
{
    Element* repository = setupbook::elementAt(config.document(), {"GlobalConfig", "StreamRepository"});
    // A missing repository needs no check of its own: the separator falls back to its default and
    // findPath returns null, which ends as AVC_NOT_FOUND.
    std::vector<std::string> pieces =
        setupbook::splitFullName(fullName, setupbook::groupSeparator(repository));
    if (pieces.empty())
        throw Poco::RangeException("empty stream name");
    // With separator "." the name "a.b.s" becomes Group RootGroup, Groups, Group a, Groups, Group
    // b, Streams, Stream s. RootGroup is added here because full names leave it out.
    std::vector<setupbook::PathStep> steps{{"Group", true, "RootGroup"}};
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        steps.push_back({"Groups", false, {}});
        steps.push_back({"Group", true, pieces[i]});
    }
    steps.push_back({"Streams", false, {}});
    steps.push_back({"Stream", true, pieces.back()});
    Element* found = setupbook::findPath(repository, steps);
    if (found == nullptr)
        return returnError(AVC_NOT_FOUND, Poco::format("Stream '%s' could not be found", fullName));
    *stream = new AvcStreamInTree(found);
    return AVC_SUCCESS;
}
