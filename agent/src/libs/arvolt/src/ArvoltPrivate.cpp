/*
 * Starts and stops the agent and owns its logger, repositories, service factory and placeholder
 * list. startUp parses the identity, sets up logging, creates the repositories, adds the
 * built-ins, loads the configuration, starts the bundles and only then reports Running. shutdown
 * and a failed start share releaseObjects and resetLogger, which take things down in an order set
 * by who still points at whom. One mutex covers start, stop and state reads, and teardown steps go
 * through runStep so that a failure in one does not skip the rest.
 */
#include "ArvoltPrivate.h"

#include "AgentLogger.h"
#include "AgentVersion.h"
#include "BuiltIns.h"

#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceBundleInfo.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/Placeholders.h>

#include <utilh/getWhat.h>

#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/StreamCopier.h>

#include <sstream>

namespace arvolt {
namespace core {

using serialization::NodeRef;
using serialization::Serializer;

Arvolt::ArvoltPrivate::ArvoltPrivate() : state_(ArvoltState::NotRunning), logger_(&Poco::Logger::root(), true)
{
}

Arvolt::ArvoltPrivate::~ArvoltPrivate()
{
    try {
        shutdown();
    } catch (...) {
    }
}

ArvoltState Arvolt::ArvoltPrivate::state() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return state_;
}

HistoryStream* Arvolt::ArvoltPrivate::clientInfoStream() const
{
    if (!streamRepository_) {
        return nullptr;
    }
    return streamRepository_->getPtr<HistoryStream>("BaseClientInfo");
}

void Arvolt::ArvoltPrivate::startUp(ArvoltInitParams const& params, char const* configText,
                                    unsigned configSize)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // A second start of a running agent returns without error and ignores its parameters.
    if (state_ != ArvoltState::NotRunning) {
        return;
    }
    try {
        clientId_ = Poco::UUID();
        // A malformed ClientId throws here, before a logger or repository has been made.
        clientId_.parse(params.clientId);
        clientName_ = params.clientName;
        ospInfo_ = params.ospInfo;

        initLogger(params.logLevel, params.logType, params.logProperties);
        logger_->information(Poco::format("Initializing Veltrio %s %s %s", std::string(agentVersion),
                                          std::string(), std::string(agentCopyright)));

        streamTypeRepository_.reset(new streamcore::StreamTypeRepository(*logger_, '.'));
        streamRepository_.reset(new streamcore::StreamRepository(*logger_, '.'));
        bundleRepository_.reset(new BundleRepository(*logger_, ospInfo_, agentVersion));
        serviceRepository_.reset(new ServiceRepository(*logger_));
        // The factory keeps a plain pointer to the type repository, so releaseObjects destroys the
        // factory first.
        serviceFactory_.reset(new ServiceFactory{{}, streamTypeRepository_.get()});
        serviceFactory_->creators.rehash(1);
        serviceFactory_->creators.max_load_factor(1.0f);
        registerServiceComponent(*bundleRepository_, *serviceFactory_, *logger_);

        addBuiltIns(params.logType);

        if (configText != nullptr && configSize != 0) {
            loadConfigurationText(std::string(configText, configSize));
        } else {
            loadConfigurationFile(params.globalConfigFile);
        }
        bundleRepository_->startAllBundles();
        logger_->information("Initializing Veltrio done.");
        changeState(ArvoltState::Running);
    } catch (std::exception const& e) {
        std::string const text = utilh::getWhat(e);
        // Nothing of a failed start may stay alive: bundles and services would keep threads
        // running in an agent that reports itself stopped.
        std::string ignored;
        // Cleanup errors are dropped, so the caller gets the text of the failure that stopped the
        // start.
        releaseObjects(ignored);
        resetLogger(ignored);
        // changeState sets the state before it notifies, so a subscriber that throws on Running
        // leads here with state_ already Running, and the return to NotRunning must be announced.
        if (state_ != ArvoltState::NotRunning) {
            runStep([this] { changeState(ArvoltState::NotRunning); }, ignored);
        }
        throw ArvoltInitException(text);
    }
}

// Runs the remaining steps even if some fail and throws the first error only after the state is
// NotRunning, so a repeated call returns at once and the agent can be started again.
void Arvolt::ArvoltPrivate::shutdown()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (state_ == ArvoltState::NotRunning) {
        return;
    }
    std::string error;
    runStep([this] { logger_->information("Shutting down Veltrio..."); }, error);
    releaseObjects(error);
    runStep([this] { logger_->information("Shutting down Veltrio done."); }, error);
    resetLogger(error);
    runStep([this] { changeState(ArvoltState::NotRunning); }, error);
    if (!error.empty()) {
        throw ArvoltShutdownException(error);
    }
}

template <class Step> void Arvolt::ArvoltPrivate::runStep(Step step, std::string& error) noexcept
{
    try {
        step();
    } catch (std::exception const& e) {
        if (error.empty()) {
            error = e.what();
        }
    } catch (...) {
        if (error.empty()) {
            error = "unknown exception";
        }
    }
}

void Arvolt::ArvoltPrivate::releaseObjects(std::string& error) noexcept
{
    // Services were started last and stop first; then the bundles, whose activators still find
    // the factory and the type repository they registered into. Streams a bundle made are
    // destroyed before its code is unloaded.
    runStep([this] { serviceRepository_.reset(); }, error);
    runStep(
        [this] {
            if (bundleRepository_) {
                bundleRepository_->stopAllBundles();
            }
        },
        error);
    runStep([this] { serviceFactory_.reset(); }, error);
    runStep(
        [this] {
            // The channel does not own its stream, and the logger still writes through it until
            // resetLogger, so it must let go before the stream repository is destroyed.
            if (remoteChannel_) {
                remoteChannel_->setStream(nullptr);
                remoteChannel_ = nullptr;
            }
        },
        error);
    runStep([this] { streamRepository_.reset(); }, error);
    runStep([this] { streamTypeRepository_.reset(); }, error);
    runStep(
        [this] {
            if (bundleRepository_) {
                bundleRepository_->clear();
            }
        },
        error);
    runStep([this] { bundleRepository_.reset(); }, error);
}

void Arvolt::ArvoltPrivate::resetLogger(std::string& error) noexcept
{
    runStep(
        [this] {
            // logger_ moves to the root logger before its own is removed from Poco's registry. The
            // name is rebuilt from clientId_, which therefore must not change between initLogger
            // and here. After a start that failed before initLogger finished, logger_ is still the
            // root and nothing is destroyed.
            bool const ownLogger = logger_.get() != &Poco::Logger::root();
            logger_.assign(&Poco::Logger::root(), true);
            if (ownLogger) {
                Poco::Logger::destroy("Arvolt_" + clientId_.toString());
            }
        },
        error);
}

void Arvolt::ArvoltPrivate::initLogger(int level, LogType type, LogProperties const& properties)
{
    logger_.assign(
        &initAgentLogger("Arvolt_" + clientId_.toString(), level, type, properties, remoteChannel_), true);
}

// Needs initLogger to have run: remoteChannel_ is set there, and stays null unless the type
// contains Remote without Null.
void Arvolt::ArvoltPrivate::addBuiltIns(LogType type)
{
    addBuiltInStreamTypes(*streamTypeRepository_, type);
    addBuiltInStreams(*streamRepository_, *streamTypeRepository_, type,
                      BuiltInIdentity{clientId_.toString(), clientName_, agentVendor, agentVersion},
                      remoteChannel_.get());
}

void Arvolt::ArvoltPrivate::loadConfigurationFile(std::string const& path)
{
    // No path means no configuration and is accepted, while a file that exists but is empty is an
    // error.
    if (path.empty()) {
        return;
    }
    std::string text;
    try {
        Poco::FileInputStream in(Poco::Path::expand(path));
        Poco::StreamCopier::copyToString(in, text, 8192);
    } catch (std::exception const& e) {
        throw ArvoltInitException(utilh::getWhat(e));
    }
    if (text.empty()) {
        throw ArvoltInitException(Poco::format("Config file empty: %s", path));
    }
    loadConfigurationText(std::move(text));
}

void Arvolt::ArvoltPrivate::loadConfigurationText(std::string text)
{
    if (text.empty()) {
        return;
    }
    try {
        // Replaced in the raw text before parsing, so a placeholder may stand anywhere in the XML.
        replacePlaceholders(text);
        std::istringstream in(text);
        serialization::XmlArchive archive(in);
        Serializer<NodeRef> const serializer;

        BundleRepositoryParams const bundles = serializer.Deserialize<BundleRepositoryParams>(
            archive["BundleRepository"], serialization::Optional(), serialization::Ignore(), ospInfo_);
        // Types are filled before the streams, which are given the type repository, and services
        // come last because their arguments point to all the other objects.
        streamTypeRepository_->Fill(serializer, archive["StreamTypeRepository"]);
        bundleRepository_->add(bundles);
        streamRepository_->Fill(serializer, archive["StreamRepository"], *streamTypeRepository_);

        ServiceArgs args{{},
                         streamRepository_.get(),
                         streamTypeRepository_.get(),
                         bundleRepository_.get(),
                         serviceRepository_.get(),
                         serviceFactory_.get(),
                         logger_.get()};
        args.map.rehash(1);
        args.map.max_load_factor(1.0f);
        serviceRepository_->addAndInit(archive["ServiceRepository"], args);
    } catch (ArvoltInitException const&) {
        throw;
    } catch (std::exception const& e) {
        throw ArvoltInitException(utilh::getWhat(e));
    }
}

void Arvolt::ArvoltPrivate::addPlaceholderValuePair(std::string const& key, std::string const& value)
{
    // Adding "{A}" with "x" twice stores one pair; adding it again with "y" throws. Neither
    // startUp nor shutdown clears the list, so the pairs also serve a later start.
    for (auto const& [storedKey, storedValue] : placeholders_) {
        if (storedKey == key) {
            if (storedValue != value) {
                throw Poco::InvalidArgumentException("Invalid placeholder : Key: " + key +
                                                     "already added with a different Value: " + storedValue);
            }
            return;
        }
    }
    placeholders_.emplace_back(key, value);
}

void Arvolt::ArvoltPrivate::replacePlaceholders(std::string& text) const
{
    for (auto const& [key, value] : placeholders_) {
        if (text.find(key) == std::string::npos) {
            logger_->warning("Veltrio: No placeholder '" + key + "' present in config xml");
        }
    }
    utils::updatePlaceholders(placeholders_, text);
}

void Arvolt::ArvoltPrivate::changeState(ArvoltState state)
{
    // Set before notifying, so a subscriber that asks for the state sees the new one. Subscribers
    // run with the agent mutex held; Poco's Mutex is recursive, so they can call state() on this
    // thread, while other threads wait.
    state_ = state;
    statusEvent.notify(this, state_);
}

} // namespace core
} // namespace arvolt
