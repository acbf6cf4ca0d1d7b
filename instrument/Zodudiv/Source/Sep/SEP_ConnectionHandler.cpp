/*
 * Ties a pair of ring buffers to a router. The constructor makes the handler the receive buffer's
 * reader, and each notification then goes on to the router with the built-in binary coder, which
 * heads the chain of installed coders. The router must therefore be set before data arrives.
 */
#include "Sep/SEP_ConnectionHandler.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Sep/SEP_Router.h"

namespace SEP {

namespace {
const char* const c_szSource = "Zodudiv/Source/Sep/SEP_ConnectionHandler";
}

ConnectionHandlerC::ConnectionHandlerC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive)
    : m_poTransmit(&transmit), m_poReceive(&receive), m_oBinaryCoder(transmit, receive),
      m_poDefaultCoder(&m_oBinaryCoder)
{
    receive.setRingBufferReader(this);
    receive.setReadSemaphore(&m_oReadSemaphore);
    transmit.setWriteSemaphore(&m_oWriteSemaphore);
}

ConnectionHandlerC::~ConnectionHandlerC()
{
    // The buffers hold pointers to semaphores that are members here, so these must be cleared
    // before the members go.
    m_poReceive->setReadSemaphore(nullptr);
    m_poTransmit->setWriteSemaphore(nullptr);
    m_poRouter = nullptr;
    m_poDefaultCoder = nullptr;
}

void ConnectionHandlerC::onNewDataAvailable(unsigned short, unsigned int)
{
    if (m_poRouter == nullptr) {
        SYS_Assert("m_router", 0, 0, c_szSource, 105);
        return;
    }
    m_poRouter->onNewDataAvailable(m_oBinaryCoder);
}

void ConnectionHandlerC::installDataCoder(DataCoderI& coder)
{
    // A coder already in the chain is not linked twice. With binary -> A, installing A stops at A
    // and changes nothing, while installing B links it after A.
    DataCoderI* last = &m_oBinaryCoder;
    while (last->getNextCoder() != nullptr) {
        if (last == &coder) {
            return;
        }
        last = last->getNextCoder();
    }
    if (last != &coder) {
        last->setNextCoder(&coder);
    }
}

bool ConnectionHandlerC::selectDefaultDataCoder(const DataCoderI& coder)
{
    // Only a coder in the chain can become the default; for another one the old default stays.
    for (DataCoderI* c = &m_oBinaryCoder; c != nullptr; c = c->getNextCoder()) {
        if (c == &coder) {
            m_poDefaultCoder = c;
            return true;
        }
    }
    return false;
}

void ConnectionHandlerC::setRouter(RouterC& router)
{
    if (m_poRouter == nullptr) {
        m_poRouter = &router;
    } else if (m_poRouter != &router) {
        SYS_Assert("m_router == &router", 0, 0, c_szSource, 119);
    }
}

} // namespace SEP
