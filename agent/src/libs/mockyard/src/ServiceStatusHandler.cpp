#include <arvolt/mockyard/ServiceStatusHandler.h>
#include <arvolt/streamcore/Sample.h>

#include <Poco/Exception.h>

namespace arvolt {
namespace testHelper {

ServiceStatusHandler::ServiceStatusHandler() : semaphore(0, 10), active(false) {}

ServiceStatusHandler::~ServiceStatusHandler() = default;

void ServiceStatusHandler::onServiceStatusChanged(core::streamcore::SubscriptionArgs& args)
{
    Poco::Mutex::ScopedLock lock(mutex);
    active = args.sample.GetBool(args.sample.EntryId("Active"), 0);
    try {
        semaphore.set();
    } catch (Poco::SystemException const&) {
        // Ten signals are pending already; the waiter will see this state with one of them.
    }
}

} // namespace testHelper
} // namespace arvolt
