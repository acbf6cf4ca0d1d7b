/*
 * Runs a real agent inside a test on a throwaway configuration file. The constructor creates the
 * file, writes an empty configuration and starts the agent from it; the destructor ends the agent
 * before it deletes the file. Services are added from XML text and go into the repositories of
 * that same agent. The two free functions at the end need no DummyArvolt: one starts the caller's
 * agent from a resource file, the other runs a service's method by name.
 */
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/mockyard/TestHelper.h>
#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/utils/RelativeToExe.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/UUIDGenerator.h>

#include <sstream>
#include <stdexcept>

namespace arvolt {

namespace {

std::string const ZODUDIV_CONFIGURATION =
    "<?xml version='1.0' encoding='utf-8' "
    "?><GlobalConfig><BundleRepository><Bundles></Bundles></BundleRepository>"
    "<StreamTypeRepository></StreamTypeRepository><StreamRepository></StreamRepository><ServiceRepository>"
    "<Services></Services></ServiceRepository></GlobalConfig>";

std::string randomUuidText()
{
    return Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
}

// Tries this many names before it gives up; a name that exists is never used.
constexpr int freshNameAttempts = 100;

// Creates an empty file of a new name in the temporary directory and returns its path.
std::string freshConfigurationFile()
{
    for (int attempt = 0; attempt < freshNameAttempts; ++attempt) {
        Poco::Path path(Poco::Path::temp());
        path.setFileName("dummyarvolt-" + randomUuidText() + ".xml");
        // createFile returns false when the name is taken and throws on other errors, so only a
        // clash leads to another round. Check and creation are one step, so two test processes
        // cannot get the same file.
        if (Poco::File(path).createFile()) {
            return path.toString();
        }
    }
    throw std::runtime_error("DummyArvolt: no fresh configuration file could be made in " +
                             Poco::Path::temp());
}

// parent() drops the last part of basePath: "/a/b/test" and "bundles" give "/a/b/bundles". With a
// trailing slash the last folder is that part, so "/a/b/" gives "/a/bundles".
std::string besides(std::string const& basePath, std::string const& name)
{
    Poco::Path path = Poco::Path(basePath).parent();
    path.append(name);
    return path.toString();
}

core::ArvoltInitParams startParameters(std::string const& uuid, std::vector<std::string> bundleDirectories,
                                       std::string codeCache, std::string globalConfig, std::string logPath)
{
    core::ArvoltInitParams params;
    params.clientName = "AV_" + uuid;
    params.clientId = uuid;
    params.ospInfo.BundleDirectory = std::move(bundleDirectories);
    params.ospInfo.CodeCacheDirectory = std::move(codeCache);
    params.globalConfigFile = std::move(globalConfig);
    params.logLevel = 7;
    params.logType = LogType::File;
    params.logProperties = {{"path", std::move(logPath)}};
    return params;
}

std::string exceptionText(std::exception const& e)
{
    // what() of a Poco exception gives only the name of its class; displayText() adds the message.
    if (auto const* poco = dynamic_cast<Poco::Exception const*>(&e)) {
        return poco->displayText();
    }
    return e.what();
}

} // namespace

DummyArvolt::DummyArvolt(std::string const& basePath, std::string const& logFile)
    : Poco::File(freshConfigurationFile()), _uuid(randomUuidText())
{
    core::ArvoltInitParams const params = startParameters(_uuid, {besides(basePath, "bundles")},
                                                          besides(basePath, "codeCache"), path(), logFile);
    // An exception here leaves the constructor, and then the destructor does not run, so the
    // handler itself has to end the agent and delete the file.
    try {
        Poco::FileOutputStream out(path(), std::ios::out | std::ios::trunc);
        out << ZODUDIV_CONFIGURATION;
        // Closing flushes the text, so a write error shows in good() below, and the file is
        // complete before Init gets its path.
        out.close();
        if (!out.good()) {
            throw std::runtime_error("DummyArvolt: cannot write configuration file " + path());
        }
        _agent.reset(new core::Arvolt);
        _agent->Init(params);
    } catch (...) {
        _agent.reset();
        removeConfiguration();
        throw;
    }
}

DummyArvolt::~DummyArvolt()
{
    _agent.reset();
    removeConfiguration();
}

// Swallows every exception: it runs in the destructor and in the constructor's handler, where a
// failed deletion must not end the process or replace the first error.
void DummyArvolt::removeConfiguration() noexcept
{
    try {
        remove();
    } catch (...) {
    }
}

// Null means that the text has no root element, that the added service is already gone, or that a
// std::exception was thrown. The exception is written to the agent's log and goes no further, so
// callers have to check the result.
std::shared_ptr<ServiceDescriptor> DummyArvolt::addServiceAndInit(std::string const& serviceXml)
{
    try {
        std::istringstream text(serviceXml);
        core::serialization::XmlArchive archive(text);
        core::serialization::NodeRef const root = archive.GetRoot();
        if (!root.Exists()) {
            return nullptr;
        }
        ServiceArgs const args{{},
                               _agent->GetStreamRepo(),
                               _agent->GetStreamTypeRepo(),
                               _agent->GetBundleRepo(),
                               _agent->GetServiceRepo(),
                               _agent->GetServiceFactory(),
                               _agent->GetLogger()};
        _agent->GetServiceRepo()->addServiceAndInit(root, args);
        std::string const name =
            core::serialization::Serializer<core::serialization::NodeRef>().Deserialize<std::string>(
                root["Name"], core::serialization::Mandatory(),
                core::serialization::Throw(true, Poco::Logger::root()));
        return _agent->GetServiceRepo()->service(name).lock();
    } catch (std::exception const& e) {
        _agent->GetLogger()->error(exceptionText(e));
    }
    return nullptr;
}

// The agent object itself stays until the destructor, so the getters below still have an agent to
// ask.
void DummyArvolt::shutdown()
{
    _agent->Shutdown();
}

HistoryStream* DummyArvolt::clientInfoStream() const
{
    return _agent->clientInfoStream();
}
core::streamcore::StreamTypeRepository* DummyArvolt::getStreamTypeRepo()
{
    return _agent->GetStreamTypeRepo();
}
core::streamcore::StreamRepository* DummyArvolt::getStreamRepo()
{
    return _agent->GetStreamRepo();
}
ServiceRepository* DummyArvolt::getServiceRepo()
{
    return _agent->GetServiceRepo();
}
BundleRepository* DummyArvolt::getBundleRepo()
{
    return _agent->GetBundleRepo();
}
ServiceFactory* DummyArvolt::getServiceFactory()
{
    return _agent->GetServiceFactory();
}
Poco::Logger* DummyArvolt::getLogger()
{
    return _agent->GetLogger();
}

void launch(core::Arvolt& agent, std::string const& resource, std::string const& logName)
{
    std::string const uuid = randomUuidText();
    std::string const key = "{UUID}";
    // Registered before Init, so that the placeholder is known when the resource file is loaded.
    // Its value is the UUID that also becomes the client id.
    agent.addPlaceholderValuePair(key.c_str(), static_cast<unsigned>(key.size()), uuid.c_str(),
                                  static_cast<unsigned>(uuid.size()));
    agent.Init(startParameters(uuid, {relativeToExe("bundles")}, relativeToExe("codeCache"),
                               testHelper::getResourcePath(resource), logName + "_av"));
}

void executeVoidMethodOnce(ServiceRepository const& services, std::string const& serviceName,
                           std::string const& methodName)
{
    std::shared_ptr<ServiceDescriptor> service;
    try {
        service = services.service(serviceName).lock();
    } catch (ServiceNotFoundException const&) {
    }
    // An unknown name and a service that has already gone, whose weak reference locks to null, end
    // in the same error.
    if (!service) {
        throw std::runtime_error("Service with name " + serviceName + " not found.");
    }
    service->method(methodName).execute().synchronously();
}

} // namespace arvolt
