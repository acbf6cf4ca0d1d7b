#pragma once

#include <arvolt/core/Arvolt.h>

#include <Poco/File.h>

#include <memory>
#include <string>

namespace arvolt {

class ServiceDescriptor;

// A running agent in the test's own process with an empty global configuration, written into a
// temporary file of its own, made fresh for it, that exists as long as the object.
class DummyArvolt : public Poco::File
{
public:
    // Bundles and code cache are looked for beside `basePath`; the agent logs into `logFile`.
    // Init's exception propagates.
    DummyArvolt(std::string const& basePath, std::string const& logFile);
    ~DummyArvolt() override;
    DummyArvolt(DummyArvolt const&) = delete;
    DummyArvolt& operator=(DummyArvolt const&) = delete;

    // Creates and initialises the service of one service element; empty, with an error line on the
    // agent's logger, when anything fails.
    std::shared_ptr<ServiceDescriptor> addServiceAndInit(std::string const& serviceXml);
    void shutdown();

    core::Arvolt& agent() { return *_agent; }
    HistoryStream* clientInfoStream() const;
    core::streamcore::StreamTypeRepository* getStreamTypeRepo();
    core::streamcore::StreamRepository* getStreamRepo();
    ServiceRepository* getServiceRepo();
    BundleRepository* getBundleRepo();
    ServiceFactory* getServiceFactory();
    Poco::Logger* getLogger();
    std::string const& getUUID() const { return _uuid; }

private:
    void removeConfiguration() noexcept;

    std::unique_ptr<core::Arvolt> _agent;
    std::string _uuid;
};

// Starts `agent` with the test resource `resource` as global configuration, "{UUID}" in it
// replaced by a new client id. Init's exception propagates.
void launch(core::Arvolt& agent, std::string const& resource, std::string const& logName);

// Runs the parameterless method once on the calling thread; std::runtime_error
// "Service with name <name> not found." for an unknown service.
void executeVoidMethodOnce(ServiceRepository const& services, std::string const& serviceName,
                           std::string const& methodName);

} // namespace arvolt
