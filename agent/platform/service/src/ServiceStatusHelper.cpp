/*
 * Publishes a service's state in a history stream addressed by agent identity, type and service
 * name. The setters lock and pass on to write, which finds the stream, pushes a sample and
 * remembers its values for later comparison. Calls made before init, or while the stream cannot be
 * found, are dropped without an error.
 */
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

namespace arvolt {

using core::streamcore::Sample;
using core::streamcore::StreamRepository;
using core::streamcore::StreamType;
using core::streamcore::StreamTypeRepository;

namespace {

char const* const statusStreamName = "ServiceStatus";

} // namespace

// With '.' as the separator, type Ticker and name clock give the agent's UUID followed by
// .Ticker.clock.ServiceStatus. An exception from getUUID passes through to the caller.
std::string serviceStatusStreamPath(StreamRepository const& streams, std::string const& type,
                                    std::string const& name)
{
    char const separator = streams.groupSeparator();
    return getUUID(streams).toString() + separator + type + separator + name + separator + statusStreamName;
}

// Calling it again returns the stream already there; otherwise one is made with the status type of
// version 2.0.0.
HistoryStream& ensureServiceStatusStream(StreamRepository& streams, StreamTypeRepository const& types,
                                         std::string const& type, std::string const& name)
{
    std::string const path = serviceStatusStreamPath(streams, type, name);
    if (HistoryStream* present = streams.getPtr<HistoryStream>(path)) {
        return *present;
    }
    StreamType* statusType = types.Get(statusStreamName).Get(utils::Version(2, 0, 0));
    return dynamic_cast<HistoryStream&>(*streams.add(path, new HistoryStream(statusType, 1)));
}

ServiceStatusHelper::ServiceStatusHelper() : streams_(nullptr), written_(false), active_(false), errNo_(0) {}

void ServiceStatusHelper::init(StreamRepository const& streams, std::string const& type,
                               std::string const& name)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    streams_ = &streams;
    type_ = type;
    name_ = name;
    // The cleared path and flag make the next write look the stream up under the new names, and
    // the next setStatusOnChange write even unchanged values.
    path_.clear();
    written_ = false;
    active_ = false;
    errNo_ = 0;
    text_.clear();
}

// Looked up at every write: the stream may appear after init, or be removed while the service runs.
HistoryStream* ServiceStatusHelper::stream() const
{
    if (streams_ == nullptr) {
        return nullptr;
    }
    if (path_.empty()) {
        try {
            path_ = serviceStatusStreamPath(*streams_, type_, name_);
        } catch (std::exception const&) {
            return nullptr; // no agent identity yet
        }
    }
    return streams_->getPtr<HistoryStream>(path_);
}

void ServiceStatusHelper::write(bool active, signed char errNo, std::string const& text) const
{
    HistoryStream* target = stream();
    if (target == nullptr) {
        return;
    }
    Sample sample(target->streamType());
    sample.Set(sample.EntryId("Active"), 0, active);
    sample.Set(sample.EntryId("ErrNo"), 0, errNo);
    sample.Set(sample.EntryId("ErrDescription"), text);
    target->pushNew(sample, CallerId());
    // Remembered after the push, so a dropped or failed write does not count and setStatusOnChange
    // tries the same values again.
    written_ = true;
    active_ = active;
    errNo_ = errNo;
    text_ = text;
}

void ServiceStatusHelper::setStatus(bool active, signed char errNo, std::string const& text) const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    write(active, errNo, text);
}

void ServiceStatusHelper::setStatusOnChange(bool active, signed char errNo, std::string const& text) const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (written_ && active == active_ && errNo == errNo_ && text == text_) {
        return;
    }
    write(active, errNo, text);
}

void ServiceStatusHelper::setError(signed char errNo, std::string const& text) const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // The last written active state is kept, which is false before the first write: after
    // setStatus(true, 0, ...), an error 5 is pushed as active with 5.
    write(active_, errNo, text);
}

} // namespace arvolt
