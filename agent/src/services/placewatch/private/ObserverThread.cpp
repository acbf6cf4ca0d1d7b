/*
 * Runs one configured web request on a thread of its own for each signal it gets. signal() raises
 * a semaphore, run() takes one count for each call(), and call() looks the service up, invokes its
 * "Request" method and turns a missing service or a false answer into an exception. run() reports
 * the exception and has a timer signal again later, so a failed request comes back through the
 * same semaphore. The factory holds the repositories and the status helper that its threads are
 * given.
 */
#include "ObserverThread.h"

#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/TimerTaskAdapter.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace arvolt {

namespace {

// A failed request with its status number.
class ObserverThreadException : public std::runtime_error
{
public:
    ObserverThreadException(signed char number, std::string const& text)
        : std::runtime_error(text), number(number)
    {
    }
    signed char number;
};

} // namespace

ObserverThread::ObserverThread(std::string request, std::string service, std::uint64_t retryMs,
                               core::streamcore::StreamTypeRepository& types, ServiceRepository& services,
                               ServiceStatusHelper* status)
    : semaphore_(0, 2147483647), request_(std::move(request)), service_(std::move(service)),
      retryMs_(retryMs), types_(types), services_(services), status_(status), running_(true)
{
    // Started in the body, when the other members are built, because run() uses them at once. The
    // semaphore begins at 0, so no request runs before the first signal.
    thread_.start(*this);
}

ObserverThread::~ObserverThread()
{
    // Cleared before the semaphore is set, so that the woken thread sees it and returns; signals
    // still pending are dropped. A call already running is finished first, as the join waits for
    // it.
    running_ = false;
    semaphore_.set();
    thread_.join();
    // Cancelled after the join, since the last call may still have scheduled a retry.
    timer_.cancel(true);
}

void ObserverThread::signal()
{
    try {
        semaphore_.set();
    } catch (Poco::Exception const& e) {
        if (status_ != nullptr) {
            status_->setError(-6, e.displayText());
        }
    }
}

void ObserverThread::run()
{
    while (running_) {
        semaphore_.wait();
        if (!running_) {
            return;
        }
        try {
            call();
        } catch (ObserverThreadException const& e) {
            if (status_ != nullptr) {
                status_->setError(e.number, e.what());
            }
            // The timer does the waiting, so the thread can serve other pending signals during the
            // delay.
            reschedule();
        } catch (std::exception const& e) {
            if (status_ != nullptr) {
                status_->setError(-128, e.what());
            }
            reschedule();
        }
    }
}

void ObserverThread::call()
{
    auto* const requestType = types_.Get("WebCaller.Request").Get(utils::Version::Latest());
    auto* const resultType = types_.Get("WebCaller.RequestResult").Get(utils::Version::Latest());
    HistoryStream input(requestType, 1);
    HistoryStream output(resultType, 1);
    core::streamcore::Sample request(requestType);
    request.Set(request.EntryId("Name"), request_);
    input.pushNew(request, CallerId());

    std::shared_ptr<ServiceDescriptor> service;
    try {
        // Looked up anew for each request; the locked pointer keeps the descriptor alive during
        // the call.
        service = services_.service(service_).lock();
    } catch (ServiceNotFoundException const&) {
    }
    if (!service) {
        throw ObserverThreadException(-4, Poco::format("Service \"%s\" not found", service_));
    }
    service->method("Request").execute().withInputParam(input).withOutputParam(output).synchronously();
    core::streamcore::Sample const answer = output.getLatest();
    if (!answer.GetBool(answer.EntryId("Status"), 0)) {
        throw ObserverThreadException(-5, answer.GetString(answer.EntryId("ErrorMessage")));
    }
}

void ObserverThread::onRetry(Poco::Util::TimerTask&)
{
    signal();
}

void ObserverThread::reschedule()
{
    // A delay beyond what a time stamp holds waits as long as one can.
    std::uint64_t const limitMs =
        static_cast<std::uint64_t>(std::numeric_limits<Poco::Timestamp::TimeDiff>::max() / 4000);
    Poco::Timestamp at;
    // Poco time stamps count microseconds: 20 ms adds 20000. The cap keeps the product within a
    // quarter of the range, which leaves room for the current time.
    at += static_cast<Poco::Timestamp::TimeDiff>(std::min(retryMs_, limitMs)) * 1000;
    timer_.schedule(new Poco::Util::TimerTaskAdapter<ObserverThread>(*this, &ObserverThread::onRetry), at);
}

ObserverThreadFactory::ObserverThreadFactory(core::streamcore::StreamTypeRepository& types,
                                             ServiceRepository& services)
    : types_(types), services_(services), status_(nullptr)
{
}

ObserverThreadFactory::~ObserverThreadFactory() = default;

void ObserverThreadFactory::setStatusHelper(ServiceStatusHelper* status)
{
    status_ = status;
}

ObserverThread* ObserverThreadFactory::create(std::string const& request, std::string const& service,
                                              std::uint64_t retryMs) const
{
    // The caller owns the thread. It keeps the helper known at this moment, so setStatusHelper()
    // has to come first.
    return new ObserverThread(request, service, retryMs, types_, services_, status_);
}

} // namespace arvolt
