#pragma once

#include "BundleCommand.h"

#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

// Finds the deployment streams in the agent's own group and writes reports.
class BundleStreamsManager
{
public:
    explicit BundleStreamsManager(core::streamcore::StreamRepository& streams);
    virtual ~BundleStreamsManager();

    virtual IStream& commandStream() const;
    virtual IStream& reportStream() const;
    // Read once from "BaseClientInfo", then kept.
    std::string const& clientId() const;
    IStream& getStream(std::string const& name) const;
    void sendReport(std::string const& requestId, core::BundleDeploymentReport code, std::string const& text);

private:
    core::streamcore::StreamRepository& m_streams;
    mutable std::string m_clientId;
};

} // namespace arvolt
