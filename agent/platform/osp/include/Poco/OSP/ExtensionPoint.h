#pragma once

#include "Poco/OSP/Bundle.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Element.h>
#include <Poco/RefCountedObject.h>

namespace Poco {
namespace OSP {

// Receives the <extension point="id" .../> elements that started bundles declare for its id.
class ExtensionPoint : public Poco::RefCountedObject
{
public:
    using Ptr = Poco::AutoPtr<ExtensionPoint>;

    ~ExtensionPoint() override;
    virtual void handleExtension(Poco::AutoPtr<Bundle> bundle, Poco::XML::Element* extension) = 0;
    virtual void removeExtension(Poco::AutoPtr<Bundle> bundle, Poco::XML::Element* extension) = 0;
};

} // namespace OSP
} // namespace Poco
