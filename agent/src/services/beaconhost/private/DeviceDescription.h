#pragma once

#include <Poco/Nullable.h>

#include <string>

namespace arvolt {

namespace SimpleUPnPServerOptions {

// The device description: every field but DeviceType is null until read.
struct DeviceDescription
{
    std::string DeviceType;
    Poco::Nullable<int> AdvertisementPeriod;
    Poco::Nullable<int> TimeToLive;
    Poco::Nullable<bool> Loopback;
    Poco::Nullable<std::string> ModelName;
    Poco::Nullable<std::string> location;
    Poco::Nullable<std::string> Manufacturer;
    Poco::Nullable<std::string> ManufacturerURL;
    Poco::Nullable<std::string> FriendlyName;
    Poco::Nullable<std::string> UUID;
    Poco::Nullable<std::string> ModelDescription;
    Poco::Nullable<std::string> VersionMajor;
    Poco::Nullable<std::string> VersionMinor;
};

// The description server's settings.
struct HTTPServerOptions
{
    Poco::Nullable<int> Port;
    Poco::Nullable<std::string> SoftwareVersion;
    Poco::Nullable<int> MaxQueued;
    Poco::Nullable<int> MaxThreads;
    Poco::Nullable<int> Timeout;
    Poco::Nullable<bool> KeepAlive;
    Poco::Nullable<int> MaxKeepAliveReq;
    Poco::Nullable<int> KeepAliveTimeout;
};

// The settings of the maker whose name and address the description carries by default.
extern char const* const defaultManufacturer;
extern char const* const defaultManufacturerURL;

// The description document for a request that arrived at `serverAddress` (host and port) on `host`;
// every value is escaped for XML.
std::string describe(DeviceDescription const& description, std::string const& serverAddress,
                     std::string const& host);

} // namespace SimpleUPnPServerOptions

} // namespace arvolt
