#pragma once

#include <Poco/Mutex.h>

#include <string>

namespace arvolt {

class HistoryStream;

namespace core {
namespace streamcore {
class StreamRepository;
class StreamTypeRepository;
} // namespace streamcore
} // namespace core

// Writes a service's state into its status stream, a ServiceStatus 2.0.0 stream at
// <agent id>.<type>.<name>.ServiceStatus. Callable from any thread: calls are serialised, the lock
// held across the push so that samples arrive in call order. Calls before init, or while the stream
// does not exist, write nothing.
class ServiceStatusHelper
{
public:
    using StreamRepository = core::streamcore::StreamRepository;

    ServiceStatusHelper();

    void init(StreamRepository const& streams, std::string const& type, std::string const& name);

    void setStatus(bool active, signed char errNo, std::string const& text) const;
    // Writes only when the values differ from the last written, or nothing was written yet.
    void setStatusOnChange(bool active, signed char errNo, std::string const& text) const;
    // Writes the error with the last active value written (false at first).
    void setError(signed char errNo, std::string const& text) const;

private:
    HistoryStream* stream() const;
    void write(bool active, signed char errNo, std::string const& text) const;

    mutable Poco::Mutex mutex_;
    StreamRepository const* streams_;
    std::string type_;
    std::string name_;
    mutable std::string path_;
    mutable bool written_;
    mutable bool active_;
    mutable signed char errNo_;
    mutable std::string text_;
};

// The path of a service's status stream; throws what the agent-identity lookup throws.
std::string serviceStatusStreamPath(core::streamcore::StreamRepository const& streams,
                                    std::string const& type, std::string const& name);

// Makes the status stream of a service when it is missing (a history of one ServiceStatus 2.0.0
// sample) and returns it. The service repository does this for every service it creates; tests that
// drive a service on its own call it themselves.
HistoryStream& ensureServiceStatusStream(core::streamcore::StreamRepository& streams,
                                         core::streamcore::StreamTypeRepository const& types,
                                         std::string const& type, std::string const& name);

} // namespace arvolt
