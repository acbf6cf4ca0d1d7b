/*
 * Separates the message handlers from the client library's thread: the library's callback queues a
 * message and raises a semaphore, and the task's own thread takes the messages off and fires
 * messageArrived. init has to run first, since it creates the queue, attaches to the client and
 * starts the thread. shutdown sets the stop flag, wakes both sides, joins the thread and only then
 * detaches from the client.
 */
#include "ReceiveTask.h"

#include "Configuration.h"
#include "MQTTClientImpl.h"
#include "MessageQueueFactory.h"

#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Format.h>

namespace arvolt {
namespace mqtt2 {

// The semaphore starts without signals and has the largest int as its ceiling, so signals can pile
// up while the thread is busy.
ReceiveTask::ReceiveTask(Poco::Logger& logger, Configuration const& configuration)
    : logger_(logger), configuration_(configuration), thread_("ReceiveTask"), semaphore_(0, 2147483647),
      leftReported_(false)
{
}

ReceiveTask::~ReceiveTask()
{
    // An exception leaving a destructor would end the process, so it is caught and logged.
    try {
        shutdown();
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(Poco::format("ReceiveTask shutdown exception: %s", utilh::getWhat(e)));
        }
    }
    client_.reset();
    queue_.reset();
}

void ReceiveTask::init(std::shared_ptr<MQTTClientImpl>& client)
{
    client_ = client;
    // The queue must exist before the delegates are attached, because a message may arrive at once
    // and onMessageArrived uses queue_ unchecked.
    queue_ = MessageQueueFactory::create(logger_, configuration_.overflowStrategy,
                                         configuration_.maxQueueBufferSize);
    client_->messageArrived += Poco::delegate(this, &ReceiveTask::onMessageArrived);
    client_->completionWait += Poco::delegate(this, &ReceiveTask::onCompletionWait);
    thread_.start(*this);
}

void ReceiveTask::onMessageArrived(void const*, IoT::MQTT::MessageArrivedEvent const& message)
{
    if (stop_ != 0) {
        return;
    }
    // Queued before the signal, so the woken thread finds the message. With the blocking queue
    // this call can hold the library's thread until there is room.
    queue_->push(message);
    semaphore_.set();
}

void ReceiveTask::onCompletionWait(void const*, bool const& waiting)
{
    // While a handler on the receive thread waits for a completion, nothing is popped, and the
    // library's thread may be stuck in push. Opening the queue lets it go on and bring the
    // completion. Waits on other threads need no such help, as this thread keeps draining the
    // queue.
    if (thread_.isCurrent()) {
        queue_->admitAtOnce(waiting);
    }
}

void ReceiveTask::run()
{
    if (stop_ != 0) {
        return;
    }
    for (;;) {
        semaphore_.wait();
        if (stop_ != 0) {
            return;
        }
        // A message the queue dropped leaves its signal behind.
        if (queue_->empty()) {
            continue;
        }
        IoT::MQTT::MessageArrivedEvent const message = queue_->pop();
        // A handler that fails costs this message only.
        try {
            messageArrived.notify(this, message);
        } catch (std::exception const& e) {
            if (logger_.error()) {
                logger_.error(
                    Poco::format("ReceiveTask: delivery of a message for the topic: %s failed. Reason: %s",
                                 message.topic, utilh::getWhat(e)));
            }
        }
        if (stop_ != 0) {
            return;
        }
    }
}

void ReceiveTask::shutdown()
{
    // The flag is set before the signal, so the thread sees it as soon as it wakes.
    stop_ = 1;
    semaphore_.set();
    // Frees a library thread blocked in push. The queue is null when init has not run.
    if (queue_) {
        queue_->stop();
    }
    thread_.join();
    if (client_) {
        client_->messageArrived -= Poco::delegate(this, &ReceiveTask::onMessageArrived);
        client_->completionWait -= Poco::delegate(this, &ReceiveTask::onCompletionWait);
    }
    // Counted after the join, when this task no longer pops. The flag keeps the destructor's
    // second shutdown from repeating the warning.
    if (queue_ && !leftReported_) {
        leftReported_ = true;
        std::size_t const left = queue_->count();
        if (left > 0 && logger_.warning()) {
            logger_.warning(
                Poco::format("ReceiveTask stopped with %z received messages not delivered", left));
        }
    }
}

} // namespace mqtt2
} // namespace arvolt
