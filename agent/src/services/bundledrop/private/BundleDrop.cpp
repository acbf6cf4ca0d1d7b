#include "BundleDrop.h"

#include "BundleCommand.h"
#include "BundleStreamsManager.h"

#include <bundlesignature/BundleSignature.h>

#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/OSP/OSPException.h>

#include <sstream>
#include <stdexcept>
#include <vector>

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::BundleDrop, arvolt::StreamTypeManager,
                               "arvolt::WfInstallerBundleActivator")

namespace arvolt {

using core::BundleDeploymentReport;

class BundleDropPrivate : public core::IBundleCommandExecutor
{
public:
    using INode = core::serialization::INode;

    void init(INode const& node, ServiceArgs const& args)
    {
        readTrustedKeys(node);
        m_bundles = args.bundleRepository;
        m_streams.reset(new BundleStreamsManager(*args.streamRepository));
        subscribeCommandStream();
    }

    // No command reaches a destroyed service: its destructor shuts down as well.
    static constexpr bool shutdownWhenDestroyed = true;

    void shutdown()
    {
        if (m_streams && m_subscribed) {
            m_subscribed = false;
            try {
                m_streams->commandStream().unsubscribe(subscription());
            } catch (std::exception const&) {
                // The stream went before the service: nothing can reach it any more.
            }
        }
    }

    void subscribeCommandStream()
    {
        m_streams->commandStream().subscribe(subscription());
        m_subscribed = true;
    }

    void OnBundleCommand(core::streamcore::SubscriptionArgs& args)
    {
        std::unique_ptr<core::BundleCommand> command = core::BundleCommand::fromSample(args.sample);
        command->execute(*this);
    }

    void sendAck(std::string const& requestId)
    {
        m_streams->sendReport(requestId, BundleDeploymentReport::Acknowledged, "");
    }
    void sendNack(std::string const& requestId)
    {
        m_streams->sendReport(requestId, BundleDeploymentReport::NotAcknowledged, "");
    }
    void sendSuccess(std::string const& requestId, BundleDeploymentReport code, std::string const& text)
    {
        m_streams->sendReport(requestId, code, text);
    }
    void sendError(std::string const& requestId, BundleDeploymentReport code, std::string const& text)
    {
        m_streams->sendReport(requestId, code, text);
    }

    void executeCommand(core::InvalidBundleCommand const& command) override { sendNack(command.requestId()); }

    void executeCommand(core::InstallBundleCommand const& command) override
    {
        std::string const& id = command.requestId();
        std::string const failure = "Could not install bundle: ";
        sendAck(id);
        try {
            bundlesignature::verifyArchive(command.payload(), m_trustedKeys);
        } catch (bundlesignature::SignatureError const& e) {
            sendError(id, BundleDeploymentReport::Error, failure + e.what());
            return;
        }
        Poco::OSP::Bundle::Ptr bundle;
        try {
            std::istringstream archive(command.payload());
            bundle = m_bundles->installBundle(archive);
        } catch (Poco::Exception const& e) {
            sendError(id, BundleDeploymentReport::Error, failure + e.displayText());
            return;
        } catch (std::exception const& e) {
            // No outcome would reach the requester otherwise.
            sendError(id, BundleDeploymentReport::Error, failure + e.what());
            throw;
        }
        if (bundle.isNull()) {
            sendError(id, BundleDeploymentReport::Error, "Could not install bundle");
            return;
        }
        try {
            bundle->resolve();
            bundle->start();
        } catch (Poco::OSP::OSPException const& e) {
            sendError(id, BundleDeploymentReport::Error, failure + e.displayText());
            return;
        } catch (std::exception const& e) {
            sendError(id, BundleDeploymentReport::Error, failure + utilh::getWhat(e));
            throw;
        }
        sendSuccess(id, BundleDeploymentReport::Success, "Bundle installed successfully");
    }

    void executeCommand(core::UninstallBundleCommand const& command) override
    {
        std::string const& id = command.requestId();
        sendAck(id);
        try {
            m_bundles->uninstallBundle(command.name());
        } catch (Poco::OSP::OSPException const& e) {
            sendError(id, BundleDeploymentReport::Error, "Could not uninstall bundle: " + e.displayText());
            return;
        }
        sendSuccess(id, BundleDeploymentReport::Success, "Bundle uninstalled successfully");
    }

private:
    core::streamcore::StreamSubscription subscription()
    {
        return core::streamcore::StreamSubscription(
            core::streamcore::HasStreamChangeType(core::streamcore::NewSample),
            Poco::delegate(this, &BundleDropPrivate::OnBundleCommand));
    }

    void readTrustedKeys(INode const& node)
    {
        std::vector<Poco::Crypto::RSAKey> keys;
        core::serialization::NodeRef const config(node);
        for (auto const& key : config["TrustedKeys"].GetNodes()) {
            if (key.GetName() != "Key") {
                continue;
            }
            try {
                keys.push_back(bundlesignature::readPublicKey(key["Path"].GetValue()));
            } catch (bundlesignature::SignatureError const& e) {
                throw std::runtime_error(std::string("BundleDrop: ") + e.what());
            }
        }
        m_trustedKeys = std::move(keys);
    }

    BundleRepository* m_bundles = nullptr;
    std::unique_ptr<BundleStreamsManager> m_streams;
    std::vector<Poco::Crypto::RSAKey> m_trustedKeys;
    bool m_subscribed = false;
};

template class ForwardingService<BundleDropPrivate>;

} // namespace arvolt
