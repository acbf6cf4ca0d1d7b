// Every configuration and every method payload goes through the XML archive: any text either fails
// with an ArchiveParserException or gives a tree that can be walked, read as typed values, saved,
// and read back from what was saved into the same text.
#include "AgentFuzz.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/utils/Version.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

using arvolt::core::serialization::Ignore;
using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::Optional;
using arvolt::core::serialization::Serializer;
using arvolt::core::serialization::XmlArchive;

void walk(NodeRef const& node, int depth)
{
    if (depth > 64) {
        return;
    }
    Serializer<NodeRef> const serializer;
    node.GetName();
    node.GetFullName();
    node.GetValue();
    node.GetFlags();
    serializer.Deserialize<int>(node, Optional(), Ignore());
    serializer.Deserialize<double>(node, Optional(), Ignore());
    serializer.Deserialize<bool>(node, Optional(), Ignore());
    serializer.Deserialize<unsigned long long>(node, Optional(), Ignore());
    serializer.Deserialize<arvolt::utils::Version>(node, Optional(), Ignore());
    for (NodeRef const& child : node.GetNodes()) {
        if (!node.GetNode(child.GetName()).Exists()) {
            std::abort();
        }
        walk(child, depth + 1);
    }
}

std::string saved(XmlArchive const& archive)
{
    std::ostringstream out;
    archive.Save(out);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::unique_ptr<XmlArchive> const archive = agent_fuzz::xmlOf(data, size);
    if (!archive) {
        return 0;
    }
    walk(archive->GetRoot(), 0);
    std::string const once = saved(*archive);
    std::istringstream back(once);
    try {
        XmlArchive again(back);
        if (saved(again) != once) {
            std::abort();
        }
    } catch (arvolt::core::serialization::ArchiveParserException const&) {
        std::abort(); // what the archive saves it must read
    }
    return 0;
}
