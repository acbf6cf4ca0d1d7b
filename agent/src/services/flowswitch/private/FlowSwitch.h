#pragma once

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/StreamTypeTable.h>

#include <Poco/Mutex.h>

#include <string>
#include <vector>

namespace arvolt {

// Creates services of any registered type as routes at run time, removes them on request and writes
// them back with the configuration.
class FlowSwitch : public Service
{
public:
    using Service::Service;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void serialize(INode& node) const override;

    // The route's name, generated as "<Type>_<UUID>" when the node has none.
    std::string addRoute(core::serialization::NodeRef node);
    // "\"<name>\" not found" for a name this instance did not create.
    void removeRoute(std::string const& name);

    void routeAdd(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);
    void routeRemove(Method::StreamGroup& group, Method::Inputs const& inputs,
                     Method::Outputs const& outputs);

private:
    void report(Method::Outputs const& outputs, bool status, std::string const& text, char const* method);

    ServiceArgs args_{};
    // Guarded: the configuration writer may serialize while a method adds or removes a route.
    mutable Poco::FastMutex mutex_;
    std::vector<std::string> routeNames_;
    std::vector<std::string> routeTypes_; // beside the names, for the log
};

// "RouteAdd", "RouteAddResult", "RouteRemove" and "RouteRemoveResult", all 1.0.0.
class FlowSwitchStreamTypeManager : public StreamTypeTableManager
{
public:
    FlowSwitchStreamTypeManager();
};

} // namespace arvolt
