/*
 * Moves a bundle through its life: resolve() checks the manifest, the required bundles and the
 * archive, start() puts the library into the code cache and runs the activator, stop() ends and
 * drops the activator, and uninstall() deletes the archive. These steps hold the loader's mutex,
 * which has to be recursive because a bundle resolves and starts the bundles it requires while
 * holding it. The _busy flag ends that recursion when bundles require each other. Events are fired
 * under the same mutex, after the state they announce has been set.
 */
#include "Poco/OSP/Bundle.h"

#include "ActivatorLibraries.h"
#include "Poco/OSP/BundleActivator.h"
#include "Poco/OSP/BundleContext.h"
#include "Poco/OSP/BundleEvents.h"
#include "Poco/OSP/BundleLoader.h"
#include "Poco/OSP/OSPException.h"

#include <Poco/DOM/DOMParser.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/SAX/XMLReader.h>

#include <sstream>

namespace Poco {
namespace OSP {

std::string const Bundle::EXTENSIONS_XML = "extensions.xml";

namespace {

// Clears a flag on every way out of a scope.
struct BusyGuard
{
    // The flag must be false here: the destructor clears it instead of restoring an older value,
    // so a nested guard would release the outer one early.
    explicit BusyGuard(bool& flag) : _flag(flag) { _flag = true; }
    ~BusyGuard() { _flag = false; }
    bool& _flag;
};

// what() of a Poco exception gives only its name, while displayText() adds the message, hence the
// cast.
std::string textOf(std::exception const& exc)
{
    if (auto* poco = dynamic_cast<Poco::Exception const*>(&exc))
        return poco->displayText();
    return exc.what();
}

Poco::AutoPtr<Poco::XML::Document> parseExtensions(std::string const& text)
{
    Poco::XML::DOMParser parser;
    // The document comes from a downloaded archive: never fetch what it refers to.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    return parser.parseString(text);
}

} // namespace

Bundle::Bundle(BundleLoader& loader, std::string const& path, BundleManifest const& manifest,
               BundleArchive const& archive, LanguageTag const& language)
    : _loader(loader), _path(path), _manifest(manifest), _archive(archive), _language(language),
      _state(INSTALLED), _busy(false)
{
}

Bundle::~Bundle()
{
    // Only reached once the loader has forgotten the bundle; an activator left running here
    // would call into a framework that is going away, so it is dropped without a stop.
}

Bundle::State Bundle::state() const
{
    Poco::Mutex::ScopedLock lock(_loader.mutex());
    return _state;
}

Poco::AutoPtr<BundleContext> Bundle::context() const
{
    return _context;
}

// start() and stop() hand this context to the activator, so it has to be set before the bundle
// starts.
void Bundle::setContext(Poco::AutoPtr<BundleContext> const& context)
{
    _context = context;
}

void Bundle::fire(int kind)
{
    // The second argument makes the handle take a reference of its own; without it the handle
    // would release one that it never acquired.
    _loader.events().fire(this, Bundle::Ptr(this, true), kind);
}

void Bundle::resolve()
{
    Poco::Mutex::ScopedLock lock(_loader.mutex());
    if (_state == UNINSTALLED)
        throw BundleStateException("Bundle is uninstalled", symbolicName());
    // Ends cycles: if A requires B and B requires A, A is busy when B calls back, so B becomes
    // RESOLVED first and A after it.
    if (_state != INSTALLED || _busy)
        return;
    BusyGuard guard(_busy);

    if (!_manifest.activator.empty() && _manifest.library.empty())
        throw BundleResolveException("Bundle names an activator but no library", symbolicName());
    if (!_manifest.library.empty() && !_archive.has(_manifest.library))
        throw BundleResolveException("Bundle library not found in archive: " + _manifest.library,
                                     symbolicName());
    for (auto const& required : _manifest.requirements) {
        Bundle::Ptr other = _loader.findBundle(required.symbolicName);
        if (other.isNull() || other->_state == UNINSTALLED)
            throw BundleResolveException("Required bundle not found: " + required.symbolicName,
                                         symbolicName());
        // The requirement is a lower bound: with 1.2.0 required, 1.2.0 and 2.0.0 pass and 1.1.9 is
        // refused.
        if (other->version() < required.version)
            throw BundleResolveException("Required bundle " + required.symbolicName + " " +
                                             required.version.toString() + " found only in version " +
                                             other->version().toString(),
                                         symbolicName());
        try {
            other->resolve();
        } catch (Poco::Exception& exc) {
            throw BundleResolveException("Required bundle cannot be resolved: " + exc.displayText(),
                                         symbolicName());
        }
    }
    Poco::AutoPtr<Poco::XML::Document> extensions;
    if (_archive.has(EXTENSIONS_XML)) {
        try {
            extensions = parseExtensions(_archive.read(EXTENSIONS_XML));
        } catch (std::exception& exc) {
            throw BundleResolveException("Malformed " + EXTENSIONS_XML + ": " + textOf(exc), symbolicName());
        }
    }
    // Set only after the checks and the parsing have succeeded, so a failure there leaves the
    // bundle INSTALLED and resolve() can be tried again.
    _extensions = extensions;
    _state = RESOLVED;
    fire(BundleEvent::EV_BUNDLE_RESOLVED);
}

// For version 1.2.0 of a bundle a.b with the library bin/libab.so, the cached file is
// a.b_1.2.0/libab.so. The version in the directory name keeps the libraries of two versions apart.
std::string Bundle::extractLibrary()
{
    std::string const dir = symbolicName() + "_" + version().toString();
    std::string const file = Poco::Path(_manifest.library, Poco::Path::PATH_UNIX).getFileName();
    CodeCache& cache = _loader.codeCache();
    Poco::UInt32 crc = 0;
    Poco::UInt64 size = 0;
    // The result needs no test, because resolve() has already made sure that the entry exists.
    _archive.info(_manifest.library, crc, size);
    bool const present = Poco::File(cache.pathFor(dir, file)).exists();
    // Without automatic update an existing file is used whatever it contains; with it, the file
    // must also match the size and CRC recorded in the archive.
    if (present && (!_loader.autoUpdateCodeCache() || cache.isCurrent(dir, file, size, crc)))
        return cache.pathFor(dir, file);
    // Streamed into the cache: a library read whole first would count its size, and more while the
    // text grows, in the agent's peak resident memory.
    std::string path;
    _archive.withEntry(_manifest.library, [&](std::istream& in) { path = cache.install(dir, file, in); });
    return path;
}

void Bundle::start()
{
    Poco::Mutex::ScopedLock lock(_loader.mutex());
    if (_state == UNINSTALLED)
        throw BundleStateException("Bundle is uninstalled", symbolicName());
    if (_state == STOPPING)
        throw BundleStateException("Bundle is stopping", symbolicName());
    if (_state == ACTIVE || _state == STARTING || _busy)
        return;
    // This has to come before the guard: resolve() returns at once for a busy bundle, so in the
    // other order an unresolved bundle would be started.
    if (_state == INSTALLED)
        resolve();
    BusyGuard guard(_busy);

    // Required bundles are started first, so that they are active when this activator runs. In a
    // cycle the bundle that was asked first is busy and becomes active last.
    for (auto const& required : _manifest.requirements) {
        Bundle::Ptr other = _loader.findBundle(required.symbolicName);
        if (other.isNull())
            throw BundleResolveException("Required bundle not found: " + required.symbolicName,
                                         symbolicName());
        try {
            other->start();
        } catch (Poco::Exception& exc) {
            throw BundleStateException("Required bundle cannot be started: " + exc.displayText(),
                                       symbolicName());
        }
    }

    _state = STARTING;
    fire(BundleEvent::EV_BUNDLE_STARTING);
    try {
        if (!_manifest.library.empty()) {
            std::string const libraryPath = extractLibrary();
            if (_manifest.activator.empty())
                ActivatorLibraries::load(libraryPath);
            else
                _activator.reset(ActivatorLibraries::create(libraryPath, _manifest.activator));
        }
        // A bundle without an activator runs no code here and simply becomes ACTIVE.
        if (_activator)
            _activator->start(_context);
    } catch (std::exception& exc) {
        // The activator is dropped without a call to its stop(), and the state falls back to
        // RESOLVED so that start() can be called again.
        _activator.reset();
        _state = RESOLVED;
        throw BundleStateException("Bundle failed to start: " + textOf(exc), symbolicName());
    } catch (...) {
        _activator.reset();
        _state = RESOLVED;
        throw BundleStateException("Bundle failed to start: unknown exception", symbolicName());
    }
    _state = ACTIVE;
    _loader.bundleStarted(*this);
    fire(BundleEvent::EV_BUNDLE_STARTED);
}

void Bundle::stop()
{
    Poco::Mutex::ScopedLock lock(_loader.mutex());
    // Covers a repeated stop() as well as one made by a listener while the bundle is already
    // STOPPING.
    if (_state != ACTIVE)
        return;
    _state = STOPPING;
    fire(BundleEvent::EV_BUNDLE_STOPPING);
    // An activator that fails to stop does not keep the bundle active: its error is held back
    // until the state, the loader and the listeners are up to date, and is thrown last.
    std::string failure;
    if (_activator) {
        try {
            _activator->stop(_context);
        } catch (std::exception& exc) {
            failure = textOf(exc);
        } catch (...) {
            failure = "unknown exception";
        }
        _activator.reset();
    }
    _state = RESOLVED;
    _loader.bundleStopped(*this);
    fire(BundleEvent::EV_BUNDLE_STOPPED);
    if (!failure.empty())
        throw BundleStateException("Bundle failed to stop: " + failure, symbolicName());
}

// Poco failures are logged and not passed on, so uninstall() still completes when the file cannot
// be removed.
void Bundle::deleteArchive()
{
    try {
        Poco::File archive(_path);
        if (archive.exists())
            archive.remove();
        Poco::Path parent = Poco::Path(_path).parent();
        std::string const ownDir = symbolicName() + "_" + version().toString();
        // Only an empty directory named after the bundle goes too. For /b/a.b_1.2.0/a.b_1.2.0.bndl
        // that is a.b_1.2.0, while for /b/a.b_1.2.0.bndl the shared directory /b stays.
        if (parent.depth() > 0 && parent[parent.depth() - 1] == ownDir) {
            Poco::File dir(parent);
            std::vector<std::string> rest;
            dir.list(rest);
            if (rest.empty())
                dir.remove();
        }
    } catch (Poco::Exception& exc) {
        _loader.logger().error("Cannot delete archive of uninstalled bundle " + symbolicName() + ": " +
                               exc.displayText());
    }
}

void Bundle::uninstall()
{
    Poco::Mutex::ScopedLock lock(_loader.mutex());
    if (_state == UNINSTALLED)
        return;
    if (_state == ACTIVE) {
        // When the activator fails, stop() throws after the state is back at RESOLVED, so removal
        // can go on once the error is logged.
        try {
            stop();
        } catch (Poco::Exception& exc) {
            _loader.logger().error(exc.displayText());
        }
    }
    deleteArchive();
    _state = UNINSTALLED;
    fire(BundleEvent::EV_BUNDLE_UNINSTALLED);
}

// The caller owns the returned stream, which holds a copy of the whole entry and no longer needs
// the archive. An unsafe name, a missing entry or a Poco error while reading gives null.
std::istream* Bundle::getResource(std::string const& path) const
{
    if (!BundleArchive::isSafeEntryName(path))
        return nullptr;
    try {
        if (!_archive.has(path))
            return nullptr;
        return new std::istringstream(_archive.read(path));
    } catch (Poco::Exception&) {
        // The archive may have gone away since the bundle was loaded.
        return nullptr;
    }
}

} // namespace OSP
} // namespace Poco
