#pragma once

#include "Poco/OSP/BundleArchive.h"
#include "Poco/OSP/BundleManifest.h"
#include "Poco/OSP/LanguageTag.h"
#include "Poco/OSP/Version.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/RefCountedObject.h>

#include <istream>
#include <memory>
#include <string>

namespace Poco {
namespace OSP {

class BundleActivator;
class BundleContext;
class BundleLoader;

// One loaded bundle archive and its life cycle. State changes are serialised by the loader's mutex
// and fire the loader's events on the calling thread.
class Bundle : public Poco::RefCountedObject
{
public:
    using Ptr = Poco::AutoPtr<Bundle>;

    enum State { INSTALLED = 0, UNINSTALLED = 1, RESOLVED = 2, STARTING = 3, ACTIVE = 4, STOPPING = 5 };

    static std::string const EXTENSIONS_XML;

    Bundle(BundleLoader& loader, std::string const& path, BundleManifest const& manifest,
           BundleArchive const& archive, LanguageTag const& language);

    State state() const;
    std::string const& name() const { return _manifest.name; }
    std::string const& symbolicName() const { return _manifest.symbolicName; }
    Version const& version() const { return _manifest.version; }
    std::string const& vendor() const { return _manifest.vendor; }
    std::string const& copyright() const { return _manifest.copyright; }
    // The archive this bundle was loaded from.
    std::string const& path() const { return _path; }
    BundleManifest const& manifest() const { return _manifest; }
    LanguageTag const& language() const { return _language; }

    // INSTALLED -> RESOLVED: the library is in the archive, required bundles resolve, "extensions.xml"
    // parses. Throws BundleResolveException and stays INSTALLED otherwise. Does nothing once resolved.
    void resolve();
    // Resolves when needed, starts required bundles, loads the library and runs a new activator.
    // A failing activator leaves the bundle RESOLVED and throws BundleStateException.
    void start();
    // ACTIVE -> RESOLVED; the activator is stopped and deleted. Other states: nothing.
    void stop();
    // Stops an active bundle, deletes its archive file and marks it UNINSTALLED; it stays loaded.
    void uninstall();

    // A new stream over an archive entry, owned by the caller; null for a missing entry or a path with "..".
    std::istream* getResource(std::string const& path) const;
    Poco::AutoPtr<BundleContext> context() const;
    // The parsed "extensions.xml" once resolved; null when the bundle has none.
    Poco::XML::Document* extensions() const { return _extensions.get(); }

protected:
    ~Bundle() override;

private:
    friend class BundleLoader;
    void setContext(Poco::AutoPtr<BundleContext> const& context);
    void fire(int kind);
    std::string extractLibrary();
    void deleteArchive();

    BundleLoader& _loader;
    std::string _path;
    BundleManifest _manifest;
    BundleArchive _archive;
    LanguageTag _language;
    State _state;
    Poco::AutoPtr<BundleContext> _context;
    std::unique_ptr<BundleActivator> _activator;
    mutable Poco::AutoPtr<Poco::XML::Document>
        _extensions; // kept for the bundle's life: handed-out elements point into it
    bool _busy;      // guards against cycles of required bundles
};

} // namespace OSP
} // namespace Poco
