#pragma once

#include "Poco/OSP/Bundle.h"
#include "Poco/OSP/BundleEvents.h"
#include "Poco/OSP/ExtensionPoint.h"
#include "Poco/OSP/Service.h"

#include <Poco/DOM/Element.h>
#include <Poco/Mutex.h>

#include <map>
#include <string>
#include <vector>

namespace Poco {
namespace OSP {

// Hands the extensions of a bundle's "extensions.xml" to the registered points when the bundle has
// started, and takes back exactly those when it starts to stop. Points registered later do not see
// bundles that started before. A bundle's own points are dropped, without calls, when it stops.
class ExtensionPointService : public Service
{
public:
    using Ptr = Poco::AutoPtr<ExtensionPointService>;

    static std::string const SERVICE_NAME;

    explicit ExtensionPointService(BundleEvents& events);

    // A second registration of one id throws ExtensionPointException.
    void registerExtensionPoint(Bundle::Ptr owner, std::string const& id, ExtensionPoint::Ptr point);
    // An unknown id does nothing.
    void unregisterExtensionPoint(std::string const& id);
    bool hasExtensionPoint(std::string const& id) const;

protected:
    ~ExtensionPointService() override;

private:
    struct Registration
    {
        Bundle::Ptr owner;
        ExtensionPoint::Ptr point;
    };
    struct Handover
    {
        Bundle::Ptr bundle;
        std::string id;
        ExtensionPoint::Ptr point;
        Poco::XML::Element* element;
    };

    void onBundleStarted(const void* sender, BundleEvent& event);
    void onBundleStopping(const void* sender, BundleEvent& event);

    BundleEvents& _events;
    mutable Poco::Mutex _mutex;
    std::map<std::string, Registration> _points;
    std::vector<Handover> _handovers;
};

} // namespace OSP
} // namespace Poco
