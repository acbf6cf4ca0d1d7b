#include "edm/SepHandler.h"

#include "tavutil/Assertion.h"

#include <stdexcept>

namespace tgx {

SepHandler::SepHandler(TavrinoLogger& logger) : m_activator(logger, 504, Gpio::Rising) {}

SepHandler::~SepHandler()
{
    if (m_host) {
        m_host->cancel();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_host.reset();
}

void SepHandler::start(TavrinoLogger& logger)
{
    // The handler keeps one thread; replacing a host its thread still runs would free it under that thread.
    if (m_thread.joinable()) {
        throw std::logic_error(assertion::shortText("!m_thread.joinable()", "src/lib/edm/SepHandler", 27));
    }
    m_host = std::make_unique<tavrinosep::SepHost>("RangeProbeSepHost", logger, SystemI2C::Bus0, 0x20,
                                                   m_activator, nullptr);
    m_thread = std::thread([host = m_host.get()] { host->run(); });
}

} // namespace tgx
