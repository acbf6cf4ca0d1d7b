#pragma once

#include "ConfigOptions.h"

#include <arvolt/service/ServiceForward.h>

namespace file_transfer {

// Reads the service node into one ConfigOptions record, checks it, and writes it back. The first
// failure throws and leaves the fields read so far filled.
class Configuration
{
public:
    explicit Configuration(Poco::Logger& logger);

    void parse(arvolt::core::serialization::INode const& serviceNode);
    void parseAnnouncementOptions(arvolt::core::serialization::INode const& node);
    void parseSecurityContext(arvolt::core::serialization::INode const& node);
    void parseStorageOptions(arvolt::core::serialization::INode const& node);

    void serialize(arvolt::core::serialization::INode& serviceNode) const;
    void serializeAnnouncementOptions(arvolt::core::serialization::INode& node) const;
    void serializeSecurityContext(arvolt::core::serialization::INode& node) const;
    void serializeStorageOptions(arvolt::core::serialization::INode& node) const;

    ConfigOptions const& options() const { return options_; }

private:
    Poco::Logger& logger_;
    ConfigOptions options_;
};

} // namespace file_transfer
