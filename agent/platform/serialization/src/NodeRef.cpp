/*
 * Implements the node handle, which forwards calls to a shared node behind it. A handle may be
 * empty: reading through it then gives empty results, while adding a node or setting a value
 * throws, so a write cannot get lost unnoticed. Handles can also be built from a plain pointer or
 * reference to a node.
 */
#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/ISerializable.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/SerializationException.h>

namespace arvolt {
namespace core {
namespace serialization {

INode::~INode() = default;

NodeRef INode::operator[](std::string const& name) const
{
    return GetNode(name);
}

ISerializable::~ISerializable() = default;

// Another handle is unwrapped, so the new one holds the same target with shared ownership and does
// not depend on the handle object it was given.
std::shared_ptr<INode> NodeRef::share(INode* node)
{
    if (node == nullptr) {
        return nullptr;
    }
    if (auto* handle = dynamic_cast<NodeRef*>(node)) {
        return handle->node_;
    }
    // A node given by pointer belongs to someone else: keep it without owning it.
    return std::shared_ptr<INode>(node, [](INode*) {});
}

NodeRef::NodeRef() = default;

NodeRef::NodeRef(INode* node) : node_(share(node)) {}

NodeRef::NodeRef(INode const& node) : node_(share(const_cast<INode*>(&node))) {}

NodeRef::NodeRef(std::shared_ptr<INode> node) : node_(std::move(node)) {}

NodeRef::~NodeRef() = default;

// An empty handle returns another empty one, so lookups can be chained without a check at each
// step; the name asked for is not kept.
NodeRef NodeRef::GetNode(std::string const& name) const
{
    return node_ ? node_->GetNode(name) : NodeRef();
}

NodeRef NodeRef::AddNode(std::string const& name, NodeFlags flags)
{
    if (!node_) {
        throw SerializationException("Cannot add node '" + name + "' to an empty node handle.");
    }
    return node_->AddNode(name, flags);
}

std::vector<NodeRef> NodeRef::GetNodes() const
{
    return node_ ? node_->GetNodes() : std::vector<NodeRef>();
}

bool NodeRef::Exists() const
{
    return node_ && node_->Exists();
}

std::string NodeRef::GetName() const
{
    return node_ ? node_->GetName() : std::string();
}

std::string NodeRef::GetFullName() const
{
    return node_ ? node_->GetFullName() : std::string();
}

std::string NodeRef::GetValue() const
{
    return node_ ? node_->GetValue() : std::string();
}

void NodeRef::SetValue(std::string const& value)
{
    if (!node_) {
        throw SerializationException("Cannot set the value of an empty node handle.");
    }
    node_->SetValue(value);
}

NodeFlags NodeRef::GetFlags() const
{
    return node_ ? node_->GetFlags() : 0;
}

} // namespace serialization
} // namespace core
} // namespace arvolt
