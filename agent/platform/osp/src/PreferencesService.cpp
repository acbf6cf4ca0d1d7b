/*
 * Hands out one configuration object per symbolic name and remembers it, so callers asking for the
 * same name share their settings. With a data directory the values are backed by a property file;
 * without one they live in memory only.
 */
#include "Poco/OSP/PreferencesService.h"

#include "Poco/OSP/BundleManifest.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Util/MapConfiguration.h>
#include <Poco/Util/PropertyFileConfiguration.h>

namespace Poco {
namespace OSP {

std::string const PreferencesService::SERVICE_NAME = "osp.core.preferences";

namespace {

// A property file that is saved again after every change.
class PersistentPreferences : public Poco::Util::PropertyFileConfiguration
{
public:
    explicit PersistentPreferences(std::string const& path) : _path(path)
    {
        if (Poco::File(path).exists())
            load(path);
    }

protected:
    void setRaw(std::string const& key, std::string const& value) override
    {
        Poco::Util::PropertyFileConfiguration::setRaw(key, value);
        // save does not create missing directories, so the parent has to exist before the file is
        // written.
        Poco::File(Poco::Path(_path).parent()).createDirectories();
        save(_path);
    }

private:
    std::string _path;
};

} // namespace

PreferencesService::PreferencesService(Poco::Path dataDirectory,
                                       Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration)
    : _dataDirectory(std::move(dataDirectory)), _configuration(std::move(configuration))
{
    // A null configuration is replaced by an empty one.
    if (_configuration.isNull())
        _configuration = new Poco::Util::LayeredConfiguration;
}

PreferencesService::~PreferencesService() = default;

Poco::AutoPtr<Poco::Util::AbstractConfiguration>
PreferencesService::preferences(std::string const& symbolicName)
{
    // The name becomes part of a file name below, so one containing a separator must be stopped
    // here.
    if (!BundleManifest::isValidSymbolicName(symbolicName))
        throw Poco::InvalidArgumentException("Invalid symbolic name", symbolicName);
    // Lookup and insertion share one lock. Otherwise two threads could create separate objects for
    // the same file, and each would overwrite the other's values.
    Poco::FastMutex::ScopedLock lock(_mutex);
    auto it = _preferences.find(symbolicName);
    if (it != _preferences.end())
        return it->second;
    Poco::AutoPtr<Poco::Util::AbstractConfiguration> prefs;
    if (_dataDirectory.toString().empty())
        prefs = new Poco::Util::MapConfiguration;
    else {
        Poco::Path file(_dataDirectory);
        // "/data" and "a.b" give "/data/a.b.properties"; without this step setFileName would
        // replace "data" instead.
        file.makeDirectory();
        file.setFileName(symbolicName + ".properties");
        prefs = new PersistentPreferences(file.toString());
    }
    _preferences[symbolicName] = prefs;
    return prefs;
}

} // namespace OSP
} // namespace Poco
