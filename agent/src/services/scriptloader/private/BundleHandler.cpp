/*
 * Turns the arrival or removal of an extension into an event carrying the bundle's name and the
 * text of its script.
 */
#include "BundleHandler.h"

#include <Poco/OSP/Bundle.h>
#include <Poco/StreamCopier.h>

#include <istream>
#include <memory>

namespace arvolt {
namespace core {

void BundleHandler::handleExtension(Poco::AutoPtr<Poco::OSP::Bundle> bundle, Poco::XML::Element* extension)
{
    fire(workflowLoaded, *bundle, extension);
}

void BundleHandler::removeExtension(Poco::AutoPtr<Poco::OSP::Bundle> bundle, Poco::XML::Element* extension)
{
    fire(workflowUnloaded, *bundle, extension);
}

void BundleHandler::fire(Poco::BasicEvent<Workflow>& event, Poco::OSP::Bundle& bundle,
                         Poco::XML::Element* extension)
{
    // An extension without a script attribute, or one naming a resource the bundle lacks, is
    // passed over without an event.
    std::string const path = extension->getAttribute("script");
    if (path.empty()) {
        return;
    }
    std::unique_ptr<std::istream> resource(bundle.getResource(path));
    if (!resource) {
        return;
    }
    std::string text;
    Poco::StreamCopier::copyToString(*resource, text, 8192);
    // The bundle's stream is closed before the handlers run, as they run inside notify.
    resource.reset();
    std::pair<std::string, std::string> const workflow(bundle.symbolicName(), text);
    event.notify(this, workflow);
}

} // namespace core
} // namespace arvolt
