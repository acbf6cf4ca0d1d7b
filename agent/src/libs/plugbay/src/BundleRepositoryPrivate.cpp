/*
 * Builds the bundle framework in dependency order and brings single archives into it. The
 * constructor creates code cache, registry, loader and framework repository, reads the bundle
 * configuration file, registers the framework services and then announces the system start. A
 * configured bundle is first turned into an archive path below the lookup directory; the overload
 * taking a path then loads it, compares its version with the agent's, resolves it and starts it.
 * Problems during set-up can throw out of the constructor, while load failures of a bundle end in
 * the log.
 */
#include "BundleRepositoryPrivate.h"

#include <Poco/Exception.h>
#include <Poco/OSP/BundleContextFactory.h>
#include <Poco/OSP/BundleFactory.h>
#include <Poco/OSP/BundleInstallerService.h>
#include <Poco/OSP/ExtensionPointService.h>
#include <Poco/OSP/LanguageTag.h>
#include <Poco/OSP/PreferencesService.h>
#include <Poco/Path.h>
#include <Poco/String.h>
#include <Poco/Util/IniFileConfiguration.h>
#include <Poco/Util/JSONConfiguration.h>
#include <Poco/Util/MapConfiguration.h>
#include <Poco/Util/PropertyFileConfiguration.h>
#include <Poco/Util/XMLConfiguration.h>

#include <stdexcept>

namespace arvolt {

namespace {

// For a Poco exception what() gives just the kind of error; displayText() adds the message, which
// the log needs.
std::string textOf(std::exception const& exc)
{
    if (auto const* poco = dynamic_cast<Poco::Exception const*>(&exc))
        return poco->displayText();
    return exc.what();
}

// Only the agent's major.minor has to match: "2.7.5" passes against "2.7.1.77009f538".
bool sameMajorMinor(std::string const& bundleVersion, std::string const& agentVersion)
{
    // Gives the offset of the second dot, or npos when there are fewer than two: 3 for "2.7.5", 4
    // for "2.10.0".
    auto secondDot = [](std::string const& text) {
        auto first = text.find('.');
        return first == std::string::npos ? std::string::npos : text.find('.', first + 1);
    };
    auto const pb = secondDot(bundleVersion);
    auto const pa = secondDot(agentVersion);
    // Equal offsets are required first, then the text before them: "2.10.0" fails against "2.7.1"
    // on 4 versus 3. Without a second dot on either side the whole texts are compared, so "2.7"
    // matches "2.7" but not "2.7.1".
    return pb == pa && bundleVersion.compare(0, pb, agentVersion, 0, pa) == 0;
}

// The agent's own major.minor.patch, without what follows it ("2.7.1.77009f538" gives "2.7.1").
std::string agentReleaseVersion(std::string const& agentVersion)
{
    // Here npos means that no dot has been found yet, so the first search starts at 0. For
    // "2.7.1.77009f538" the dots are at 1, 3 and 5, and the first five characters are returned. A
    // text with fewer than three dots comes back whole.
    std::size_t pos = std::string::npos;
    for (int dots = 0; dots < 3; ++dots) {
        pos = agentVersion.find('.', pos == std::string::npos ? 0 : pos + 1);
        if (pos == std::string::npos)
            return agentVersion;
    }
    return agentVersion.substr(0, pos);
}

// Configured names become part of a path: letters, digits, '.', '_' and '-' only.
bool isSafeBundleName(std::string const& name)
{
    if (name.empty())
        return false;
    // The written-out ranges make the result independent of the locale; bytes of non-ASCII letters
    // are refused, and so are both kinds of slash.
    for (unsigned char c : name) {
        bool const letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

} // namespace

BundleRepositoryPrivate::BundleRepositoryPrivate(Poco::Logger& logger_, OSPInfo const& ospInfo_,
                                                 std::string const& agentVersion_)
    : ospInfo(ospInfo_), logger(logger_)
{
    // Must come before the loader, which is given a reference to the code cache. The registry
    // likewise has to exist for the context factory.
    createCodeCache();
    registry = std::make_unique<Poco::OSP::ServiceRegistry>();
    Poco::OSP::LanguageTag language =
        ospInfo.Language.empty() ? Poco::OSP::LanguageTag() : Poco::OSP::LanguageTag(ospInfo.Language);
    Poco::OSP::BundleFactory::Ptr bundleFactory(new Poco::OSP::BundleFactory(language));
    Poco::OSP::BundleContextFactory::Ptr contextFactory(
        new Poco::OSP::BundleContextFactory(*registry, systemEvents, Poco::Path(ospInfo.DataDirectory)));
    loader = std::make_unique<Poco::OSP::BundleLoader>(*codeCache, bundleFactory, contextFactory, true);
    // Needs the loader, because the framework repository is constructed with a reference to it.
    createFrameworkRepository();
    // Created before the file is read into it, and filled before the preferences service receives
    // it below.
    configuration = new Poco::Util::LayeredConfiguration;
    agentVersion = agentVersion_;
    loadConfigFile(ospInfo.BundleConfigFile, 0);
    registerFrameworkServices();
    // A named variable is needed because notify takes its argument by non-const reference. The
    // event goes out after the services are registered, so a listener can already find them.
    Poco::OSP::SystemEvents::EventKind started = Poco::OSP::SystemEvents::EV_SYSTEM_STARTED;
    systemEvents.systemStarted.notify(this, started);
}

BundleRepositoryPrivate::~BundleRepositoryPrivate()
{
    // The services were built on the loader's events and the framework repository, and both of
    // those are destroyed before the registry. Unregistering here takes the services out of the
    // registry while the objects they were built on still exist.
    if (registry) {
        registry->unregisterService(Poco::OSP::ExtensionPointService::SERVICE_NAME);
        registry->unregisterService(Poco::OSP::PreferencesService::SERVICE_NAME);
        registry->unregisterService(Poco::OSP::BundleInstallerService::SERVICE_NAME);
    }
}

void BundleRepositoryPrivate::createCodeCache()
{
    if (ospInfo.CodeCacheDirectory.empty())
        throw std::invalid_argument(
            "BundleRepository::createCodeCache: Code cache directory argument is not defined");
    // Expands environment variables first; a path that is still relative is then taken from the
    // current working directory.
    Poco::Path path(Poco::Path::expand(ospInfo.CodeCacheDirectory));
    path.makeAbsolute();
    codeCache = std::make_unique<Poco::OSP::CodeCache>(path.toString(), true);
}

void BundleRepositoryPrivate::createFrameworkRepository()
{
    if (ospInfo.BundleDirectory.empty())
        throw std::invalid_argument("BundleRepository::createBundleRepo: Bundle directory is missing.");
    // Just the last entry is checked, the one that doubles as lookup directory; earlier entries
    // are passed on unchecked. The test above makes back() valid.
    if (ospInfo.BundleDirectory.back().empty())
        throw std::invalid_argument(
            "BundleRepository::createBundleRepo: Bundle directory must not be empty.");
    std::vector<std::string> directories;
    // Expands into a separate list, so ospInfo keeps the configured text that getParams returns.
    for (auto const& dir : ospInfo.BundleDirectory)
        directories.push_back(Poco::Path::expand(dir));
    frameworkRepository = std::make_unique<Poco::OSP::BundleRepository>(directories, *loader, nullptr);
}

void BundleRepositoryPrivate::loadConfigFile(std::string const& path, int priority)
{
    // The extension alone selects the parser, without regard to case. Another extension, or none
    // as with an empty path, returns without a log entry, so leaving BundleConfigFile unset is no
    // error.
    std::string const extension = Poco::Path(path).getExtension();
    try {
        Poco::AutoPtr<Poco::Util::AbstractConfiguration> file;
        if (Poco::icompare(extension, "properties") == 0)
            file = new Poco::Util::PropertyFileConfiguration(path);
        else if (Poco::icompare(extension, "ini") == 0)
            file = new Poco::Util::IniFileConfiguration(path);
        else if (Poco::icompare(extension, "json") == 0)
            file = new Poco::Util::JSONConfiguration(path);
        else if (Poco::icompare(extension, "xml") == 0)
            file = new Poco::Util::XMLConfiguration(path);
        else
            return;
        // The last argument marks the layer as not writeable, so later changes to the
        // configuration do not go into the file's values.
        configuration->add(file, priority, false);
    } catch (Poco::FileException& exc) {
        // Covers the kit's "cannot open" and "not found" alike: a missing file only logs.
        logger.error("Could not load bundle config file. Reason: " + exc.displayText());
        return;
    }
    // A value set in the file wins. Otherwise the directory of the file is used:
    // "/etc/app/bundles.ini" gives "/etc/app/". After a failed load this point is not reached.
    if (!configuration->has("application.configDir")) {
        // The file's own layer is read-only, so the directory goes into a writeable layer behind it.
        configuration->add(new Poco::Util::MapConfiguration, priority + 1, true);
        configuration->setString("application.configDir", Poco::Path(path).absolute().parent().toString());
    }
}

// Runs late in the constructor because it uses the loader's events, the filled configuration and
// the framework repository.
void BundleRepositoryPrivate::registerFrameworkServices()
{
    Poco::OSP::Properties const none;
    registry->registerService(Poco::OSP::ExtensionPointService::SERVICE_NAME,
                              new Poco::OSP::ExtensionPointService(loader->events()), none);
    registry->registerService(
        Poco::OSP::PreferencesService::SERVICE_NAME,
        new Poco::OSP::PreferencesService(Poco::Path(ospInfo.DataDirectory), configuration), none);
    registry->registerService(Poco::OSP::BundleInstallerService::SERVICE_NAME,
                              new Poco::OSP::BundleInstallerService(*frameworkRepository), none);
}

void BundleRepositoryPrivate::logAddFailure(std::string const& path, std::string const& reason)
{
    logger.error("Could not add bundle from path '" + path + "'. Reason: '" + reason + "'.");
}

void BundleRepositoryPrivate::add(std::string const& path)
{
    // Declared outside the try block so that the handler can unload a bundle that was loaded
    // before the failure.
    Poco::AutoPtr<Poco::OSP::Bundle> bundle;
    try {
        bundle = loader->loadBundle(path);
        if (bundle.isNull())
            throw std::runtime_error("Bundle loader returned no bundle");
        std::string const version = bundle->version().toString();
        // Checked before resolve and start, so code of a bundle from another release line is not
        // started: with agent 2.7.1, a 2.8.0 bundle throws here and is unloaded in the handler.
        if (!sameMajorMinor(version, agentVersion))
            throw std::runtime_error(
                "Could not start bundle '" + bundle->path() + "' in version " + version +
                ". Reason: Bundle major+minor version does not match the Arvolt major+minor version");
        bundle->resolve();
        // The state is checked as well as exceptions, since success is logged by the state
        // reached. When a state check fails, the error is logged and the bundle stays loaded.
        if (bundle->state() >= Poco::OSP::Bundle::RESOLVED) {
            bundle->start();
            if (bundle->state() >= Poco::OSP::Bundle::STARTING)
                logger.information("Successfully added bundle from path '" + path + "'.");
            else
                logger.error("Could not start bundle from path '" + path + "'.");
        } else
            logger.error("Could not resolve bundle from path '" + path + "'.");
    } catch (std::exception& exc) {
        logAddFailure(path, textOf(exc));
        if (!bundle.isNull())
            loader->unloadBundle(bundle);
    }
}

// Returns the path even when it is refused, so the caller can name it in the log; a non-empty
// refusal is the sign not to load it. The caller must have made sure that lookupDirectories is not
// empty.
std::string BundleRepositoryPrivate::archivePathFor(BundleParams const& params, std::string& refusal) const
{
    // "auto" means the agent's own release: with agent "2.7.1.77009f538", lookup directory "/x"
    // and name "TaskWeaver" the path is "/x/TaskWeaver_2.7.1/TaskWeaver_2.7.1.bndl".
    std::string const version = params.version == utils::Version::Latest() ? agentReleaseVersion(agentVersion)
                                                                           : params.version.toString();
    std::string const lookup = lookupDirectories.back();
    std::string const stem = params.name + "_" + version;
    std::string const path = Poco::Path(lookup + "/" + stem + "/" + stem + ".bndl").toString();
    // Formatted by Poco::Path like the path itself, so the two can be compared as text.
    // makeDirectory adds the closing separator; without it "/x" would also match a sibling such as
    // "/xy".
    std::string const root = Poco::Path(lookup).makeDirectory().toString();
    if (!isSafeBundleName(params.name))
        refusal = "Bundle name '" + params.name + "' may only hold letters, digits, '.', '_' and '-'";
    else if (path.compare(0, root.size(), root) != 0 || path.size() <= root.size())
        refusal = "Bundle path leaves the lookup directory '" + root + "'";
    return path;
}

void BundleRepositoryPrivate::add(BundleParams const& params)
{
    // These directories come from the bundle section's record, not from the constructor, so the
    // list is empty until that record has been added.
    if (lookupDirectories.empty()) {
        logger.error("Could not add bundle '" + params.name +
                     "'. Reason: No bundle lookup directory is configured.");
        return;
    }
    std::string refusal;
    std::string const path = archivePathFor(params, refusal);
    if (!refusal.empty()) {
        logAddFailure(path, refusal);
        return;
    }
    // Calls the overload for a path, which does its own logging of load failures.
    add(path);
}

} // namespace arvolt
