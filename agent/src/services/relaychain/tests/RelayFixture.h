/*
 * Gives a test one relay end inside its own process, with the agent, streams and status record it
 * needs. The constructor builds the reading type, the optional data stream and the status stream,
 * then starts recording statuses before the status helper is initialised. From there a test pushes
 * readings through the stream, while statuses written come back through the subscription into a
 * record that can be read or waited on. The destructor ends the subscription before the members it
 * points to go away.
 */
#pragma once

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/mockyard/SubscriptionHelper.h>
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

#include <memory>
#include <string>
#include <vector>

namespace relaytest {

using arvolt::core::streamcore::Sample;

// One end of a relay in the test's process: an agent, a reading type {value Int32, label String},
// a stream of it, the relay's status stream and a record of every status written.
class Side
{
public:
    explicit Side(std::string const& streamPath = "Line1.Temp", std::string const& name = "R1")
        : agent_(home_.path("agent"), home_.path("agent.log")), name_(name), statuses_(100000),
          statusWatch_(arvolt::core::streamcore::Always(),
                       Poco::delegate(&statuses_, &arvolt::SubscriptionHelper::onDataStreamPushed))
    {
        auto* type = agent_.getStreamTypeRepo()->Add("Relay.Reading")->Add(arvolt::utils::Version(1, 0, 0));
        type->Add("value", arvolt::BaseType::Int32, 1).Add("label", arvolt::BaseType::String, 0);
        reading = type;
        // With an empty path no data stream is made and stream stays null, so push() must not be
        // used on such a side.
        if (!streamPath.empty()) {
            stream = static_cast<arvolt::HistoryStream*>(
                streams().add(streamPath, new arvolt::HistoryStream(reading, 1000)));
        }
        status_ =
            &arvolt::ensureServiceStatusStream(streams(), *agent_.getStreamTypeRepo(), "RelayChain", name);
        // Subscribed before the helper is initialised with the same service and name, so that a
        // status written from then on is in the record.
        status_->subscribe(statusWatch_);
        helper.init(streams(), "RelayChain", name);
    }

    // The subscription and its target are members of this object, so the stream has to let go of
    // them before they are destroyed.
    ~Side() { status_->unsubscribe(statusWatch_); }

    arvolt::core::streamcore::StreamRepository& streams() { return *agent_.getStreamRepo(); }
    arvolt::DummyArvolt& agent() { return agent_; }

    Sample sample(int value, std::string const& label = "x") const
    {
        Sample made(reading);
        // Entries go by the order they were added to the type: 0 is value, 1 is label.
        made.Set(0, 0, value);
        made.Set(1, label);
        return made;
    }
    void push(int value) { stream->pushNew(sample(value), arvolt::CallerId()); }

    // The serialized form as a string, which tests can compare with ==; zero bytes are kept
    // because the length comes from the iterators.
    static std::string bytesOf(Sample const& sample)
    {
        std::vector<unsigned char> bytes;
        sample.Serialize(bytes);
        return std::string(bytes.begin(), bytes.end());
    }

    // The Active flag of every status written so far, in order.
    std::vector<bool> activity() const
    {
        std::vector<bool> flags;
        for (auto const& status : statuses_.samples()) {
            flags.push_back(status.GetBool(0, 0));
        }
        return flags;
    }
    // Waits until at least `count` statuses were written.
    bool waitForStatuses(std::size_t count)
    {
        // Counts from construction, not from the call: after two statuses, waiting for 2 returns
        // at once and waiting for 3 needs one more.
        return arvolt::testsupport::waitUntil([&] { return statuses_.size() >= count; });
    }

    arvolt::testsupport::CapturedLogger captured;
    arvolt::ServiceStatusHelper helper;
    arvolt::core::streamcore::StreamType* reading = nullptr;
    arvolt::HistoryStream* stream = nullptr;

private:
    // Declared before the agent, which is built from its paths; members are destroyed in reverse
    // order, so the folder outlives the agent.
    arvolt::testsupport::TempDir home_;
    arvolt::DummyArvolt agent_;
    std::string name_;
    arvolt::SubscriptionHelper statuses_;
    arvolt::core::streamcore::StreamSubscription statusWatch_;
    arvolt::HistoryStream* status_ = nullptr;
};

} // namespace relaytest
