#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Sep/SEP_Channel.h"
#include "i2c/SystemI2C.h"
#include "tavrinosep/Activator.h"
#include "tavrinosep/LinuxI2CRWI.h"
#include "tavrinosep/TavrinoHTMI2CMasterConnection.h"

#include <atomic>
#include <functional>
#include <string>

namespace tgx::tavrinosep {

// An instrument program as I2C bus master of one SEP microcontroller: callers create commands on the
// channel; the owner runs run() on a thread of its own, which drains the slave whenever the activator
// says so.
class SepHost
{
public:
    SepHost(std::string const& name, TavrinoLogger& logger, SystemI2C::Bus const& bus, unsigned char address,
            Activator& activator, std::function<void()> callback);
    virtual ~SepHost();
    SepHost(const SepHost&) = delete;
    SepHost& operator=(const SepHost&) = delete;

    void run();
    SEP::ChannelC& getChannel() { return m_channel; }
    bool isOk() const { return m_ok.load(); }
    void cancel();

private:
    MAL::UTI::FixedSizeRingBufferC<16384> m_transmit;
    MAL::UTI::FixedSizeRingBufferC<16384> m_receive;
    BSS::TSK::CommandTaskC m_task;
    MAL::TSK::CommandTaskAdapterC m_adapter;
    SEP::ChannelC m_channel;
    LinuxI2CRWI m_bus;
    I2CMasterConnectionC m_connection;
    std::atomic<bool> m_ok;
    unsigned char m_address;
    TavrinoLogger& m_logger;
    Activator& m_activator;
    std::string m_name;
};

} // namespace tgx::tavrinosep
