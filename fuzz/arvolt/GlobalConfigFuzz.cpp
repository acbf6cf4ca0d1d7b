// The agent's global configuration, read at start the way the agent reads it: placeholders put in,
// then the bundle section, the stream types, the streams with the sample values stored in them, and
// the services. The input opens with placeholder lines "KEY=value" up to a line "--" (without that
// line the whole input is the document). Every failure is a std::exception; what was read writes
// back.
#include "AgentFuzz.h"

#include <arvolt/plugbay/BundleParams.h>
#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/Placeholders.h>

#include <Poco/Logger.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::Serializer;
using arvolt::core::serialization::XmlArchive;

std::vector<std::pair<std::string, std::string>> placeholdersOf(std::string& text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string::size_type const end = text.find("\n--\n");
    if (end == std::string::npos) {
        return pairs;
    }
    std::istringstream lines(text.substr(0, end));
    for (std::string line; std::getline(lines, line);) {
        std::string::size_type const equals = line.find('=');
        if (equals != std::string::npos && equals > 0) {
            pairs.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    text.erase(0, end + 4);
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Poco::Logger& logger = []() -> Poco::Logger& {
        Poco::Logger::root().setLevel(0);
        return agent_fuzz::quietLogger("global_config_fuzz");
    }();
    std::string text(reinterpret_cast<char const*>(data), size);
    auto const pairs = placeholdersOf(text);
    arvolt::utils::updatePlaceholders(pairs, text);

    arvolt::core::streamcore::StreamTypeRepository types(logger, '.');
    arvolt::core::streamcore::StreamRepository streams(logger, '.');
    try {
        std::istringstream in(text);
        XmlArchive archive(in);
        Serializer<NodeRef> const serializer;
        OSPInfo const osp;
        serializer.Deserialize<arvolt::BundleRepositoryParams>(archive["BundleRepository"],
                                                               arvolt::core::serialization::Optional(),
                                                               arvolt::core::serialization::Ignore(), osp);
        types.Fill(serializer, archive["StreamTypeRepository"]);
        streams.Fill(serializer, archive["StreamRepository"], types);

        // No service type is registered: every service is refused, by name, and logged.
        arvolt::ServiceFactory factory{{}, &types};
        arvolt::ServiceRepository services(logger);
        arvolt::ServiceArgs args{{}, &streams, &types, nullptr, &services, &factory, &logger};
        services.addAndInit(archive["ServiceRepository"], args);

        XmlArchive out("GlobalConfig");
        NodeRef root = out.GetRoot();
        NodeRef typesNode =
            root.AddNode("StreamTypeRepository", arvolt::core::serialization::NodeFlag::Element);
        types.Serialize(serializer, typesNode);
        NodeRef streamsNode =
            root.AddNode("StreamRepository", arvolt::core::serialization::NodeFlag::Element);
        streams.Serialize(serializer, streamsNode);
        std::ostringstream saved;
        out.Save(saved);
    } catch (std::exception const&) {
    }
    return 0;
}
