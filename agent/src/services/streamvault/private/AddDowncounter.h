#pragma once

#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

// Adds a downcounter to the statistics of a buffered stream's storage, installing a fan-out
// when the storage has none, with its event stream in members.Stats.<stream>.<name>.
void addDowncounter(Poco::Logger& logger, core::streamcore::StreamRepository const& streams,
                    core::streamcore::StreamTypeRepository const& types,
                    core::streamcore::StreamGroup& members, std::string const& name,
                    std::string const& stream, std::string const& initial, std::string const& streamClass);

} // namespace arvolt
