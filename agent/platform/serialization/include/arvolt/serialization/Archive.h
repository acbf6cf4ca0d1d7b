#pragma once

#include <arvolt/serialization/NodeRef.h>

#include <iosfwd>
#include <memory>
#include <string>

namespace arvolt {
namespace core {
namespace serialization {

namespace detail {
struct Document;
}

// What every archive offers over its document's tree.
class Archive
{
public:
    virtual ~Archive();

    NodeRef GetRoot() const;
    NodeRef operator[](std::string const& name) const; // a child of the root
    virtual void Save(std::ostream& out) const = 0;

protected:
    explicit Archive(std::string const& rootName);

    std::shared_ptr<detail::Document> document_;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
