#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/OSP/ExtensionPoint.h>

#include <string>
#include <utility>

namespace arvolt {
namespace core {

// The workflow extension point: reads the script resource an extension names and fires an event
// with (symbolic name of the declaring bundle, the script's text).
class BundleHandler : public Poco::OSP::ExtensionPoint
{
public:
    using Workflow = std::pair<std::string, std::string> const;

    void handleExtension(Poco::AutoPtr<Poco::OSP::Bundle> bundle, Poco::XML::Element* extension) override;
    void removeExtension(Poco::AutoPtr<Poco::OSP::Bundle> bundle, Poco::XML::Element* extension) override;

    Poco::BasicEvent<Workflow> workflowLoaded;
    Poco::BasicEvent<Workflow> workflowUnloaded;

private:
    void fire(Poco::BasicEvent<Workflow>& event, Poco::OSP::Bundle& bundle, Poco::XML::Element* extension);
};

} // namespace core
} // namespace arvolt
