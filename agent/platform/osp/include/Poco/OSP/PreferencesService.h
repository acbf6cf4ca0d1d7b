#pragma once

#include "Poco/OSP/Service.h"

#include <Poco/AutoPtr.h>
#include <Poco/Mutex.h>
#include <Poco/Path.h>
#include <Poco/Util/AbstractConfiguration.h>
#include <Poco/Util/LayeredConfiguration.h>

#include <map>
#include <string>

namespace Poco {
namespace OSP {

// The framework's configuration and one writable preference store per bundle, kept in
// <data directory>/<symbolicName>.properties, or in memory when there is no data directory.
class PreferencesService : public Service
{
public:
    using Ptr = Poco::AutoPtr<PreferencesService>;

    static std::string const SERVICE_NAME;

    PreferencesService(Poco::Path dataDirectory,
                       Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration);

    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration() const { return _configuration; }
    Poco::AutoPtr<Poco::Util::AbstractConfiguration> preferences(std::string const& symbolicName);

protected:
    ~PreferencesService() override;

private:
    Poco::Path _dataDirectory;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> _configuration;
    Poco::FastMutex _mutex;
    std::map<std::string, Poco::AutoPtr<Poco::Util::AbstractConfiguration>> _preferences;
};

} // namespace OSP
} // namespace Poco
