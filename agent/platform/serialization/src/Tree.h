/*
 * Declares the tree shared by the archives and the node class that exposes it. A document owns its
 * root, and elements own their attributes and children, while links upwards are plain pointers.
 * Nodes hold the document by shared pointer next to a raw element pointer, so neither may be
 * replaced without the other.
 */
#pragma once

#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/NodeRef.h>

#include <memory>
#include <string>
#include <vector>

namespace arvolt {
namespace core {
namespace serialization {
namespace detail {

// The in-memory tree every archive reads into and writes from.
struct TreeElement
{
    std::string name;
    std::string value;
    NodeFlags flags = NodeFlag::Element;
    // Null for the root; otherwise the owner of the list this element is in.
    TreeElement* parent = nullptr;
    // Kept apart from the elements, so an attribute and an element may have the same name.
    std::vector<std::unique_ptr<TreeElement>> attributes;
    std::vector<std::unique_ptr<TreeElement>> elements;

    bool isAttribute() const { return (flags & NodeFlag::Attribute) != 0; }
    TreeElement* findAttribute(std::string const& childName) const;
    TreeElement* findElement(std::string const& childName) const;
    TreeElement* addAttribute(std::string const& childName, NodeFlags childFlags = NodeFlag::Attribute);
    TreeElement* addElement(std::string const& childName, NodeFlags childFlags = NodeFlag::Element);
};

// The root's children point back at root by address, so a document must not be moved once it has
// any.
struct Document
{
    explicit Document(std::string const& rootName);
    TreeElement root;
};

// A node handle's implementation: a present element or attribute, or a missing child that knows
// its parent and its name.
class TreeNode : public INode
{
public:
    static NodeRef present(std::shared_ptr<Document> document, TreeElement* element);
    static NodeRef missing(NodeRef parent, std::string const& name);

    TreeNode(std::shared_ptr<Document> document, TreeElement* element, NodeRef parent, std::string name);

    NodeRef GetNode(std::string const& name) const override;
    NodeRef AddNode(std::string const& name, NodeFlags flags) override;
    std::vector<NodeRef> GetNodes() const override;
    bool Exists() const override;
    std::string GetName() const override;
    std::string GetFullName() const override;
    std::string GetValue() const override;
    void SetValue(std::string const& value) override;
    NodeFlags GetFlags() const override;

private:
    NodeRef self() const;

    std::shared_ptr<Document> document_;
    // Null marks a missing node; the two members below then give its place, and for a present node
    // they are empty.
    TreeElement* element_;
    NodeRef missingParent_;
    std::string missingName_;
};

} // namespace detail
} // namespace serialization
} // namespace core
} // namespace arvolt
