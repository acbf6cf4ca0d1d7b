#pragma once

#include <arvolt/mockyard/Observer.h>
#include <arvolt/mockyard/ServiceStatusHandler.h>

#include <string>

namespace arvolt {

class HistoryStream;
namespace core {
namespace streamcore {
class StreamRepository;
}
} // namespace core

namespace testHelper {

// Follows the "ServiceStatus" stream at <agent UUID>.<first>.<second> from construction to
// destruction. Must not outlive the repository that holds the stream.
class ServiceStatusSubscriber : public ServiceStatusHandler
{
public:
    // The repository's exception propagates when the stream does not exist.
    ServiceStatusSubscriber(core::streamcore::StreamRepository* streams, std::string const& first,
                            std::string const& second);
    ~ServiceStatusSubscriber() override;
    ServiceStatusSubscriber(ServiceStatusSubscriber const&) = delete;
    ServiceStatusSubscriber& operator=(ServiceStatusSubscriber const&) = delete;

    static HistoryStream* getServiceStatusStream(core::streamcore::StreamRepository* streams,
                                                 std::string const& first, std::string const& second);

    // "Active" of the stream's latest sample; SampleNotFoundException while it has none.
    bool getServiceStatus();
    // True at once when the state already is `expected` (a stream without samples is no state
    // yet), otherwise as forceWait.
    bool wait(bool expected, int timeoutMs);
    // True when a status sample with `expected` arrives after the call, within the time-out.
    bool forceWait(bool expected, int timeoutMs);

private:
    HistoryStream* _stream;
    Observer _observer;
};

} // namespace testHelper
} // namespace arvolt
