/*
 * Joins the three parts in the constructor body, because the router is built before the channel it
 * has to know.
 */
#include "Sep/SEP_Channel.h"

namespace SEP {

ChannelC::ChannelC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive,
                   MAL::TSK::CommandTaskI* task)
    : m_oHandler(transmit, receive), m_oRouter(INVALID_NODE_ID, nullptr, 0, task),
      m_oChannel(INVALID_CHANNEL_ID, AddressC())
{
    m_oRouter.setDefaultConnectionHandler(m_oHandler);
    m_oRouter.setDefaultChannel(m_oChannel);
}

} // namespace SEP
