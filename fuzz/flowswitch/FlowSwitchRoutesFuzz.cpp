// A route arrives as the text of a "RouteAdd" sample (from a stream, possibly over MQTT): the
// switch's routeAdd reads it as XML and creates the service it names. Any text is created as a
// route or refused with a failed result; a created route is written back with the switch's
// configuration and removed again by its name. Route types: the switch itself (routes inside a
// route) and a service that does nothing.
#include "AgentFuzz.h"

#include <FlowSwitch.h>

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/Creator.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

namespace {

using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::XmlArchive;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;

struct Leaf : arvolt::Service
{
    using Service::Service;
};

// The types and creators, made once; the instances are made anew for every input.
struct Types
{
    Poco::Logger& logger = agent_fuzz::quietLogger("flowswitch_routes_fuzz");
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    arvolt::ServiceFactory factory{{}, &types};

    Types()
    {
        factory.registerType<arvolt::FlowSwitch>(
            arvolt::TypeInfo{"FlowSwitch", arvolt::utils::Version(1, 0, 0)});
        arvolt::FlowSwitchStreamTypeManager().add(arvolt::addStreamTypeGroup("FlowSwitch", types));
        factory.registerType<Leaf>(arvolt::TypeInfo{"Leaf", arvolt::utils::Version(1, 0, 0)});
    }

    StreamType* type(std::string const& name) { return types.Get(name).Get(arvolt::utils::Version(1, 0, 0)); }
};

struct Result
{
    bool status = false;
    std::string text;
};

Result call(Types& rig, arvolt::ServiceDescriptor& service, std::string const& method, char const* entry,
            std::string const& value)
{
    std::string const base = method == "routeAdd" ? "FlowSwitch.RouteAdd" : "FlowSwitch.RouteRemove";
    arvolt::HistoryStream input(rig.type(base), 1);
    arvolt::HistoryStream output(rig.type(base + "Result"), 1);
    Sample sample(input.streamType());
    sample.Set(sample.EntryId(entry), value);
    input.pushNew(sample, arvolt::CallerId());
    service.method(method).execute().withInputParam(input).withOutputParam(output).synchronously();
    if (output.empty()) {
        std::abort(); // every call reports its result
    }
    Sample const latest = output.getLatest();
    return {latest.GetBool(latest.EntryId("Status"), 0), latest.GetString(latest.EntryId("ErrorMessage"))};
}

bool exists(arvolt::ServiceRepository& services, std::string const& name)
{
    try {
        return !services.service(name).expired();
    } catch (std::exception const&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Types rig;
    arvolt::core::streamcore::StreamRepository streams{rig.logger, '.'};
    arvolt::ServiceRepository services(rig.logger);
    arvolt::ServiceArgs const args{{}, &streams, &rig.types, nullptr, &services, &rig.factory, &rig.logger};
    std::istringstream text("<Service Name=\"switch\" Type=\"FlowSwitch\"/>");
    XmlArchive config(text);
    std::shared_ptr<arvolt::ServiceDescriptor> const flowSwitch =
        services.addServiceAndInit(config.GetRoot(), args).lock();
    if (!flowSwitch) {
        std::abort();
    }

    Result const added =
        call(rig, *flowSwitch, "routeAdd", "Config", std::string(reinterpret_cast<char const*>(data), size));
    if (!added.status) {
        return 0;
    }
    std::string const& name = added.text;
    if (!exists(services, name)) {
        std::abort(); // reported as created, but not there
    }
    // The switch writes the route back in a form it reads again.
    XmlArchive written("Service");
    NodeRef root = written.GetRoot();
    flowSwitch->serialize(root);
    std::ostringstream saved;
    written.Save(saved);
    std::istringstream again(saved.str());
    XmlArchive reread(again);
    if (!reread.GetRoot()["Routes"].Exists()) {
        std::abort();
    }
    if (!call(rig, *flowSwitch, "routeRemove", "Name", name).status || exists(services, name)) {
        std::abort(); // a created route is removed by its name
    }
    return 0;
}
