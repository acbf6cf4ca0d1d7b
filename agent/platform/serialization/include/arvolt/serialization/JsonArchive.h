#pragma once

#include <arvolt/serialization/Archive.h>

#include <iosfwd>
#include <string>

namespace arvolt {
namespace core {
namespace serialization {

// Nodes over a JSON object: members are children named by their keys, scalars are leaves whose
// value is their text, and an array under key K gives one child K per element. Written back,
// children of one repeated name become an array, attributes and text-only elements strings, and
// other elements objects.
class JsonArchive : public Archive
{
public:
    // Parses the stream; bad JSON, or JSON that is not an object, throws ArchiveParserException.
    JsonArchive(std::istream& in, std::string const& rootName);
    // A new, empty document.
    explicit JsonArchive(std::string const& rootName);
    ~JsonArchive() override;

    void Save(std::ostream& out) const override;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
