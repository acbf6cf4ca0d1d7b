#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"

#include <memory>
#include <string>

namespace BSS::NET {
class NetPortC;
}

namespace BSS::DBG {

// Sends every line to the clients connected to a TCP server port (rule target "TcpIp").
class DbgLogTcpIpConsumerC : public DbgLogConsumerC
{
public:
    static constexpr unsigned int c_uiPortNumber = 8;
    static constexpr uint16_t c_unLocalPort = 10002;

    explicit DbgLogTcpIpConsumerC(TimeStampT timeStamp);
    ~DbgLogTcpIpConsumerC() override;

    int start(BSS::TSK::StartModeT mode) override;
    void write(const char* line, ErrorLevelsT level) override;
    std::string getName() const override { return "TcpIp"; }
    bool isRemovable() override { return false; }

    // The address later consumers listen on: loopback by default, an empty text for every interface.
    static void setListenAddress(const std::string& address);
    static std::string getListenAddress();

private:
    std::unique_ptr<BSS::NET::NetPortC> m_poNetPort;
    unsigned int m_uiPortNumber;
};

} // namespace BSS::DBG
