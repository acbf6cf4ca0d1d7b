/*
 * Hands the scripts that bundles declare to a workflow engine service, and takes them back when
 * the bundles go. Initialisation reads the engine's name, checks that it is known and registers an
 * extension point. The point's handler then fires an event for a script, and the callback writes
 * the text into the engine's member stream and runs the matching method. The handler pointer is
 * the state that ties this together: it is set while the point is installed and null otherwise.
 * Shutdown unregisters the point, detaches the callbacks and clears it.
 */
#include "ScriptLoader.h"

#include "BundleHandler.h"

#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/OSP/ExtensionPointService.h>
#include <Poco/OSP/ServiceRef.h>

#include <stdexcept>

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::ScriptLoader, arvolt::StreamTypeManager,
                               "arvolt::WfManagerBundleActivator")

namespace arvolt {

using namespace configreads;

namespace {

std::string const EXTENSION_POINT = "com.brantel.arvolt.workflow-engine";
std::string const OWN_BUNDLE = "arvolt.service.wfmanager";
std::string const XP_SERVICE = "osp.core.xp";

} // namespace

class ScriptLoaderPrivate
{
public:
    using Workflow = core::BundleHandler::Workflow;

    explicit ScriptLoaderPrivate(Poco::Logger& logger) : logger(logger) {}

    // The engine's name is read first because the lookup below needs it. A failure at any step
    // leaves by exception; up to the creation of the handler nothing has to be undone.
    void init(Service::INode const& node, ServiceArgs const& args)
    {
        setWFManagerOptions(node);
        bundles = args.bundleRepository;
        services = args.serviceRepository;
        streams = args.streamRepository;
        services->service(engineName); // only to know that it exists: throws for an unknown name
        // The extension point is registered in the name of this bundle, so without it there is
        // nothing to register under.
        Poco::OSP::Bundle::Ptr own = bundles->getAutoPtr(OWN_BUNDLE);
        if (own.isNull()) {
            logger.error("Cannot initialize the service ScriptLoader");
            throw std::runtime_error("Cannot initialize the service ScriptLoader.");
        }
        handler = new core::BundleHandler;
        Poco::AutoPtr<Poco::OSP::ExtensionPointService> xp = extensionPointService();
        // The handlers are attached before the point is registered, so that no extension handed
        // over during the registration is lost.
        registerCallbacks();
        try {
            xp->registerExtensionPoint(own, EXTENSION_POINT, handler);
        } catch (...) {
            // Puts the state back to "not installed", so that the destructor does not try to
            // remove a point that was never registered.
            unregisterCallbacks();
            handler = nullptr;
            throw;
        }
        logger.information("Workflows extensions point installed");
    }

    // Needs a successful init before it and throws if there is none, also on a second call. If
    // unregistering throws, the handler stays set and still counts as installed.
    void shutdown()
    {
        if (handler.isNull()) {
            throw Poco::NullPointerException("no workflow extension point to remove");
        }
        // Unregistered first, so that every removal handed over still reaches the handlers.
        extensionPointService()->unregisterExtensionPoint(EXTENSION_POINT);
        unregisterCallbacks();
        handler = nullptr;
    }

    void serialize(Service::INode& node) const
    {
        NodeRef target(&node);
        serializer().Serialize<std::string>(target.AddNode("WorkflowEngineServiceName", 2), engineName,
                                            Optional(), StandardErrorHandler());
    }

    void setWFManagerOptions(Service::INode const& node)
    {
        // The name is mandatory when read, and a missing one throws, so init stops before any
        // repository is used.
        engineName = serializer().Deserialize<std::string>(NodeRef(node)["WorkflowEngineServiceName"],
                                                           Mandatory(), Throw(true, Poco::Logger::root()));
    }

    // Fetched anew for init and for shutdown instead of being kept, so no reference to the
    // framework's service is held in between.
    Poco::AutoPtr<Poco::OSP::ExtensionPointService> extensionPointService() const
    {
        Poco::OSP::ServiceRef::Ptr ref = bundles->getService(XP_SERVICE);
        if (ref.isNull()) {
            logger.error("ExtensionPointService is not available.");
            throw std::runtime_error("ExtensionPointService is not available.");
        }
        Poco::AutoPtr<Poco::OSP::ExtensionPointService> xp =
            ref->castedInstance<Poco::OSP::ExtensionPointService>();
        if (xp.isNull()) {
            logger.error("ExtensionPointService is not available.");
            throw std::runtime_error("ExtensionPointService is not available.");
        }
        return xp;
    }

    void registerCallbacks()
    {
        handler->workflowLoaded += Poco::delegate(this, &ScriptLoaderPrivate::onWokflowLoaded);
        handler->workflowUnloaded += Poco::delegate(this, &ScriptLoaderPrivate::onWorkflowUnloaded);
    }

    // Poco compares delegates by object and method, so freshly made ones remove those added in
    // registerCallbacks. The two lists have to match.
    void unregisterCallbacks()
    {
        handler->workflowLoaded -= Poco::delegate(this, &ScriptLoaderPrivate::onWokflowLoaded);
        handler->workflowUnloaded -= Poco::delegate(this, &ScriptLoaderPrivate::onWorkflowUnloaded);
    }

    void onWokflowLoaded(void const*, Workflow& workflow)
    {
        forward("AddWorkflow", workflow, "Workflow loaded: ", "Cannot load workflow: %s");
    }

    void onWorkflowUnloaded(void const*, Workflow& workflow)
    {
        forward("RemoveWorkflow", workflow, "Workflow unloaded: ", "Cannot unload workflow: %s");
    }

    std::string engineName;
    // The three repositories are borrowed from the service arguments and are not deleted here.
    // They are null until init.
    BundleRepository* bundles = nullptr;
    ServiceRepository* services = nullptr;
    core::streamcore::StreamRepository* streams = nullptr;
    // Null means that no extension point is installed; shutdown and the destructor both go by
    // this.
    Poco::AutoPtr<core::BundleHandler> handler;
    Poco::Logger& logger;

private:
    // Pushes the script into the engine's member stream of the method's name and runs the method.
    void forward(std::string const& method, Workflow& workflow, std::string const& done,
                 std::string const& failed)
    {
        // Exceptions end here as a log entry, so one script the engine rejects does not break the
        // registration or removal that is handing over the others.
        try {
            // Looked up on each call, so an engine replaced since init is found. The shared
            // pointer keeps it alive until the method has returned.
            std::shared_ptr<ServiceDescriptor> engine = services->service(engineName).lock();
            if (!engine) {
                throw ServiceNotFoundException(engineName);
            }
            // The method's name is also the name of its input stream: for "AddWorkflow" the stream
            // of that name in the engine's member group is filled.
            HistoryStream& member = streams->GetGroup(engine->memberGroupPath()).get<HistoryStream>(method);
            core::streamcore::Sample sample(member.streamType());
            sample.Set(sample.EntryId("DataString"), workflow.second);
            // Pushed before the method is run, because the stream is handed to it as its input.
            // The call is synchronous, so the success message below follows a finished call.
            member.pushNew(sample, CallerId());
            engine->method(method).execute().withInputParam(member).synchronously();
            logger.information(done + workflow.first);
        } catch (std::exception const& e) {
            // Poco's %s takes a std::string, hence the conversion from the char pointer what()
            // returns.
            logger.error(Poco::format(failed, std::string(e.what())));
        }
    }
};

template class ForwardingService<ScriptLoaderPrivate>;

ScriptLoader::~ScriptLoader()
{
    // Covers a loader destroyed without a shutdown. After a shutdown, or an init that failed to
    // register, the handler is null and nothing is done.
    if (!d->handler.isNull()) {
        try {
            d->shutdown();
        } catch (std::exception const&) {
            // The framework is gone already; the point went with it.
        }
    }
}

} // namespace arvolt
