#pragma once

// Helpers of the agent's fuzz targets.
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>

#include <Poco/Logger.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace agent_fuzz {

// The input as an XML document; null when it does not parse (refused with ArchiveParserException).
inline std::unique_ptr<arvolt::core::serialization::XmlArchive> xmlOf(std::uint8_t const* data,
                                                                      std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<char const*>(data), size));
    try {
        return std::make_unique<arvolt::core::serialization::XmlArchive>(in);
    } catch (arvolt::core::serialization::ArchiveParserException const&) {
        return nullptr;
    }
}

// A logger that drops everything: the fuzzer's output stays readable and the runs fast.
inline Poco::Logger& quietLogger(std::string const& name)
{
    Poco::Logger& logger = Poco::Logger::get(name);
    logger.setLevel(0);
    return logger;
}

} // namespace agent_fuzz
