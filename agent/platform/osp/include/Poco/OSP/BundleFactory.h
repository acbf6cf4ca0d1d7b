#pragma once

#include "Poco/OSP/Bundle.h"
#include "Poco/OSP/BundleArchive.h"
#include "Poco/OSP/BundleManifest.h"
#include "Poco/OSP/LanguageTag.h"

#include <Poco/AutoPtr.h>
#include <Poco/RefCountedObject.h>

namespace Poco {
namespace OSP {

class BundleLoader;

// Makes the Bundle objects of a loader, all for the framework's language.
class BundleFactory : public Poco::RefCountedObject
{
public:
    using Ptr = Poco::AutoPtr<BundleFactory>;

    explicit BundleFactory(LanguageTag const& language);

    virtual Bundle::Ptr createBundle(BundleLoader& loader, std::string const& path,
                                     BundleManifest const& manifest, BundleArchive const& archive);
    LanguageTag const& language() const { return _language; }

protected:
    ~BundleFactory() override;

private:
    LanguageTag _language;
};

} // namespace OSP
} // namespace Poco
