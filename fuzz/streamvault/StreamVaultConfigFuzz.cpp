// The StreamVault's configuration: its storages and buffered streams, created as the service's init
// reads them; any text is taken or refused with a std::exception, and what was taken shuts down.
// Every storage's "Filename" is replaced by one file of the target's own before the parse, so that
// no input chooses a path that is opened or created.
#include "AgentFuzz.h"

#include <StreamVaultPrivate.h>

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

using arvolt::core::serialization::NodeRef;

struct Rig
{
    Poco::Logger& logger = []() -> Poco::Logger& {
        Poco::Data::SQLite::Connector::registerConnector();
        return agent_fuzz::quietLogger("streamvault_config_fuzz");
    }();
    arvolt::testsupport::TempDir dir;
    std::string file = dir.path("vault.db");
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    arvolt::core::streamcore::StreamType* reading = nullptr;

    Rig()
    {
        reading = types.Add("Reading")->Add(arvolt::utils::Version(1, 0, 0));
        reading->Add("value", arvolt::BaseType::Double, 1).Add("text", arvolt::BaseType::String, 0);
    }

    // The vault file and whatever was set aside beside it.
    void clear() const
    {
        std::vector<std::string> names;
        for (Poco::DirectoryIterator it(dir.path()), end; it != end; ++it) {
            names.push_back(it->path());
        }
        for (std::string const& name : names) {
            Poco::File(name).remove(true);
        }
    }
};

// The same lookups as the service's own parse, so that the file it reads is the rig's.
void pinFilenames(NodeRef root, std::string const& file)
{
    for (NodeRef entry : root["Storages"].GetNodes()) {
        NodeRef name = entry["Filename"];
        if (name.Exists()) {
            name.SetValue(file);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Rig rig;
    std::unique_ptr<arvolt::core::serialization::XmlArchive> const archive = agent_fuzz::xmlOf(data, size);
    if (!archive) {
        return 0;
    }
    NodeRef root = archive->GetRoot();
    pinFilenames(root, rig.file);
    {
        arvolt::core::streamcore::StreamRepository streams{rig.logger, '.'};
        streams.add("src", new arvolt::HistoryStream(rig.reading, 4));
        streams.add("status", new arvolt::HistoryStream(rig.reading, 1));
        streams.AddGroup("vault");
        arvolt::ServiceArgs const args{{}, &streams, &rig.types, nullptr, nullptr, nullptr, &rig.logger};
        arvolt::StreamVaultPrivate vault(rig.logger);
        vault.setRepos(streams.group("vault"), rig.types);
        try {
            vault.init(root, args);
        } catch (std::exception const&) {
        }
        vault.shutdown();
    }
    rig.clear();
    return 0;
}
