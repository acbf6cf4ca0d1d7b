#pragma once

#include "tavrinosep/GpioActivator.h"
#include "tavrinosep/SepHost.h"

#include <memory>
#include <thread>

namespace tgx {

class TavrinoLogger;

// Owns the EDM board's SEP host, the thread that runs it and the GPIO line that paces it.
class SepHandler
{
public:
    explicit SepHandler(TavrinoLogger& logger);
    ~SepHandler();
    SepHandler(const SepHandler&) = delete;
    SepHandler& operator=(const SepHandler&) = delete;

    // One start per handler: a second one throws std::logic_error.
    void start(TavrinoLogger& logger);
    tavrinosep::SepHost* getHost() { return m_host.get(); }

private:
    tavrinosep::GpioActivator m_activator;
    std::unique_ptr<tavrinosep::SepHost> m_host;
    std::thread m_thread;
};

} // namespace tgx
