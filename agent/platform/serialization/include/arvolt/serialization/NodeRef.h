#pragma once

#include <arvolt/serialization/INode.h>

#include <memory>
#include <string>
#include <vector>

namespace arvolt {
namespace core {
namespace serialization {

// Copyable handle on a node. It never owns a node given by pointer; wrapping another NodeRef
// shares that handle's node. A handle without a node behaves as a missing node.
class NodeRef : public INode
{
public:
    NodeRef();
    NodeRef(INode* node);
    explicit NodeRef(INode const& node);
    // For node implementations: a handle that keeps its node alive.
    explicit NodeRef(std::shared_ptr<INode> node);
    NodeRef(NodeRef const&) = default;
    NodeRef& operator=(NodeRef const&) = default;
    ~NodeRef() override;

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
    static std::shared_ptr<INode> share(INode* node);

    std::shared_ptr<INode> node_;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
