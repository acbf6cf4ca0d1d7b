/*
 * Joins the parsed configuration, the live options and the pairing handler in one service, whose
 * methods take input and output streams and report through the first output. preInit must come
 * before init, which copies the parsed options and prepares the handler. shutdown ends the
 * polling.
 */
#pragma once

#include "Configuration.h"
#include "PairingProcessHandler.h"

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/StreamTypeTable.h>

#include <cstdint>
#include <exception>
#include <string>

namespace arvolt {

// Pairs the device with a cloud account through the pairing-session service and publishes what it
// learned in "PairingInfoStream".
class PairDeskPrivate : public Service
{
public:
    explicit PairDeskPrivate(Poco::Logger& logger);

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void preInit(INode const& node, ServiceArgs const& args) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;

    static std::uint16_t errorCode(std::exception const& e);

    void addSecurityContextInfo(Method::StreamGroup& group, Method::Inputs const& inputs,
                                Method::Outputs const& outputs);
    void startPairing(Method::StreamGroup& group, Method::Inputs const& inputs,
                      Method::Outputs const& outputs);
    void updatePairingSession(Method::StreamGroup& group, Method::Inputs const& inputs,
                              Method::Outputs const& outputs);
    void cancelPairing(Method::StreamGroup& group, Method::Inputs const& inputs,
                       Method::Outputs const& outputs);

private:
    onboarding::Configuration configuration;
    // Declared before handler, which holds a reference to it: members are destroyed in reverse
    // order, so the handler's destructor stops polling while the options still exist.
    onboarding::ConfigOptions options;
    onboarding::PairingProcessHandler handler;
    // Null until preInit sets it; init dereferences it.
    core::streamcore::StreamRepository* streams = nullptr;
};

class PairDeskStreamTypeManager : public StreamTypeTableManager
{
public:
    PairDeskStreamTypeManager();
};

} // namespace arvolt
