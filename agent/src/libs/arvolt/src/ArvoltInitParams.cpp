/*
 * Builds the start parameters from an INI file or an XML text. Both factories check their
 * arguments, open an archive over the input and hand one section to readParams, whose deserializer
 * specialisation at the end fills ArvoltInitParams field by field. wrapFailures surrounds that
 * work, so an unreadable file or a refused value reaches the caller as ArvoltInitException. The
 * log file settings are collected as name and value pairs for the file channel.
 */
#include <arvolt/core/ArvoltExceptions.h>
#include <arvolt/core/ArvoltInitParams.h>
#include <arvolt/serialization/IniArchive.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/utils/User.h>

#include <utilh/getWhat.h>

#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/MemoryStream.h>
#include <Poco/Path.h>
#include <Poco/RegularExpression.h>

#include <stdexcept>

namespace arvolt {
namespace core {

namespace {

using serialization::NodeRef;
using serialization::Serializer;

// Accepts "never", a bare number such as "500", or a number, one whitespace character and K or M,
// such as "10 M"; "0", "010" and "10M" are refused.
char const* const rotationPattern = "^never$|^[1-9]\\d*($|\\sK$|\\sM$)";

ArvoltInitParams readParams(NodeRef section)
{
    return Serializer<NodeRef>().Deserialize<ArvoltInitParams>(
        section, serialization::Mandatory(), serialization::Throw(true, Poco::Logger::root()));
}

// Where the INI text starts: after a UTF-8 byte order mark, else at the first byte. UTF-16 and
// UTF-32 marks are refused.
std::streamoff iniTextStart(unsigned char const (&head)[4], std::string const& path)
{
    // The little-endian UTF-32 mark FF FE 00 00 needs no test of its own, as it begins with the
    // UTF-16 mark FF FE.
    bool const utf16 = (head[0] == 0xFE && head[1] == 0xFF) || (head[0] == 0xFF && head[1] == 0xFE);
    bool const utf32BigEndian = head[0] == 0x00 && head[1] == 0x00 && head[2] == 0xFE && head[3] == 0xFF;
    if (utf16 || utf32BigEndian) {
        throw ArvoltInitException("Could not load bootstrap ini file (can not handle byte order mark): '" +
                                  path + "'");
    }
    if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        return 3;
    }
    return 0;
}

// An ArvoltInitException passes through with its text as it is; any other standard exception,
// Poco's included, is rethrown as one.
template <class Read> ArvoltInitParams wrapFailures(Read read)
{
    try {
        return read();
    } catch (ArvoltInitException const&) {
        throw;
    } catch (std::exception const& e) {
        throw ArvoltInitException(utilh::getWhat(e));
    }
}

} // namespace

ArvoltInitParams arvoltInitParamsFactory(char const* iniPath, unsigned iniPathSize)
{
    if (iniPath == nullptr) {
        throw ArvoltInitException("arvoltInitParamsFactoryFromString: iniPath pointer must not be null!");
    }
    if (iniPathSize == 0) {
        throw ArvoltInitException("arvoltInitParamsFactoryFromString: iniPathSize must not be 0!");
    }
    // The size bounds the path, so it needs no terminating zero; environment variables in it are
    // expanded.
    std::string const path = Poco::Path::expand(std::string(iniPath, iniPathSize));
    return wrapFailures([&path] {
        Poco::FileInputStream in(path, std::ios::in | std::ios::binary);
        unsigned char head[4] = {};
        in.read(reinterpret_cast<char*>(head), sizeof head);
        // iniTextStart looks at four bytes, so a shorter file is refused instead of being judged
        // by the zeros left in head.
        if (in.gcount() < static_cast<std::streamsize>(sizeof head)) {
            throw ArvoltInitException("Could not load bootstrap ini file (not enough data): '" + path + "'");
        }
        in.clear();
        in.seekg(iniTextStart(head, path));
        serialization::IniArchive archive(in, "Root");
        // The Arvolt section counts only when there is no Veltrio section; the two are never
        // merged.
        NodeRef section = archive["Veltrio"];
        if (!section.Exists()) {
            section = archive["Arvolt"];
        }
        return readParams(section);
    });
}

ArvoltInitParams arvoltInitParamsFactoryFromString(char const* xml, unsigned xmlSize)
{
    if (xml == nullptr) {
        throw ArvoltInitException("arvoltInitParamsFactoryFromString: xml pointer must not be null!");
    }
    if (xmlSize == 0) {
        throw ArvoltInitException("arvoltInitParamsFactoryFromString: xmlSize must not be 0!");
    }
    return wrapFailures([xml, xmlSize] {
        Poco::MemoryInputStream in(xml, xmlSize);
        serialization::XmlArchive archive(in);
        return readParams(archive["Bootstrap"]);
    });
}

namespace serialization {

namespace {

// Poco's match returns true only when the match spans the entire text, so a line break after an
// otherwise valid value fails.
bool matchesWhole(std::string const& pattern, std::string const& text)
{
    return Poco::RegularExpression(pattern).match(text);
}

} // namespace

template <>
ArvoltInitParams Serializer<NodeRef>::DeserializePrivate<ArvoltInitParams>(NodeRef node,
                                                                           SerializationResult&) const
{
    Poco::Logger& root = Poco::Logger::root();
    ArvoltInitParams params;
    params.clientName = Deserialize<std::string>(node["ClientName"], Mandatory(),
                                                 StandardValueErrorHandler<std::string>(utils::GetUser()));
    params.clientId = Deserialize<std::string>(node["ClientId"], Mandatory(), Throw(true, root));
    // Read from the section itself, so these entries stand beside ClientId rather than in a child
    // node.
    params.ospInfo = Deserialize<OSPInfo>(node, Mandatory(), Throw(true, root));
    params.globalConfigFile = Deserialize<std::string>(node["GlobalConfigFile"], Optional(), Ignore());
    params.logProperties.emplace_back(
        "path", Deserialize<std::string>(node["LogFile"], Mandatory(),
                                         StandardValueErrorHandler<std::string>("log.txt")));
    params.logLevel = Deserialize<int>(node["LogLevel"], Between(1, 8), StandardValueErrorHandler<int>(1));
    // The standard value has no bit set; if it is used, makeDestination finds no destination and
    // throws, and startUp fails.
    params.logType =
        Deserialize<LogType>(node["LogType"], Mandatory(), StandardValueErrorHandler<LogType>(LogType{}));

    // Pairs for absent entries are left out, so the file channel keeps its own setting.
    NodeRef rotation = node["LogRotation"];
    if (rotation.Exists()) {
        std::string const value = Deserialize<std::string>(rotation, Optional(), Ignore());
        if (!matchesWhole(rotationPattern, value)) {
            throw std::runtime_error("Error. Log rotation failed. Reason: rotation parameter does not match "
                                     "the regular expression.");
        }
        params.logProperties.emplace_back("rotation", value);
    }
    NodeRef secondaryPath = node["LogSecondaryPath"];
    if (secondaryPath.Exists()) {
        params.logProperties.emplace_back("secondaryPath",
                                          Deserialize<std::string>(secondaryPath, Optional(), Ignore()));
    }
    NodeRef flush = node["LogFileFlush"];
    if (flush.Exists()) {
        std::string const value = Deserialize<std::string>(flush, Optional(), Ignore());
        // Compared exactly, so "True" or an empty value is refused.
        if (value != "true" && value != "false") {
            throw std::runtime_error("Error: flush parameter should be 'true' or 'false'");
        }
        params.logProperties.emplace_back("flush", value);
    }
    return params;
}

} // namespace serialization
} // namespace core
} // namespace arvolt
