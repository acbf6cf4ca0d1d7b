/*
 * Builds a small agent environment for tests of a service's status: it publishes a client
 * identity, creates the status stream and starts a status helper on it. Each sample pushed to that
 * stream reaches onStatus, which stores it as a tuple in the recorder, and waitForStatus watches
 * the recorder. The constructor's order counts, since it subscribes before it initialises the
 * helper.
 */
#pragma once

#include "Waiting.h"

#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/UUIDGenerator.h>

#include <string>
#include <tuple>

namespace brokertest {

using Status = std::tuple<bool, int, std::string>;

// The agent identity and the status type in repositories of their own, and a status helper whose
// every sample is recorded.
struct StatusFixture
{
    Poco::Logger& logger = Poco::Logger::get("BrokerLinkTest");
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    arvolt::core::streamcore::StreamRepository streams{logger, '.'};
    arvolt::ServiceStatusHelper status;
    Recorder<Status> statuses;
    arvolt::HistoryStream* statusStream = nullptr;
    // The delegate points back to this object, so the subscription must not outlive it. The
    // recorder is declared earlier and is therefore destroyed later than the subscription.
    arvolt::core::streamcore::StreamSubscription subscription{arvolt::core::streamcore::Always(),
                                                              Poco::delegate(this, &StatusFixture::onStatus)};

    StatusFixture()
    {
        using arvolt::utils::Version;
        auto* identity = types.Add("BaseClientInfo")->Add(Version(1, 0, 0));
        identity->Add("ClientId", arvolt::BaseType::String, 1);
        identity->CreateOffsets();
        auto* base = new arvolt::HistoryStream(identity, 1);
        streams.add("BaseClientInfo", base);
        arvolt::core::streamcore::Sample sample(identity);
        // A random id gives each fixture a client identity of its own.
        sample.Set(sample.EntryId("ClientId"),
                   Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
        base->pushNew(sample, arvolt::CallerId());

        auto* statusType = types.Add("ServiceStatus")->Add(Version(2, 0, 0));
        statusType->Add("Active", arvolt::BaseType::Bool, 1)
            .Add("ErrNo", arvolt::BaseType::Int8, 1)
            .Add("ErrDescription", arvolt::BaseType::String, 1);
        // Called once the last entry has been added, as for the identity type above.
        statusType->CreateOffsets();

        statusStream = &arvolt::ensureServiceStatusStream(streams, types, "BrokerLink", "Link");
        // Subscribing comes before init, so a status pushed during init is recorded as well.
        statusStream->subscribe(subscription);
        status.init(streams, "BrokerLink", "Link");
    }

    // Ends the delivery before the members are destroyed; otherwise a late push would call into a
    // dead object.
    ~StatusFixture() { statusStream->unsubscribe(subscription); }

    void onStatus(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        auto const& s = args.sample;
        statuses.add(Status{s.GetBool(s.EntryId("Active"), 0), s.GetInt8(s.EntryId("ErrNo"), 0),
                            s.GetString(s.EntryId("ErrDescription"))});
    }

    // Waits until the latest status is (active, errNo).
    bool waitForStatus(bool active, int errNo)
    {
        // Only the newest status counts: an earlier match that has been followed by something else
        // does not satisfy the wait. The description is not compared.
        return statuses.waitFor([active, errNo](std::vector<Status> const& seen) {
            return !seen.empty() && std::get<0>(seen.back()) == active && std::get<1>(seen.back()) == errNo;
        });
    }
};

} // namespace brokertest
