/*
 * Creates the document behind an archive and hands its shared pointer out with the root node, from
 * which lookups by name start.
 */
#include <arvolt/serialization/Archive.h>

#include "Tree.h"

namespace arvolt {
namespace core {
namespace serialization {

Archive::Archive(std::string const& rootName) : document_(std::make_shared<detail::Document>(rootName)) {}

Archive::~Archive() = default;

NodeRef Archive::GetRoot() const
{
    return detail::TreeNode::present(document_, &document_->root);
}

NodeRef Archive::operator[](std::string const& name) const
{
    return GetRoot().GetNode(name);
}

} // namespace serialization
} // namespace core
} // namespace arvolt
