/*
 * Drives one executor from a Poco timer. On init the configuration is read, the executor is built
 * with everything below it, and a task is scheduled that calls onTimer at the configured rate. The
 * ticks run on the timer's single thread, so calls of one instance never overlap. Shutdown stops
 * the timer before it frees the executor that the ticks use.
 */
#include "Ticker.h"
#include "Executors.h"
#include "Factories.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/StreamTypeManager.h>

#include <Poco/Logger.h>
#include <Poco/Util/Timer.h>
#include <Poco/Util/TimerTaskAdapter.h>

namespace arvolt {

using core::serialization::NodeRef;
using core::serialization::Serializer;

class TickerPrivate
{
public:
    void init(Service::INode const& node, ServiceArgs const& args)
    {
        // A repeated init stops the old timer before its executor is replaced.
        shutdown();
        timer.reset(new Poco::Util::Timer);
        Serializer<NodeRef> const serializer;
        NodeRef const config(node);
        SerializerArgs const serializerArgs{args.streamRepository, args.streamTypeRepository,
                                            args.serviceRepository};
        Poco::Logger& logger = args.logger != nullptr ? *args.logger : Poco::Logger::root();
        // Has to be in place before the scheduling below, since with a delay of 0 the first tick
        // may run at once.
        executor.reset(factories::CreateExecutor(logger, config["Executor"], serializer, serializerArgs));

        long const interval =
            serializer.Deserialize<long>(config["Interval"], core::serialization::GreaterThan(0),
                                         core::serialization::Throw(true, Poco::Logger::root()));
        // Missing, unreadable, zero and negative values all become 0 here, whereas a bad interval
        // throws.
        long const initialDelay =
            serializer.Deserialize<long>(config["InitialDelay"], core::serialization::GreaterThan(0),
                                         core::serialization::StandardValueErrorHandler<long>(0));
        Poco::Util::TimerTask::Ptr task(
            new Poco::Util::TimerTaskAdapter<TickerPrivate>(*this, &TickerPrivate::onTimer));
        timer->scheduleAtFixedRate(task, initialDelay, interval);
    }

    // The service's destructor shuts down as well: it too waits for a call in progress, and no call
    // starts afterwards.
    static constexpr bool shutdownWhenDestroyed = true;

    // Waits for a running call before the executor goes.
    void shutdown()
    {
        // Null before the first init and after a shutdown, so repeated calls do no harm.
        if (timer) {
            timer->cancel(true);
            timer.reset();
        }
        executor.reset();
    }

    void onTimer(Poco::Util::TimerTask& task)
    {
        if (task.isCancelled() || !executor) {
            return;
        }
        executor->Execute(ExecutionContext());
    }

    std::unique_ptr<Poco::Util::Timer> timer;
    std::unique_ptr<IExecutor> executor;
};

// Needs TickerPrivate to be complete, and Ticker.h only declares it.
template class ForwardingService<TickerPrivate>;

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::Ticker, arvolt::StreamTypeManager, "arvolt::TickerBundleActivator")
