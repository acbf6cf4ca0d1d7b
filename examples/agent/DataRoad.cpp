/*
 * Follows a run's readings from push to delivery and prints a console line for most steps. The
 * constructor looks up six streams by name and subscribes to five of them; the callbacks, which
 * react only to new samples, turn what arrives into lines and counts, and link statuses are also
 * pushed on into the delivery stream. Counts, the record of delivered numbers and the last link
 * state are shared between threads under one mutex, and methods whose names end in Locked expect
 * the caller to hold it. A waiting caller is woken when the counts it compares change.
 */
#include "DataRoad.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>

#include <cstdio>
#include <iostream>

namespace arvolt {
namespace example {

using core::streamcore::Sample;
using core::streamcore::SubscriptionArgs;

namespace {

// Two decimals, so 21.456 gives "21.46"; snprintf cuts anything longer than 31 characters instead
// of overrunning the buffer.
std::string fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string text(Sample const& sample, char const* entry)
{
    return sample.GetString(sample.EntryId(entry));
}

// What the broker link logs for a payload it could not turn into a command sample.
std::string const commandFailure = "Could not add received sample to stream 'Example.Commands'. Reason: ";
// The remote log's level of an error (Poco::Message::PRIO_ERROR).
char const* const errorLevel = "3";

std::uint32_t number(Sample const& sample)
{
    return sample.GetUInt32(sample.EntryId("Number"), 0);
}

} // namespace

DataRoad::DataRoad(core::streamcore::StreamRepository& streams, std::string run, std::string topic,
                   std::string const& linkStatus, std::string const& delivery, std::string const& remoteLog)
    : run_(std::move(run)), topic_(std::move(topic)), derived_(streams.get("Example.Derived")),
      buffered_(streams.get("Example.Buffered")), commands_(streams.get("Example.Commands")),
      linkStatus_(streams.get(linkStatus)), delivery_(streams.get(delivery)),
      remoteLog_(streams.get(remoteLog)), caller_(CallerId::generate()),
      derivedSubscription_(core::streamcore::Always(), Poco::delegate(this, &DataRoad::onDerived)),
      bufferedSubscription_(core::streamcore::Always(), Poco::delegate(this, &DataRoad::onBuffered)),
      commandSubscription_(core::streamcore::Always(), Poco::delegate(this, &DataRoad::onCommand)),
      linkStatusSubscription_(core::streamcore::Always(), Poco::delegate(this, &DataRoad::onLinkStatus)),
      remoteLogSubscription_(core::streamcore::Always(), Poco::delegate(this, &DataRoad::onLogLine))
{
    // A callback may come from another thread as soon as its stream is subscribed, so subscribing
    // waits for the constructor body, when every member is initialised.
    derived_.subscribe(derivedSubscription_);
    buffered_.subscribe(bufferedSubscription_);
    commands_.subscribe(commandSubscription_);
    // Subscribed before the history is read below: a status arriving between the two steps still
    // reaches the callback. In the reverse order it could be missed; this way it is at worst
    // passed on twice.
    linkStatus_.subscribe(linkStatusSubscription_);
    remoteLog_.subscribe(remoteLogSubscription_);
    // The link may have connected during the agent's start: its status then waits in its history.
    passLinkStatusOn();
}

// The delegates hold a plain pointer to this object, so each subscription has to be removed before
// the members go.
DataRoad::~DataRoad()
{
    remoteLog_.unsubscribe(remoteLogSubscription_);
    linkStatus_.unsubscribe(linkStatusSubscription_);
    commands_.unsubscribe(commandSubscription_);
    buffered_.unsubscribe(bufferedSubscription_);
    derived_.unsubscribe(derivedSubscription_);
}

// Prints only. The reading enters the counts in readingPushed, so the caller needs both calls for
// each reading.
void DataRoad::readingPushing(std::uint32_t number, std::string const& sensor, double celsius)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sayLocked("Reading pushed: #" + std::to_string(number) + " " + sensor + " " + fixed(celsius) + " °C");
}

void DataRoad::readingPushed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.pushed;
    changed_.notify_all();
}

void DataRoad::say(std::string const& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sayLocked(line);
}

void DataRoad::onDerived(SubscriptionArgs& args)
{
    if (args.changeType != core::streamcore::NewSample) {
        return;
    }
    Sample const& sample = args.sample;
    bool const inRange = sample.GetBool(sample.EntryId("InRange"), 0);
    std::lock_guard<std::mutex> lock(mutex_);
    // Samples of other runs are printed too but not counted, as waitUntilDelivered compares this
    // figure with the readings this object was told of. Counting comes before the line is built,
    // so the number waiting includes this sample.
    if (text(sample, "Run") == run_) {
        ++counts_.stored;
    }
    sayLocked("Derived sample: #" + std::to_string(number(sample)) + " " +
              fixed(sample.GetDouble(sample.EntryId("Fahrenheit"), 0)) + " °F, " +
              (inRange ? "in range" : "out of range (19 to 25 °C)") + "; stored, " +
              std::to_string(waitingLocked()) + " waiting in the store");
    changed_.notify_all();
}

void DataRoad::onBuffered(SubscriptionArgs& args)
{
    if (args.changeType != core::streamcore::NewSample) {
        return;
    }
    Sample const& sample = args.sample;
    std::uint32_t const n = number(sample);
    std::string const run = text(sample, "Run");
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers are only compared within a run: an earlier run's #3 must not mark this run's #3 as
    // delivered, so such records leave here before markDeliveredLocked. No wake-up is needed,
    // since the wait does not look at this count.
    if (run != run_) {
        ++counts_.earlier;
        sayLocked("Publish acknowledged: #" + std::to_string(n) + " of the run of " + run + " on " + topic_);
        sayLocked("Stored record delivered: #" + std::to_string(n) +
                  " of an earlier run, kept in the store "
                  "since then");
        return;
    }
    // Counts every acknowledgement of this run, repeats included, whereas delivered grows once per
    // number. With #1, #2, #2 acknowledged, published is 3 and delivered 2.
    ++counts_.published;
    if (!markDeliveredLocked(n)) {
        // At least once: a record whose delivery the broker's going away cut short comes again.
        sayLocked("Publish acknowledged: #" + std::to_string(n) + " on " + topic_ +
                  ", again after a reconnect");
        return;
    }
    ++counts_.delivered;
    sayLocked("Publish acknowledged: #" + std::to_string(n) + " on " + topic_);
    sayLocked("Stored record delivered: #" + std::to_string(n) + ", " + std::to_string(waitingLocked()) +
              " waiting in the store");
    changed_.notify_all();
}

void DataRoad::onCommand(SubscriptionArgs& args)
{
    if (args.changeType != core::streamcore::NewSample) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.received;
    sayLocked("Command received: " + text(args.sample, "Text"));
}

// Runs on the thread that logged, under the log channel's lock; it only prints.
void DataRoad::onLogLine(SubscriptionArgs& args)
{
    if (args.changeType != core::streamcore::NewSample) {
        return;
    }
    Sample const& sample = args.sample;
    if (text(sample, "LogLevel") != errorLevel) {
        return;
    }
    // The line comes formatted, behind its time and level.
    std::string const line = text(sample, "LogMessage");
    // Searched for anywhere in the line because time and level precede it; only the reason behind
    // the marker is printed.
    std::size_t const at = line.find(commandFailure);
    if (at == std::string::npos) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    sayLocked("Command refused: " + line.substr(at + commandFailure.size()));
}

void DataRoad::onLinkStatus(SubscriptionArgs& args)
{
    if (args.changeType != core::streamcore::NewSample) {
        return;
    }
    // Called before mutex_ is taken, so the push into the delivery stream never runs with the
    // counts locked.
    passLinkStatusOn();
    Sample const& sample = args.sample;
    Link const now = sample.GetBool(sample.EntryId("Active"), 0) ? Link::Connected : Link::Unreachable;
    std::lock_guard<std::mutex> lock(mutex_);
    Link const before = link_;
    link_ = now;
    // Only changes are printed, so repeated statuses stay silent. A first status that reports a
    // connection is silent too, as the line below needs a preceding Unreachable.
    if (now == before) {
        return;
    }
    if (now == Link::Unreachable) {
        sayLocked("broker unreachable, records kept in the vault");
    } else if (before == Link::Unreachable) {
        sayLocked("connected again, " + std::to_string(waitingLocked()) + " records to deliver");
    }
}

// The link's newest status, read under the lock: whichever of two threads passes it on last, no
// older status follows a newer one.
void DataRoad::passLinkStatusOn()
{
    // If the stream is not a HistoryStream the cast gives null, and nothing is passed on.
    auto const* history = dynamic_cast<HistoryStream const*>(&linkStatus_);
    std::lock_guard<std::mutex> lock(passOnMutex_);
    if (history != nullptr && !history->empty()) {
        delivery_.pushNew(history->getLatest(), caller_);
    }
}

// Returns true the first time a number is seen. Everything under deliveredBelow_ has been
// delivered, and the set holds only numbers beyond a gap, so it stays small while records arrive
// nearly in order. With deliveredBelow_ at 1, #2 arrives and waits in the set; #1 then lets the
// loop remove both and move the bound to 3, after which a second #2 is refused by the comparison
// alone.
bool DataRoad::markDeliveredLocked(std::uint32_t number)
{
    bool const first = number >= deliveredBelow_ && deliveredAbove_.insert(number).second;
    while (!deliveredAbove_.empty() && *deliveredAbove_.begin() == deliveredBelow_) {
        deliveredAbove_.erase(deliveredAbove_.begin());
        ++deliveredBelow_;
    }
    return first;
}

// True once all readings counted so far are stored and delivered, at once if there are none; false
// if the deadline passes first. A reading not yet reported through readingPushed may be missed, so
// call this after the last one.
bool DataRoad::waitUntilDelivered(std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [this] {
        return counts_.stored == counts_.pushed && counts_.delivered == counts_.stored;
    });
}

// Copied under the lock, so the figures belong to one moment.
DataRoad::Counts DataRoad::counts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

// Holding mutex_ keeps lines from different threads whole and in the order of the counts they
// quote; endl flushes each at once.
void DataRoad::sayLocked(std::string const& line)
{
    std::cout << line << std::endl;
}

// The vault's worker may deliver a record before the pushing thread reaches our derived line.
unsigned DataRoad::waitingLocked() const
{
    // Without the comparison, 2 stored and 3 delivered would come back as a huge unsigned number
    // instead of 0.
    return counts_.stored > counts_.delivered ? counts_.stored - counts_.delivered : 0;
}

} // namespace example
} // namespace arvolt
