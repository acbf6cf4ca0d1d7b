/*
 * Runs relay services inside the test's own process and lets a test drive them from outside. XML
 * text goes through init() into the service repository, push() feeds samples into a stream, and
 * watch() records what arrives there for values() to turn into integers. A relay's state is read
 * back from its status stream through status() and active(). All of this shares one agent and one
 * reading type, so a test names its bundles first, then adds its streams and initialises the
 * services that use them.
 */
#pragma once

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/mockyard/SubscriptionHelper.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace relaytest {

// An agent of the test's process with the packed bundles started, whose services are made through its
// service repository as the relay makes its children, a reading type {value Int32, label String} and
// the relay's log captured.
class RelayAgent
{
public:
    // Members are built in the order of their declarations, not of this list: home_ supplies the
    // paths for agent_, and agent_ supplies the logger for capture. Reordering those declarations
    // would use an object before it is built.
    explicit RelayAgent(std::vector<std::string> const& bundles)
        : agent_(home_.path("agent"), home_.path("agent.log")), capture(*agent_.getLogger())
    {
        for (std::string const& bundle : bundles) {
            Poco::FileInputStream archive(bundle);
            agent_.getBundleRepo()->installBundle(archive)->start();
        }
        reading = agent_.getStreamTypeRepo()->Add("Relay.Reading")->Add(arvolt::utils::Version(1, 0, 0));
        reading->Add("value", arvolt::BaseType::Int32, 1).Add("label", arvolt::BaseType::String, 0);
    }

    // The subscriptions are taken off while the agent's streams still exist. The helpers they
    // deliver to are freed only after this body, when watches_ is destroyed.
    ~RelayAgent()
    {
        for (auto& watch : watches_) {
            watch.stream->unsubscribe(*watch.subscription);
        }
        agent_.shutdown();
    }

    // The values are matched to the fields of ServiceArgs by position, so their order matters.
    arvolt::ServiceArgs args()
    {
        return {{},
                agent_.getStreamRepo(),
                agent_.getStreamTypeRepo(),
                agent_.getBundleRepo(),
                agent_.getServiceRepo(),
                agent_.getServiceFactory(),
                agent_.getLogger()};
    }

    // Creates the service, or initialises the running one of that name again; the exception's text, or "".
    std::string init(std::string const& xml)
    {
        try {
            std::istringstream text(xml);
            arvolt::core::serialization::XmlArchive archive(text);
            std::string const name = archive.GetRoot()["Name"].GetValue();
            // A second call with the same Name lands here and reuses the descriptor, which is how
            // a test exercises re-initialisation.
            if (exists(name)) {
                service(name)->init(archive.GetRoot(), args());
            } else {
                agent_.getServiceRepo()->addServiceAndInit(archive.GetRoot(), args());
            }
        } catch (std::exception const& e) {
            return e.what();
        }
        return "";
    }

    // A lookup that throws and a service that has expired both count as absent.
    bool exists(std::string const& name) const
    {
        try {
            return !agent_.getServiceRepo()->service(name).expired();
        } catch (std::exception const&) {
            return false;
        }
    }
    // Gives null for an expired service and, unlike exists(), lets an exception from the lookup
    // through.
    std::shared_ptr<arvolt::ServiceDescriptor> service(std::string const& name) const
    {
        return agent_.getServiceRepo()->service(name).lock();
    }

    // The cast relies on add() handing back the stream that was passed in.
    arvolt::HistoryStream& addStream(std::string const& path)
    {
        return *static_cast<arvolt::HistoryStream*>(
            streams().add(path, new arvolt::HistoryStream(reading, 1000)));
    }
    arvolt::core::streamcore::StreamRepository& streams() const { return *agent_.getStreamRepo(); }

    // For value 5 the sample holds 5 as its value and "sample 5" as its label.
    void push(arvolt::HistoryStream& stream, int value)
    {
        arvolt::core::streamcore::Sample sample(reading);
        sample.Set(0, 0, value);
        sample.Set(1, std::string("sample ") + std::to_string(value));
        stream.pushNew(sample, arvolt::CallerId());
    }

    // Records every sample pushed into the stream from now on.
    arvolt::SubscriptionHelper& watch(arvolt::IStream& stream)
    {
        // Helper and subscription are held by pointer because a later call can make the vector
        // move its entries. The delegate and the reference given to the test then still point to
        // the same objects.
        watches_.push_back({&stream, std::make_unique<arvolt::SubscriptionHelper>(100000), {}});
        Watch& watch = watches_.back();
        watch.subscription = std::make_unique<arvolt::core::streamcore::StreamSubscription>(
            arvolt::core::streamcore::Always(),
            Poco::delegate(watch.helper.get(), &arvolt::SubscriptionHelper::onDataStreamPushed));
        stream.subscribe(*watch.subscription);
        return *watch.helper;
    }

    arvolt::HistoryStream& status(std::string const& name) const
    {
        return streams().get<arvolt::HistoryStream>(
            arvolt::serviceStatusStreamPath(streams(), "RelayChain", name));
    }
    // A status stream without samples counts as inactive, so a test that wants proof of a
    // published status must also check empty().
    bool active(std::string const& name) const
    {
        auto const& stream = status(name);
        return !stream.empty() && stream.getLatest().GetBool(0, 0);
    }

    // Reads the first field as Int32 and keeps the order of arrival, so the watched stream's type
    // must start with an Int32, as reading does.
    static std::vector<int> values(arvolt::SubscriptionHelper const& helper)
    {
        std::vector<int> found;
        for (auto const& sample : helper.samples()) {
            found.push_back(sample.GetInt32(0, 0));
        }
        return found;
    }

    arvolt::core::streamcore::StreamType* reading = nullptr;

private:
    struct Watch
    {
        arvolt::IStream* stream;
        std::unique_ptr<arvolt::SubscriptionHelper> helper;
        std::unique_ptr<arvolt::core::streamcore::StreamSubscription> subscription;
    };

    arvolt::testsupport::TempDir home_;
    // Mutable so that the const queries above can call the agent's getters.
    mutable arvolt::DummyArvolt agent_;

public:
    arvolt::testsupport::ScopedCapture capture;

private:
    std::vector<Watch> watches_;
};

// The relay's Service element: a collector when `collector` is true, a sender otherwise.
inline std::string relayXml(std::string const& name, bool collector, std::string const& resource,
                            std::string const& options)
{
    // The flag sets both DeviceHierarchy and Collector, so the two agree here; a test that needs
    // them to differ has to write its own XML. The texts are inserted without escaping and must
    // already be valid XML, and options must be complete elements, since they become children of
    // Service.
    return "<Service Name=\"" + name + "\" Type=\"RelayChain\"><ServiceData><DeviceHierarchy>" +
           std::string(collector ? "HHD" : "LHD") + "</DeviceHierarchy><Resource>" + resource +
           "</Resource></ServiceData><Collector>" + (collector ? "true" : "false") + "</Collector>" +
           options + "</Service>";
}

} // namespace relaytest
