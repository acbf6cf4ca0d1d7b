/*
 * Holds the settings of one BatchPost service as plain values. The parser fills them, the service
 * may complete the device id, and afterwards they feed the published configuration sample, the
 * package header and the timer. Nothing is checked here, so a setter takes whatever it is given.
 */
#pragma once

#include "PackageTriggerInfo.h"

#include <cstdint>
#include <string>

namespace arvolt {

// Declared here so that the friend declaration below has a class of this namespace to name.
class ConfigurationParserAggregation;

// What a BatchPost service keeps of its "ConfigData".
class AggregationConfigOptions
{
public:
    AggregationConfigOptions();

    void setClientVersion(std::string const& value) { clientVersion_ = value; }
    std::string const& clientVersion() const { return clientVersion_; }
    void setTenantId(std::string const& value) { tenantId_ = value; }
    std::string const& tenantId() const { return tenantId_; }
    // Also called after parsing: when the configured id is empty, the service puts a generated one
    // in its place before publishing anything.
    void setDeviceId(std::string const& value) { deviceId_ = value; }
    std::string const& deviceId() const { return deviceId_; }
    void setDeviceCategory(std::string const& value) { deviceCategory_ = value; }
    std::string const& deviceCategory() const { return deviceCategory_; }
    void setDeviceType(std::string const& value) { deviceType_ = value; }
    std::string const& deviceType() const { return deviceType_; }
    void setDivision(std::string const& value) { division_ = value; }
    std::string const& division() const { return division_; }
    void setBusinessUnit(std::string const& value) { businessUnit_ = value; }
    std::string const& businessUnit() const { return businessUnit_; }
    void setOSName(std::string const& value) { osName_ = value; }
    std::string const& osName() const { return osName_; }
    void setOSArchitecture(std::string const& value) { osArchitecture_ = value; }
    std::string const& osArchitecture() const { return osArchitecture_; }
    // Governs whether the service information stream joins the cache and is published, at the
    // start of a session and again at its end.
    void setServiceInfoSendStatus(bool send) { sendServiceInfo_ = send; }
    bool shouldSendServiceInfo() const { return sendServiceInfo_; }
    // The service passes these values to a Poco timer, which counts in milliseconds.
    void setPackageTriggerInfo(PackageTriggerInfo const& trigger) { packageTriggerInfo_ = trigger; }
    PackageTriggerInfo const& packageTriggerInfo() const { return packageTriggerInfo_; }
    void setContractId(std::string const& value) { contractId_ = value; }
    std::string const& contractId() const { return contractId_; }

    // The cache's trigger size in bytes; 0 leaves the cache's own setting.
    std::uint32_t triggerSize() const { return triggerSize_; }
    // True when the timer has an interval or an initial delay.
    bool packageTriggerExists() const;

private:
    // The trigger size has a getter but no setter, so the parser needs this access to change it.
    friend class ConfigurationParserAggregation;

    std::string clientVersion_;
    std::string tenantId_;
    std::string deviceId_;
    std::string deviceCategory_;
    std::string deviceType_;
    std::string division_;
    std::string businessUnit_;
    std::string osName_;
    std::string osArchitecture_;
    PackageTriggerInfo packageTriggerInfo_;
    std::string contractId_;
    // Stays 0 unless the parser sets it.
    std::uint32_t triggerSize_;
    bool sendServiceInfo_;
};

} // namespace arvolt
