/*
 * Finds bundle archives in the configured directories, picks the highest version of each symbolic
 * name and hands it to the loader; it also stores and loads archives that arrive as a stream. Both
 * paths hold the loader's mutex from the lookup of a name to its loading, so no other thread can
 * load the same name in between. A bad archive found in a scan is logged and skipped, while a bad
 * one in an installation is reported as BundleInstallException.
 */
#include "Poco/OSP/BundleRepository.h"

#include "Poco/OSP/BundleArchive.h"
#include "Poco/OSP/BundleLoader.h"
#include "Poco/OSP/BundleManifest.h"
#include "Poco/OSP/OSPException.h"
#include "ReplacingFile.h"

#include <Poco/File.h>
#include <Poco/MemoryStream.h>
#include <Poco/Path.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

#include <algorithm>
#include <map>

namespace Poco {
namespace OSP {

BundleFilter::~BundleFilter() = default;

namespace {

bool isArchiveName(std::string const& fileName)
{
    // The suffix is matched without regard to case. More than five characters are required, so a
    // file called just ".bndl" does not count.
    return fileName.size() > 5 && Poco::icompare(fileName.substr(fileName.size() - 5), ".bndl") == 0;
}

// Archive files directly in dir and one level below it, sorted by path.
std::vector<std::string> findArchives(std::string const& dir)
{
    std::vector<std::string> found;
    Poco::File root(dir);
    // A missing directory gives an empty list, not an error.
    if (!root.exists() || !root.isDirectory())
        return found;
    std::vector<std::string> names;
    root.list(names);
    for (auto const& name : names) {
        Poco::Path child(Poco::Path(dir).makeDirectory(), name);
        Poco::File file(child);
        if (file.isDirectory()) {
            std::vector<std::string> inner;
            file.list(inner);
            for (auto const& innerName : inner) {
                Poco::Path grandChild(Poco::Path(child).makeDirectory(), innerName);
                if (isArchiveName(innerName) && Poco::File(grandChild).isFile())
                    found.push_back(grandChild.toString());
            }
        } else if (isArchiveName(name) && file.isFile())
            found.push_back(child.toString());
    }
    // The file system decides the order of list, so sorting is what makes the choice between equal
    // versions repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

BundleRepository::BundleRepository(std::vector<std::string> const& directories, BundleLoader& loader,
                                   BundleFilter* filter)
    : _directories(directories), _loader(loader), _filter(filter)
{
}

// Each directory is finished before the next one is scanned. A name loaded from an earlier
// directory therefore wins, even if a later directory holds a higher version.
void BundleRepository::loadBundles()
{
    Poco::Mutex::ScopedLock lock(_loader.mutex());
    for (auto const& dir : _directories) {
        std::vector<std::string> paths;
        std::map<std::string, std::pair<Version, std::string>> highest;
        try {
            paths = findArchives(dir);
        } catch (Poco::Exception& exc) {
            _loader.logger().error("Cannot scan bundle directory " + dir + ": " + exc.displayText());
            continue;
        }
        for (auto const& path : paths) {
            try {
                BundleArchive archive = BundleArchive::fromFile(path);
                if (!archive.has(BundleManifest::PATH))
                    throw BundleLoadException("Bundle archive has no " + BundleManifest::PATH, path);
                BundleManifest manifest = BundleManifest::parse(archive.read(BundleManifest::PATH));
                // Filtering comes before the version comparison, so a rejected archive cannot hide
                // a lower version that would be accepted. Without a filter, no archive is turned
                // away here.
                if (_filter && !_filter->accept(path, manifest))
                    continue;
                auto it = highest.find(manifest.symbolicName);
                // Of versions 1.0.0, 1.2.0 and 1.1.0 in path order, 1.2.0 is kept. Only a strictly
                // higher version replaces an entry, so among equal ones the first path stays.
                if (it == highest.end() || it->second.first < manifest.version)
                    highest[manifest.symbolicName] = {manifest.version, path};
            } catch (Poco::Exception& exc) {
                _loader.logger().error("Cannot load bundle " + path + ": " + exc.displayText());
            }
        }
        // Load in path order, which is the order the archives were found in.
        std::vector<std::pair<std::string, std::string>> chosen;
        // The map is ordered by symbolic name. Putting the path first in each pair lets the plain
        // sort below bring back path order.
        for (auto const& entry : highest)
            chosen.emplace_back(entry.second.second, entry.first);
        std::sort(chosen.begin(), chosen.end());
        for (auto const& [path, symbolicName] : chosen) {
            // The bundle may come from an earlier directory or an earlier call; loadBundle would
            // throw for it and put a needless error in the log.
            if (!_loader.findBundle(symbolicName).isNull())
                continue;
            try {
                _loader.loadBundle(path);
            } catch (Poco::Exception& exc) {
                _loader.logger().error(exc.displayText());
            }
        }
    }
}

// The whole stream is read and its manifest checked before the lock is taken or a file is written.
// After that the order matters: clear the symbolic name, store the archive, load it from its final
// path, then announce it.
Bundle::Ptr BundleRepository::installBundle(std::istream& archiveStream)
{
    std::string bytes;
    BundleManifest manifest;
    try {
        Poco::StreamCopier::copyToString(archiveStream, bytes);
        // Copying ends on a read error just as it does at the end of the data, so bad() is needed
        // to tell the two apart.
        if (archiveStream.bad())
            throw Poco::ReadFileException("Cannot read bundle archive stream");
        BundleArchive archive = BundleArchive::fromBytes(bytes);
        if (!archive.has(BundleManifest::PATH))
            throw BundleLoadException("Bundle archive has no " + BundleManifest::PATH);
        manifest = BundleManifest::parse(archive.read(BundleManifest::PATH));
    } catch (Poco::Exception& exc) {
        throw BundleInstallException(exc.displayText());
    }
    if (_directories.empty())
        throw BundleInstallException("No bundle directory to install into", manifest.symbolicName);

    Poco::Mutex::ScopedLock lock(_loader.mutex());
    Bundle::Ptr existing = _loader.findBundle(manifest.symbolicName);
    if (!existing.isNull()) {
        // Only an UNINSTALLED bundle may be replaced. It still holds its symbolic name in the
        // loader, so it is unloaded first; otherwise loadBundle would reject the new one as a
        // duplicate.
        if (existing->state() != Bundle::UNINSTALLED)
            throw BundleInstallException("Bundle already installed", manifest.symbolicName);
        _loader.unloadBundle(existing);
    }

    // The symbolic name is checked by the manifest parser; the path must still stay in the directory.
    std::string const stem = manifest.symbolicName + "_" + manifest.version.toString();
    // The last configured directory receives new archives. With "/bundles" and the stem
    // "a.b_1.0.0" the target is "/bundles/a.b_1.0.0/a.b_1.0.0.bndl", one level down, where
    // findArchives will see it on the next scan.
    Poco::Path root = Poco::Path(_directories.back()).makeDirectory().absolute();
    Poco::Path target(root);
    target.pushDirectory(stem);
    target.setFileName(stem + ".bndl");
    std::string const rootText = root.toString();
    std::string const targetText = target.toString();
    // rootText ends with a separator, so a sibling such as "/bundles2" does not pass as lying
    // inside "/bundles/".
    if (targetText.compare(0, rootText.size(), rootText) != 0)
        throw BundleInstallException("Bundle path leaves the bundle directory", targetText);

    try {
        // The caller's stream is already used up, so the file is written from the bytes that were
        // checked.
        Poco::MemoryInputStream in(bytes.data(), bytes.size());
        writeReplacing(targetText, in);
    } catch (Poco::Exception& exc) {
        throw BundleInstallException("Cannot store bundle archive: " + exc.displayText(),
                                     manifest.symbolicName);
    }

    Bundle::Ptr bundle;
    try {
        bundle = _loader.loadBundle(targetText);
    } catch (Poco::Exception& exc) {
        throw BundleInstallException(exc.displayText(), manifest.symbolicName);
    }
    // This follows the LOADED event that loadBundle has fired, and its sender is the repository
    // instead of the loader.
    _loader.events().fire(this, bundle, BundleEvent::EV_BUNDLE_INSTALLED);
    return bundle;
}

} // namespace OSP
} // namespace Poco
