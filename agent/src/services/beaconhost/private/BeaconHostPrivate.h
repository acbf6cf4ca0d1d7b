/*
 * Holds the state behind BeaconHost: the options read by init, the HTTP server, the SSDP
 * responders and the watcher that reports address changes. The watcher's callback alters the
 * responder list while callers may be reading it, so both sides go through one mutex.
 */
#pragma once

#include "DeviceDescription.h"
#include "SsdpResponderWrapper.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServicePrivateBase.h>

#include <arvolt/httpserver/ConnectionFactory.h>

#include <IoT/NetworkEnvironment/NetworkEnvironmentServiceImpl.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/SharedPtr.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace arvolt {

class BeaconHostPrivate : public ServicePrivateBase
{
public:
    using ServicePrivateBase::ServicePrivateBase;
    ~BeaconHostPrivate();

    void init(core::serialization::INode const& node, ServiceArgs const& args);
    void shutdown();
    void serialize(core::serialization::INode& node) const;

    IoT::NetworkEnvironment::NetworkEnvironmentServiceImpl& networkEnvironment()
    {
        return *networkEnvironment_;
    }
    std::vector<std::string> announcedAddresses() const;

private:
    void readOptions(core::serialization::INode const& node, ServiceArgs const& args);
    void validateAdapters() const;
    void startServer();
    // Returns once the server's connections have ended.
    void stopServer();
    void updateSsdpResponders();
    void startSsdpResponders(Poco::Net::NetworkInterface const& interface);
    void shutdownSsdpResponders();
    void onNetworkEnvironmentChanged(IoT::NetworkEnvironment::ChangeType const& change);
    bool selected(IoT::NetworkEnvironment::NetworkInterface const& interface) const;

    // The HTTP handlers refer to this object, so it is declared before server_ and destroyed after
    // it.
    SimpleUPnPServerOptions::DeviceDescription description_;
    SimpleUPnPServerOptions::HTTPServerOptions serverOptions_;
    // Guards responders_; mutable so that the const announcedAddresses can lock it.
    mutable std::mutex mutex_;
    // Created with the object, so networkEnvironment() has something to return even before init.
    std::unique_ptr<IoT::NetworkEnvironment::NetworkEnvironmentServiceImpl> networkEnvironment_ =
        std::make_unique<IoT::NetworkEnvironment::NetworkEnvironmentServiceImpl>();
    std::unique_ptr<Poco::Net::TCPServer> server_;
    Poco::SharedPtr<ConnectionFactory> connections_;
    std::list<std::unique_ptr<SsdpResponderWrapper>> responders_;
    std::vector<std::string> adapterNames_;
    // True while the change handler is registered, which lets shutdown run repeatedly without
    // removing it twice.
    bool subscribed_ = false;
};

} // namespace arvolt
