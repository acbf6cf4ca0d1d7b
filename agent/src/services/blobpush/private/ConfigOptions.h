#pragma once

#include "ValidationType.h"

#include <rest/SecurityContextOptions.h>

#include <cstdint>
#include <string>

namespace file_transfer {

struct AnnouncementOptions
{
    std::string url;
    rest::SecurityContextOptions securityContext;
};

struct StorageOptions
{
    std::uint32_t fileChunkSize = 1000000; // bytes per block
    std::uint32_t throttle = 0;            // bytes per second; 0 = no throttling
    ValidationType validationType = ValidationType::None;
    rest::SecurityContextOptions securityContext;
};

// The blob upload service's options, read once and then only read.
struct ConfigOptions
{
    std::string name;
    std::string type;
    AnnouncementOptions announcementOptions;
    StorageOptions storageOptions;
    std::uint32_t retryInterval = 10000; // milliseconds
    std::string requestStream;
    std::string requestStatusStream;
    bool progressReport = false;
};

} // namespace file_transfer
