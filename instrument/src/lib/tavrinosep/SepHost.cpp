/*
 * Joins a command channel, its two ring buffers and an I2C master connection into one host. The
 * command task starts in the constructor and is stopped in the destructor, while run() polls the
 * slave and waits for the activator in turn. The caller owns the thread of run() and has to cancel
 * and join it before the host goes away.
 */
#include "tavrinosep/SepHost.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/TavUtil.h"

#include <exception>

namespace tgx::tavrinosep {

using Category = TavrinoLogger::Category;

SepHost::SepHost(std::string const& name, TavrinoLogger& logger, SystemI2C::Bus const& bus,
                 unsigned char address, Activator& activator, std::function<void()> callback)
    : m_task(52, "SEP I2C Host Command Task", 96, 550, true), m_adapter(m_task),
      m_channel(m_transmit, m_receive, &m_adapter), m_bus(bus, address, logger),
      m_connection(logger, m_transmit, m_receive, m_bus, std::move(callback)), m_ok(false),
      m_address(address), m_logger(logger), m_activator(activator), m_name(name)
{
    m_task.start(0);
}

SepHost::~SepHost()
{
    try {
        m_task.stop(0);
        m_task.waitForStop(-1);
    } catch (const std::exception& error) {
        m_logger.log(Category::WARN, "~SepHost", "Caught exception: %s", error.what());
    } catch (...) {
        m_logger.log(Category::WARN, "~SepHost", "Caught unknown exception");
    }
}

void SepHost::run()
{
    // Linux limits a thread name to 15 characters plus the terminator.
    TavUtil::setCurrentThreadName(m_name.substr(0, 15));
    m_ok.store(true);
    try {
        do {
            m_ok.store(m_connection.poll() == 0);
        } while (m_activator.waitForActivation());
    } catch (const std::exception& error) {
        m_logger.log(Category::ERROR, "run", "tgx::tavrinosep::Host::run (%2.2X) caught std::exception: %s",
                     m_address, error.what());
    } catch (...) {
        m_logger.log(Category::ERROR, "run", "tgx::tavrinosep::Host::run (%2.2X) caught exception",
                     m_address);
    }
}

void SepHost::cancel()
{
    // The connection's flag ends a poll that keeps finding messages, the activator's ends the loop
    // around it.
    m_connection.cancel();
    m_activator.cancel();
}

} // namespace tgx::tavrinosep
