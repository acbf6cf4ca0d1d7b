/*
 * Connects bundles that offer extension points with bundles that extend them. When a bundle
 * starts, the extension elements of its document go to the points registered under their ids, and
 * each successful handover is recorded. When it stops, its handovers are undone and the points it
 * owns are dropped. One mutex guards the points and the records; it is released while a handler
 * runs, so slow handlers do not block other callers.
 */
#include "Poco/OSP/ExtensionPointService.h"

#include "Poco/OSP/OSPException.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Node.h>
#include <Poco/Delegate.h>
#include <Poco/Logger.h>

#include <algorithm>

namespace Poco {
namespace OSP {

std::string const ExtensionPointService::SERVICE_NAME = "osp.core.xp";

ExtensionPoint::~ExtensionPoint() = default;

ExtensionPointService::ExtensionPointService(BundleEvents& events) : _events(events)
{
    _events.bundleStarted += Poco::delegate(this, &ExtensionPointService::onBundleStarted);
    _events.bundleStopping += Poco::delegate(this, &ExtensionPointService::onBundleStopping);
}

// Delegates left behind would be called on a destroyed object. The BundleEvents object is used
// here once more, so it has to outlive this service.
ExtensionPointService::~ExtensionPointService()
{
    _events.bundleStarted -= Poco::delegate(this, &ExtensionPointService::onBundleStarted);
    _events.bundleStopping -= Poco::delegate(this, &ExtensionPointService::onBundleStopping);
}

// An id belongs to one point at a time, and a second registration throws instead of replacing the
// first. Bundles that have already started are not looked at again, so their extensions do not
// reach a point registered later.
void ExtensionPointService::registerExtensionPoint(Bundle::Ptr owner, std::string const& id,
                                                   ExtensionPoint::Ptr point)
{
    if (point.isNull())
        throw Poco::NullPointerException("Extension point without handler", id);
    Poco::Mutex::ScopedLock lock(_mutex);
    if (_points.count(id))
        throw ExtensionPointException("Extension point already registered: " + id);
    _points[id] = Registration{owner, point};
}

// The records go with the point, so removeExtension is not called for extensions it had already
// received. An unknown id is ignored.
void ExtensionPointService::unregisterExtensionPoint(std::string const& id)
{
    Poco::Mutex::ScopedLock lock(_mutex);
    _points.erase(id);
    _handovers.erase(
        std::remove_if(_handovers.begin(), _handovers.end(), [&](Handover const& h) { return h.id == id; }),
        _handovers.end());
}

bool ExtensionPointService::hasExtensionPoint(std::string const& id) const
{
    Poco::Mutex::ScopedLock lock(_mutex);
    return _points.count(id) != 0;
}

void ExtensionPointService::onBundleStarted(const void*, BundleEvent& event)
{
    Bundle::Ptr bundle = event.bundle;
    Poco::XML::Document* doc = bundle.isNull() ? nullptr : bundle->extensions();
    if (!doc || !doc->documentElement())
        return;
    for (Poco::XML::Node* node = doc->documentElement()->firstChild(); node; node = node->nextSibling()) {
        // The type test skips text and comments between the elements and is what makes the cast
        // below valid.
        if (node->nodeType() != Poco::XML::Node::ELEMENT_NODE || node->localName() != "extension")
            continue;
        auto* element = static_cast<Poco::XML::Element*>(node);
        std::string const id = element->getAttribute("point");
        ExtensionPoint::Ptr point;
        {
            // Only the lookup is locked. The counted copy in point keeps the handler alive during
            // the call even if its id is unregistered meanwhile.
            Poco::Mutex::ScopedLock lock(_mutex);
            auto it = _points.find(id);
            // An extension without a registered point is passed over without a log entry.
            if (it == _points.end())
                continue;
            point = it->second.point;
        }
        try {
            point->handleExtension(bundle, element);
            Poco::Mutex::ScopedLock lock(_mutex);
            // The record is made only after handleExtension has returned, so an extension whose
            // handler threw gets no removeExtension call later.
            _handovers.push_back(Handover{bundle, id, point, element});
        } catch (std::exception& exc) {
            Poco::Logger::get("osp.core")
                .error("Extension point " + id + " failed for bundle " + bundle->symbolicName() + ": " +
                       exc.what());
        }
    }
}

void ExtensionPointService::onBundleStopping(const void*, BundleEvent& event)
{
    Bundle::Ptr bundle = event.bundle;
    // Records are moved out under the lock and the handlers called after its release. Extensions
    // are removed in the order they were handed over.
    std::vector<Handover> taken;
    {
        Poco::Mutex::ScopedLock lock(_mutex);
        for (auto it = _handovers.begin(); it != _handovers.end();) {
            if (it->bundle == bundle) {
                taken.push_back(*it);
                it = _handovers.erase(it);
            } else
                ++it;
        }
    }
    for (auto& handover : taken) {
        try {
            handover.point->removeExtension(bundle, handover.element);
        } catch (std::exception& exc) {
            Poco::Logger::get("osp.core")
                .error("Extension point " + handover.id + " failed to remove an extension of bundle " +
                       bundle->symbolicName() + ": " + exc.what());
        }
    }
    // No point outlives the code of the bundle that owns it.
    Poco::Mutex::ScopedLock lock(_mutex);
    // Other bundles may have extended a point that is dropped here. Their records go too, so
    // stopping them later does not call a handler whose owner has stopped.
    for (auto it = _points.begin(); it != _points.end();) {
        if (it->second.owner == bundle) {
            // The id is copied because erase destroys the map entry that holds it, and the lambda
            // below still needs it.
            std::string const id = it->first;
            it = _points.erase(it);
            _handovers.erase(std::remove_if(_handovers.begin(), _handovers.end(),
                                            [&](Handover const& h) { return h.id == id; }),
                             _handovers.end());
        } else
            ++it;
    }
}

} // namespace OSP
} // namespace Poco
