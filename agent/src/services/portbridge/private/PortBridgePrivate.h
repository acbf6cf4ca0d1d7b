/*
 * Declares the service object that owns the configuration, the agent and the TLS context factory.
 * preInit must come before init, and the methods offered to callers work on connectOptions_, the
 * service's own working copy of the parsed options.
 */
#pragma once

#include "Configuration.h"
#include "ConnectOptions.h"
#include "PortBridge.h"
#include "SecurityContextFactory.h"
#include "WebTunnelAgent.h"

#include <arvolt/service/ServiceForward.h>

namespace arvolt {

// The tunnel service: reads its node, installs the client TLS context, runs the agent and
// offers the members start, stop, restart and addSecurityContextInfo.
class PortBridgePrivate : public PortBridge
{
public:
    explicit PortBridgePrivate(Poco::Logger& logger);
    ~PortBridgePrivate() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void preInit(INode const& node, ServiceArgs const& args) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;

    // These two do the switching; the start and stop overloads with stream arguments only fit the
    // method table's signature and forward to them.
    void start();
    void stop();
    void start(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void stop(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void restart(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void addSecurityContextInfo(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);

    bool isCertificateExists(tunnelagent::SecurityConnectOptions const& options) const;
    void initializeSecurityContext();

    // The reference shows later changes too, such as a domain set by restart.
    tunnelagent::ConnectOptions const& connectOptions() const { return connectOptions_; }

private:
    tunnelagent::Configuration configuration_;
    tunnelagent::ConnectOptions connectOptions_;
    tunnelagent::WebTunnelAgent agent_;
    // Not owned; null until preInit stores it, and init dereferences it.
    core::streamcore::StreamRepository* streamRepository_;
    tunnelagent::SecurityContextFactory securityContextFactory_;
};

} // namespace arvolt
