// The configuration writer takes a document's text from a stream (a method call, possibly over
// MQTT): the text must parse before it is stored, and every value the published copy shows passes
// the secret mask. A masked value keeps the rest of its text.
#include "AgentFuzz.h"

#include <arvolt/streamcore/SecretMask.h>

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

using arvolt::core::serialization::NodeRef;

void maskAll(NodeRef const& node, int depth)
{
    if (depth > 64) {
        return;
    }
    for (NodeRef const& child : node.GetNodes()) {
        std::string const value = child.GetValue();
        std::string const masked = arvolt::maskSecrets(child.GetName(), value);
        if (masked != value && masked.find("********") == std::string::npos) {
            std::abort();
        }
        // What follows the user information stays as it was.
        std::string::size_type const at = masked.find("********@");
        if (masked != value && at != std::string::npos &&
            value.compare(value.size() - (masked.size() - at - 8), std::string::npos, masked, at + 8) != 0) {
            std::abort();
        }
        maskAll(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::unique_ptr<arvolt::core::serialization::XmlArchive> const archive = agent_fuzz::xmlOf(data, size);
    if (!archive) {
        return 0; // refused before it is stored
    }
    maskAll(archive->GetRoot(), 0);
    return 0;
}
