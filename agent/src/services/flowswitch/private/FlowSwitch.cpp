/*
 * A service that creates and removes other services, called routes, from its configuration or on
 * request through two stream methods. Both ways of adding go through addRoute, which registers the
 * route in the service repository and then records its name and type in two parallel lists. A
 * mutex guards these lists but is not held during repository calls. Method errors are turned into
 * result messages, and serialize writes out the routes that the repository still knows.
 */
#include "FlowSwitch.h"

#include <arvolt/parcelkit/MulticomponentBundleActivator.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/ParamViewCollection.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceMethodTable.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/pushMethodResult.h>

#include <Poco/ClassLibrary.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/MemoryStream.h>
#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

using core::serialization::NodeRef;
using core::streamcore::Sample;
using utils::Version;

namespace {

// Used for the method table and the stream type definitions alike, so both sides refer to the same
// version.
Version const typeVersion(1, 0, 0);

// Returns the first input or throws with a text that names the group and the method. The calling
// methods turn that exception into a failed result.
HistoryStream const& firstInput(Method::StreamGroup& group, Method::Inputs const& inputs, char const* method)
{
    if (inputs.empty())
        throw std::runtime_error(Poco::format("%s: Input stream cannot be empty in `FlowSwitch.%s` method",
                                              group.GetName(), std::string(method)));
    // A list that is not empty can still hold a null pointer, so this is tested before the pointer
    // is dereferenced.
    if (inputs[0] == nullptr)
        throw std::runtime_error(Poco::format("%s: Input stream cannot be NULL in `FlowSwitch.%s` method",
                                              group.GetName(), std::string(method)));
    return *inputs[0];
}

} // namespace

// The type names given here must match those defined by FlowSwitchStreamTypeManager below.
void FlowSwitch::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    Service::setMembers(members, types);
    addMethods(ServiceMethods<FlowSwitch>(members, types, "FlowSwitch", typeVersion),
               {{"routeAdd", "RouteAdd", "RouteAddResult", &FlowSwitch::routeAdd},
                {"routeRemove", "RouteRemove", "RouteRemoveResult", &FlowSwitch::routeRemove}});
}

void FlowSwitch::init(INode const& node, ServiceArgs const& args)
{
    // Kept for the life of the service, because routes can be added long after init. The logger is
    // this service's own, not the one from args.
    args_.streamRepository = args.streamRepository;
    args_.streamTypeRepository = args.streamTypeRepository;
    args_.bundleRepository = args.bundleRepository;
    args_.serviceRepository = args.serviceRepository;
    args_.serviceFactory = args.serviceFactory;
    args_.logger = &getLogger();
    NodeRef const routes = NodeRef(node)["Routes"];
    // A configuration without Routes is valid and starts the service with no routes.
    if (!routes.Exists())
        return;
    for (NodeRef const& route : routes.GetNodes())
        addRoute(route);
}

// Creates one route and returns the name it is registered under, which is a generated one if the
// configuration leaves the name empty.
std::string FlowSwitch::addRoute(NodeRef node)
{
    // Each route gets its own copy with an empty map, so args_ stays unchanged for later routes.
    ServiceArgs routeArgs = args_;
    routeArgs.map.clear();
    std::string name = node.GetNode("Name").GetValue();
    std::string const type = node.GetNode("Type").GetValue();
    if (name.empty()) {
        // Gives the type, an underscore and a random UUID. The name is written into the node
        // before the service is created from it, so both sides use the same one.
        name = Poco::format("%s_%s", type, Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
        node.AddNode("Name", 2).SetValue(name);
    }
    // Runs without the mutex and before the lists change: if it throws, no name is recorded.
    args_.serviceRepository->addServiceAndInit(node, routeArgs);
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        // Both lists grow under one lock, because entry i of one belongs to entry i of the other.
        routeNames_.push_back(name);
        routeTypes_.push_back(type);
    }
    if (getLogger().information())
        getLogger().information("Route \"" + name + "\" of type \"" + type + "\" created");
    return name;
}

// Checks the name, removes the service, then drops the list entries. A name this service did not
// create is refused, even if the repository knows it.
void FlowSwitch::removeRoute(std::string const& name)
{
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        if (std::find(routeNames_.begin(), routeNames_.end(), name) == routeNames_.end())
            throw std::runtime_error(Poco::format("\"%s\" not found", name));
    }
    // Called without the lock; if it throws, the route stays in the lists.
    args_.serviceRepository->remove(name);
    std::string type;
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        // Searched again because the lists may have changed while the mutex was free; a position
        // from the first search could be invalid.
        auto found = std::find(routeNames_.begin(), routeNames_.end(), name);
        if (found != routeNames_.end()) {
            // Taken before erase, which invalidates found. With names a, b, c and types x, y, z,
            // removing b gives index 1 and type y, and leaves a, c and x, z.
            auto index = found - routeNames_.begin();
            type = routeTypes_[static_cast<std::size_t>(index)];
            routeNames_.erase(found);
            routeTypes_.erase(routeTypes_.begin() + index);
        }
    }
    if (getLogger().information())
        getLogger().information("Route \"" + name + "\" of type \"" + type + "\" removed");
}

// The push comes first in the condition, so it is always attempted. The warning is written only if
// nobody took the result and the status is a failure; an unheard success stays silent.
void FlowSwitch::report(Method::Outputs const& outputs, bool status, std::string const& text,
                        char const* method)
{
    // Nobody hears the result: a failure must not vanish.
    if (!utilh::pushMethodResult(outputs, status, text, CallerId::generate()) && !status &&
        getLogger().warning())
        getLogger().warning(std::string("FlowSwitch.") + method + " failed: " + text);
}

void FlowSwitch::routeAdd(Method::StreamGroup& group, Method::Inputs const& inputs,
                          Method::Outputs const& outputs)
{
    try {
        Sample latest = firstInput(group, inputs, "routeAdd").getLatest();
        // The pair marks the beginning and end of the text, so the difference is its length. The
        // stream reads that memory in place, so latest has to stay alive until parsing is done.
        std::pair<char*, char*> config = latest.getTempString(latest.EntryId("Config"));
        Poco::MemoryInputStream in(config.first, static_cast<std::size_t>(config.second - config.first));
        core::serialization::XmlArchive archive(in);
        std::string const name = addRoute(archive.GetRoot());
        // The route's name is the result text, which is how a caller learns a generated name.
        report(outputs, true, name, "routeAdd");
    } catch (std::exception const& e) {
        // The exception ends here and reaches the caller as a failed result with its message.
        report(outputs, false, e.what(), "routeAdd");
    }
}

void FlowSwitch::routeRemove(Method::StreamGroup& group, Method::Inputs const& inputs,
                             Method::Outputs const& outputs)
{
    try {
        Sample latest = firstInput(group, inputs, "routeRemove").getLatest();
        // An unknown name makes removeRoute throw, so the caller receives the "not found" text as
        // a failed result.
        removeRoute(latest.GetString(latest.EntryId("Name")));
        report(outputs, true, "Success", "routeRemove");
    } catch (std::exception const& e) {
        report(outputs, false, e.what(), "routeRemove");
    }
}

void FlowSwitch::serialize(INode& node) const
{
    NodeRef routes = NodeRef(&node).AddNode("Routes", 1);
    // The names are copied under the lock, so the repository and the routes' own serialize are
    // called without holding it.
    std::vector<std::string> names;
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        names = routeNames_;
    }
    for (std::string const& name : names) {
        std::shared_ptr<ServiceDescriptor> service;
        try {
            // The shared pointer keeps the service alive while it is written. An exception leaves
            // it null, so both kinds of missing route end in the warning below.
            service = args_.serviceRepository->service(name).lock();
        } catch (std::exception const&) {
        }
        if (!service) {
            if (getLogger().warning())
                getLogger().warning("Route \"" + name + "\" not found");
            continue;
        }
        // Added only once the service has been found, so a skipped route leaves no empty node
        // behind.
        NodeRef route = routes.AddNode("Route", 1);
        service->serialize(route);
    }
}

// Defines the argument and result types of both methods. The field names Config and Name are those
// routeAdd and routeRemove look up in the sample.
FlowSwitchStreamTypeManager::FlowSwitchStreamTypeManager()
    : StreamTypeTableManager({
          {"RouteAdd", typeVersion, {{"Config", BaseType::String}}},
          methodResultType("RouteAddResult", typeVersion),
          {"RouteRemove", typeVersion, {{"Name", BaseType::String}}},
          methodResultType("RouteRemoveResult", typeVersion),
      })
{
}

// One component, named after the bundle ("FlowSwitch").
class FlowSwitchBundleActivator : public MulticomponentBundleActivator
{
protected:
    void registerComponents(Poco::Logger& logger, ServiceFactory& factory, Context const& context) override
    {
        registerComponent<FlowSwitch, FlowSwitchStreamTypeManager>(logger, factory, context, "");
    }
    void unregisterComponents(Poco::Logger& logger, ServiceFactory& factory, Context const& context) override
    {
        unregisterComponent<FlowSwitchStreamTypeManager>(logger, factory, context, "");
    }
};

} // namespace arvolt

// C linkage keeps the symbol name unmangled, since Poco's class loader finds this function by name
// in the loaded library.
extern "C" bool POCO_LIBRARY_API pocoBuildManifest(Poco::ManifestBase* manifest)
{
    return arvolt::buildActivatorManifest<arvolt::FlowSwitchBundleActivator>(
        manifest, "arvolt::FlowSwitchBundleActivator");
}
