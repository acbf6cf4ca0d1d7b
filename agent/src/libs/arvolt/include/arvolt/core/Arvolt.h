#pragma once

#include <arvolt/core/ArvoltExceptions.h>
#include <arvolt/core/ArvoltInitParams.h>
#include <arvolt/core/ArvoltState.h>
#include <arvolt/service/ServiceArgs.h>

#include <Poco/BasicEvent.h>

#include <memory>
#include <string>

namespace arvolt {

class HistoryStream;

namespace core {

// The agent: created by the embedding program, started from the bootstrap parameters and the
// global configuration, and from then on the owner of the logger, the repositories, the bundle host
// and the services. Init, Shutdown and GetState are serialised by one recursive mutex; a status
// handler running on the starting thread may call GetState.
class Arvolt
{
public:
    class ArvoltPrivate;

    Arvolt();
    // Shuts a running agent down; never throws. The public status event does not fire for it.
    ~Arvolt();
    Arvolt(Arvolt const&) = delete;
    Arvolt& operator=(Arvolt const&) = delete;

    // From the bootstrap INI file at that path; the global configuration is the file it names.
    void Init(char const* iniPath, unsigned iniPathSize);
    // From ready parameters; the global configuration is the file they name.
    void Init(ArvoltInitParams const& params);
    // From one XML text holding a "Bootstrap" element beside the global configuration sections.
    void init(char const* xml, unsigned xmlSize);
    // Stops services and bundles, releases everything Init built; the state is 0 afterwards,
    // also when an ArvoltShutdownException reports a failure.
    void Shutdown();
    ArvoltState GetState() const;

    // Empty before the first Init, after a failed Init and after Shutdown.
    streamcore::StreamTypeRepository* GetStreamTypeRepo();
    streamcore::StreamRepository* GetStreamRepo();
    ServiceRepository* GetServiceRepo();
    BundleRepository* GetBundleRepo();
    ServiceFactory* GetServiceFactory();
    // The agent logger while initialised, otherwise the root logger.
    Poco::Logger* GetLogger();
    // The root stream "BaseClientInfo"; empty when the agent is not initialised.
    HistoryStream* clientInfoStream() const;

    // A "{key}" of the global configuration text and its replacement; kept across Shutdown.
    void addPlaceholderValuePair(char const* key, unsigned keySize, char const* value, unsigned valueSize);

    // A bundle command pushed into the "BundleDeployment" stream of the agent with that UUID (this
    // agent's own or a mirrored one); returns the request id its report will carry. Not under the
    // agent mutex: for a started agent.
    std::string InstallRemoteBundle(std::string const& bundleFile, std::string const& targetUuid);
    std::string UninstallRemoteBundle(std::string const& name, std::string const& version,
                                      std::string const& targetUuid);
    // True when the first running workflow engine ran its check of the file.
    bool validateWorkflow(std::string const& workflowFile);
    // Packs the workflow file into "<prefix><name>_<version>.bndl" in outputDir; returns that name.
    std::string CreateBundle(std::string const& outputDir, std::string const& workflowFile,
                             std::string const& name, std::string const& version);

    // Fires with this object as sender and the new state as int on every state change, on the
    // thread that changes it, while the agent mutex is held.
    Poco::BasicEvent<int>& StatusChanged();

    void OnStatusChanged(void const* sender, ArvoltState& state);

private:
    std::unique_ptr<ArvoltPrivate> d;
};

} // namespace core
} // namespace arvolt
