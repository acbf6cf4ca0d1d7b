#pragma once

#include <string>
#include <vector>

namespace arvolt {
namespace core {
namespace serialization {

class NodeRef;

// Bit set describing a node when it is written: 1 element, 2 attribute; 8 ("name or key") and 16
// ("list container") are hints a format may use. A value with bit 2 set is an attribute.
using NodeFlags = unsigned;

namespace NodeFlag {
constexpr NodeFlags Element = 1;
constexpr NodeFlags Attribute = 2;
constexpr NodeFlags KeyHint = 8;
constexpr NodeFlags ListHint = 16;
} // namespace NodeFlag

// One node of a configuration tree: an element or an attribute of an XML, INI or JSON document.
class INode
{
public:
    virtual ~INode();

    // The child of that name for reading, attribute first, then the first element; a missing
    // child is a node whose Exists() is false but which still knows its position.
    virtual NodeRef GetNode(std::string const& name) const = 0;
    // With the attribute bit: the attribute of that name, made when missing. Otherwise always a
    // new child element appended behind the others.
    virtual NodeRef AddNode(std::string const& name, NodeFlags flags) = 0;
    // Attributes in their order, then child elements, in document order.
    virtual std::vector<NodeRef> GetNodes() const = 0;
    virtual bool Exists() const = 0;
    virtual std::string GetName() const = 0;
    // The names from the root down, joined by "/".
    virtual std::string GetFullName() const = 0;
    virtual std::string GetValue() const = 0;
    virtual void SetValue(std::string const& value) = 0;
    virtual NodeFlags GetFlags() const = 0;

    NodeRef operator[](std::string const& name) const;
};

} // namespace serialization
} // namespace core
} // namespace arvolt

#include <arvolt/serialization/NodeRef.h>
