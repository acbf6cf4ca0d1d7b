/*
 * Holds the element tree and the node objects through which callers see it. Lookups and additions
 * work on raw element pointers, and each result is wrapped in a handle that shares the document,
 * so the tree lives as long as a handle to one of its nodes. A failed lookup gives a node that
 * remembers its parent and name, from which error messages take the full path. Such a node can be
 * read and searched further, but changing it throws.
 */
#include "Tree.h"

#include <arvolt/serialization/SerializationException.h>

namespace arvolt {
namespace core {
namespace serialization {
namespace detail {

namespace {

// The first match in insertion order wins, so later elements of the same name are reached through
// GetNodes(). Names compare case-sensitively.
TreeElement* findIn(std::vector<std::unique_ptr<TreeElement>> const& list, std::string const& name)
{
    for (auto const& child : list) {
        if (child->name == name) {
            return child.get();
        }
    }
    return nullptr;
}

// The list owns its children through pointers, so the returned address stays valid when the vector
// grows.
TreeElement* appendTo(std::vector<std::unique_ptr<TreeElement>>& list, TreeElement* parent,
                      std::string const& name, NodeFlags flags)
{
    auto child = std::make_unique<TreeElement>();
    child->name = name;
    child->flags = flags;
    child->parent = parent;
    list.push_back(std::move(child));
    return list.back().get();
}

} // namespace

TreeElement* TreeElement::findAttribute(std::string const& childName) const
{
    return findIn(attributes, childName);
}

TreeElement* TreeElement::findElement(std::string const& childName) const
{
    return findIn(elements, childName);
}

// The Attribute bit is forced on here and off in addElement(), so a node's flags agree with the
// list that holds it, whatever the caller passed.
TreeElement* TreeElement::addAttribute(std::string const& childName, NodeFlags childFlags)
{
    return appendTo(attributes, this, childName, childFlags | NodeFlag::Attribute);
}

TreeElement* TreeElement::addElement(std::string const& childName, NodeFlags childFlags)
{
    return appendTo(elements, this, childName, childFlags & ~NodeFlag::Attribute);
}

Document::Document(std::string const& rootName)
{
    root.name = rootName;
}

// The element must be non-null and belong to this document, because the shared document is what
// keeps the raw pointer valid.
NodeRef TreeNode::present(std::shared_ptr<Document> document, TreeElement* element)
{
    return NodeRef(std::make_shared<TreeNode>(std::move(document), element, NodeRef(), std::string()));
}

NodeRef TreeNode::missing(NodeRef parent, std::string const& name)
{
    return NodeRef(std::make_shared<TreeNode>(nullptr, nullptr, std::move(parent), name));
}

TreeNode::TreeNode(std::shared_ptr<Document> document, TreeElement* element, NodeRef parent, std::string name)
    : document_(std::move(document)), element_(element), missingParent_(std::move(parent)),
      missingName_(std::move(name))
{
}

// Builds a fresh handle to the same place, so that a missing child can keep its parent without
// pointing at this object.
NodeRef TreeNode::self() const
{
    return element_ != nullptr ? present(document_, element_) : missing(missingParent_, missingName_);
}

// An attribute hides an element of the same name. On a missing node the lookup fails at once and
// the chain of missing parents grows by one.
NodeRef TreeNode::GetNode(std::string const& name) const
{
    if (element_ != nullptr) {
        if (TreeElement* found = element_->findAttribute(name)) {
            return present(document_, found);
        }
        if (TreeElement* found = element_->findElement(name)) {
            return present(document_, found);
        }
    }
    return missing(self(), name);
}

// Attributes are unique by name: adding an existing one returns it with its old value and flags.
// An element is appended even if its name is taken, which is how lists are built.
NodeRef TreeNode::AddNode(std::string const& name, NodeFlags flags)
{
    if (element_ == nullptr) {
        throw SerializationException("Cannot add node '" + name + "' to the missing node '" + GetFullName() +
                                     "'.");
    }
    if (element_->isAttribute()) {
        throw SerializationException("Cannot add node '" + name + "' to the attribute '" + GetFullName() +
                                     "'.");
    }
    if ((flags & NodeFlag::Attribute) != 0) {
        TreeElement* attribute = element_->findAttribute(name);
        return present(document_, attribute != nullptr ? attribute : element_->addAttribute(name, flags));
    }
    return present(document_, element_->addElement(name, flags));
}

// Attributes come before elements, each in insertion order; a missing node has no children.
std::vector<NodeRef> TreeNode::GetNodes() const
{
    std::vector<NodeRef> nodes;
    if (element_ == nullptr) {
        return nodes;
    }
    nodes.reserve(element_->attributes.size() + element_->elements.size());
    for (auto const& child : element_->attributes) {
        nodes.push_back(present(document_, child.get()));
    }
    for (auto const& child : element_->elements) {
        nodes.push_back(present(document_, child.get()));
    }
    return nodes;
}

bool TreeNode::Exists() const
{
    return element_ != nullptr;
}

std::string TreeNode::GetName() const
{
    return element_ != nullptr ? element_->name : missingName_;
}

std::string TreeNode::GetFullName() const
{
    // Missing parents are followed up to the last present node: Deeper below the missing Nothing
    // in Root gives Root/Nothing/Deeper. The check for an empty parent name avoids a leading
    // slash.
    if (element_ == nullptr) {
        std::string const parentName = missingParent_.GetFullName();
        return parentName.empty() ? missingName_ : parentName + "/" + missingName_;
    }
    std::string fullName = element_->name;
    for (TreeElement const* up = element_->parent; up != nullptr; up = up->parent) {
        fullName = up->name + "/" + fullName;
    }
    return fullName;
}

std::string TreeNode::GetValue() const
{
    return element_ != nullptr ? element_->value : std::string();
}

void TreeNode::SetValue(std::string const& value)
{
    if (element_ == nullptr) {
        throw SerializationException("Cannot set the value of the missing node '" + GetFullName() + "'.");
    }
    element_->value = value;
}

NodeFlags TreeNode::GetFlags() const
{
    return element_ != nullptr ? element_->flags : 0;
}

} // namespace detail
} // namespace serialization
} // namespace core
} // namespace arvolt
