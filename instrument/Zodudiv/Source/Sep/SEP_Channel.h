/*
 * Bundles a connection handler, a router and a routing channel into one object for a link with a
 * single peer, so that no routing has to be set up by hand. Coder management goes to the handler,
 * while callbacks, sending and address queries are passed unchanged to the routing channel.
 */
#pragma once

#include "Sep/SEP_ConnectionHandler.h"
#include "Sep/SEP_Router.h"
#include "Sep/SEP_RoutingChannel.h"

namespace SEP {

// The point-to-point endpoint: one link, a router of node 255 and its default channel.
class ChannelC : public ChannelI
{
public:
    // Both buffers are taken by reference and have to outlive this object. The task is handed on
    // to the router.
    ChannelC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive, MAL::TSK::CommandTaskI* task);

    DataCoderI& getPreInstalledDataCoder() { return m_oHandler.getPreInstalledDataCoder(); }
    void installDataCoder(DataCoderI& coder) { m_oHandler.installDataCoder(coder); }
    bool selectDefaultDataCoder(const DataCoderI& coder) { return m_oHandler.selectDefaultDataCoder(coder); }
    // This is the channel used by the calls below, so callbacks added here and through this class
    // end up in the same place.
    RoutingChannelC& getRoutingChannel() { return m_oChannel; }

    void addEventCallback(EventCallbackC& c) override { m_oChannel.addEventCallback(c); }
    void setDefaultEventCallback(const DefaultEventCallbackC& c) override
    {
        m_oChannel.setDefaultEventCallback(c);
    }
    void addCommandCallback(CommandCallbackC& c) override { m_oChannel.addCommandCallback(c); }
    void setDefaultCommandCallback(const DefaultCommandCallbackC& c) override
    {
        m_oChannel.setDefaultCommandCallback(c);
    }
    void addEventCallback(unsigned short id, EventHandlerI* h) override
    {
        m_oChannel.addEventCallback(id, h);
    }
    void addEventCallback(unsigned short id, const EventCallableT& c) override
    {
        m_oChannel.addEventCallback(id, c);
    }
    void addEventCallback(const unsigned short* ids, unsigned int n, EventHandlerI* h) override
    {
        m_oChannel.addEventCallback(ids, n, h);
    }
    void addEventCallback(const unsigned short* ids, unsigned int n, const EventCallableT& c) override
    {
        m_oChannel.addEventCallback(ids, n, c);
    }
    void addCommandCallback(unsigned short id, CommandHandlerI* h) override
    {
        m_oChannel.addCommandCallback(id, h);
    }
    void addCommandCallback(unsigned short id, const CommandCallableT& c) override
    {
        m_oChannel.addCommandCallback(id, c);
    }
    void addCommandCallback(const unsigned short* ids, unsigned int n, CommandHandlerI* h) override
    {
        m_oChannel.addCommandCallback(ids, n, h);
    }
    void addCommandCallback(const unsigned short* ids, unsigned int n, const CommandCallableT& c) override
    {
        m_oChannel.addCommandCallback(ids, n, c);
    }
    // The result is that of the routing channel; nothing is checked or changed on the way.
    bool sendCommand(unsigned short id, const MAL::UTI::SerializableI* request,
                     MAL::UTI::SerializableI* reply, DataCoderI* coder) override
    {
        return m_oChannel.sendCommand(id, request, reply, coder);
    }
    bool sendEvent(unsigned short id, const MAL::UTI::SerializableI* data, DataCoderI* coder) override
    {
        return m_oChannel.sendEvent(id, data, coder);
    }
    DataCoderI* getDefaultDataCoder() override { return m_oChannel.getDefaultDataCoder(); }
    // The constructor gives the inner channel the id 255 and an invalid AddressC, and both queries
    // are answered from there.
    AddressC getSourceAddress() const override { return m_oChannel.getSourceAddress(); }
    AddressC getDestinationAddress() const override { return m_oChannel.getDestinationAddress(); }
    void removeCommand(CommandC& command) override { m_oChannel.removeCommand(command); }
    // The lock is the caller's own object, passed on by reference.
    int sendCommandWithoutWaiting(CommandC& command, MAL::UTI::RingBufferWriteLockC& lock) override
    {
        return m_oChannel.sendCommandWithoutWaiting(command, lock);
    }

private:
    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the channel goes first, while the router and the handler still exist.
    ConnectionHandlerC m_oHandler;
    RouterC m_oRouter;
    RoutingChannelC m_oChannel;
};

} // namespace SEP
