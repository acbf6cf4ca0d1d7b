/*
 * Runs one UPnP announcer. init reads the configuration, opens the HTTP server for the
 * description, starts SSDP responders on the IPv4 addresses of the selected interfaces and then
 * subscribes to address changes. From then on the change handler adds responders for new addresses
 * and drops those whose address is gone. The responder list is shared by init, the handler,
 * shutdown and announcedAddresses, and mutex_ guards it. shutdown takes things down in the order
 * subscription, responders, server; init and the destructor both begin with it.
 */
#include "BeaconHostPrivate.h"

#include "DescriptionHandler.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/UUID.h>

#include <algorithm>

namespace arvolt {

using namespace configreads;

using IoT::NetworkEnvironment::ChangeType;
namespace NodeFlag = core::serialization::NodeFlag;

namespace {

// what() of a Poco exception gives just its kind, such as "I/O error"; displayText() adds the
// message it was thrown with, so the log shows the cause.
std::string textOf(std::exception const& e)
{
    auto const* poco = dynamic_cast<Poco::Exception const*>(&e);
    return poco != nullptr ? poco->displayText() : std::string(e.what());
}

bool matchAdapter(Poco::Net::NetworkInterface const& interface, std::string const& name)
{
    return interface.supportsIPv4() && interface.name() == name;
}

// The IPv4 addresses of a kit interface, in order.
std::vector<std::string> ipv4Of(IoT::NetworkEnvironment::NetworkInterface const& interface)
{
    std::vector<std::string> addresses;
    for (auto const& address : interface.addresses) {
        // An interface with nothing but IPv6 yields an empty result, which makes
        // updateSsdpResponders skip it.
        if (address.ipVersion == 4) {
            addresses.push_back(address.address);
        }
    }
    return addresses;
}

} // namespace

// shutdown unsubscribes through networkEnvironment_, so the watcher must still exist at that
// point. It is then released by hand while mutex_, responders_ and the other members its callback
// uses are alive; reverse declaration order would destroy responders_ first.
BeaconHostPrivate::~BeaconHostPrivate()
{
    shutdown();
    networkEnvironment_.reset();
}

void BeaconHostPrivate::init(core::serialization::INode const& node, ServiceArgs const& args)
{
    // A repeated init starts from nothing: no names appended, no second server on the port.
    shutdown();
    description_ = SimpleUPnPServerOptions::DeviceDescription();
    serverOptions_ = SimpleUPnPServerOptions::HTTPServerOptions();
    adapterNames_.clear();

    // Options are read before anything starts, so a missing DeviceDescription throws out of init
    // with no port opened and no responder running.
    readOptions(node, args);
    NodeRef const config(node);
    auto const thrower = Throw(true, Poco::Logger::root());
    std::string const name = serializer().Deserialize<std::string>(config["Name"], Mandatory(), thrower);
    std::string const type = serializer().Deserialize<std::string>(config["Type"], Mandatory(), thrower);
    takeStreams(args, type, name);
    status_.setStatus(false, 0, "");
    validateAdapters();
    startServer();
    updateSsdpResponders();
    networkEnvironment_->networkEnvironmentChanged +=
        Poco::delegate(this, &BeaconHostPrivate::onNetworkEnvironmentChanged);
    // Set after the subscription, so if an earlier step of init throws, the next shutdown does not
    // try to remove a delegate that was never added.
    subscribed_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    // The status is true when at least one address is announced. With the HTTP server running but
    // no matching interface it is false, until onNetworkEnvironmentChanged finds an address.
    status_.setStatus(!responders_.empty(), 0, "");
}

// Fills the option members that init has just reset. The fallback values of optional fields are
// stored like configured ones, so serialize writes them out too.
void BeaconHostPrivate::readOptions(core::serialization::INode const& node, ServiceArgs const& args)
{
    NodeRef const config(node);
    NodeRef const http = config["HTTPServerOptions"];
    serverOptions_.Port = readOr(http["Port"], 8000);
    serverOptions_.SoftwareVersion = readOr(http["SoftwareVersion"], std::string());
    serverOptions_.MaxQueued = readOr(http["MaxQueued"], 4);
    serverOptions_.MaxThreads = readOr(http["MaxThreads"], 4);
    serverOptions_.Timeout = readOr(http["Timeout"], 5);
    serverOptions_.KeepAlive = readOr(http["KeepAlive"], false);
    serverOptions_.MaxKeepAliveReq = readOr(http["MaxKeepAliveReq"], 10);
    serverOptions_.KeepAliveTimeout = readOr(http["KeepAliveTimeout"], 10);

    NodeRef const device = config["DeviceDescription"];
    if (!device.Exists()) {
        throw ServiceInitException("SimpleUPnPServer Configuration: Missing `DeviceDescription` Node");
    }
    description_.DeviceType = serializer().Deserialize<std::string>(device["DeviceType"], Mandatory(),
                                                                    Throw(true, Poco::Logger::root()));
    description_.AdvertisementPeriod = readOr(device["AdvertisementPeriod"], 10);
    description_.TimeToLive = readOr(device["TimeToLive"], 5);
    description_.Loopback = readOr(device["Loopback"], true);
    description_.ModelName = readOr(device["ModelName"], std::string("Collector"));
    description_.Manufacturer =
        readOr(device["Manufacturer"], std::string(SimpleUPnPServerOptions::defaultManufacturer));
    description_.ManufacturerURL =
        readOr(device["ManufacturerURL"], std::string(SimpleUPnPServerOptions::defaultManufacturerURL));
    description_.FriendlyName = readOr(device["FriendlyName"], std::string("AV UPnP Server"));
    std::string const uuid =
        serializer().Deserialize<std::string>(device["UUID"], Mandatory(), StandardErrorHandler());
    description_.ModelDescription = serializer().Deserialize<std::string>(device["ModelDescription"]);
    description_.VersionMajor = readOr(device["VersionMajor"], std::string("1"));
    description_.VersionMinor = readOr(device["VersionMinor"], std::string("0"));

    for (NodeRef const& adapter : config["NetworkAdapters"].GetNodes()) {
        // Nodes without the Element flag are passed over. If no adapter is listed, the vector
        // stays empty, which selected() takes as every interface except loopback.
        if ((adapter.GetFlags() & NodeFlag::Element) != 0) {
            adapterNames_.push_back(serializer().Deserialize<std::string>(adapter["Name"]));
        }
    }

    Poco::UUID parsed;
    // Text that does not parse as a UUID, for example "abc", is replaced by the one obtained from
    // the stream repository, and serialize then writes that replacement.
    description_.UUID = parsed.tryParse(uuid) ? uuid : getUUID(*args.streamRepository).toString();
}

// Warns without failing init: selected() compares the names again on each scan, so an adapter that
// comes up later can still be announced. The list holds just interfaces that are up and have an IP
// address.
void BeaconHostPrivate::validateAdapters() const
{
    Poco::Net::NetworkInterface::List const interfaces = Poco::Net::NetworkInterface::list(true, true);
    for (std::string const& name : adapterNames_) {
        bool const found = std::any_of(
            interfaces.begin(), interfaces.end(),
            [&](Poco::Net::NetworkInterface const& interface) { return matchAdapter(interface, name); });
        if (!found) {
            logger_.warning("validateAdapters: There is no adapter listed with name : " + name +
                            "in the list of network adapters connected to the machine");
        }
    }
}

void BeaconHostPrivate::startServer()
{
    // The constructor binds and listens at once, with a backlog of 64, so a port already in use
    // throws here and ends init before an address is announced.
    Poco::Net::ServerSocket socket(static_cast<Poco::UInt16>(serverOptions_.Port.value()), 64);
    Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
    params->setSoftwareVersion(serverOptions_.SoftwareVersion.value());
    params->setMaxQueued(serverOptions_.MaxQueued.value());
    params->setMaxThreads(serverOptions_.MaxThreads.value());
    // Timespan takes seconds, then microseconds: a Timeout of 5 means five seconds.
    params->setTimeout(Poco::Timespan(serverOptions_.Timeout.value(), 0));
    params->setKeepAlive(serverOptions_.KeepAlive.value());
    params->setMaxKeepAliveRequests(serverOptions_.MaxKeepAliveReq.value());
    params->setKeepAliveTimeout(Poco::Timespan(serverOptions_.KeepAliveTimeout.value(), 0));
    // The factory keeps a reference to description_, not a copy, so the member must outlive the
    // server. init calls shutdown before it resets the options for the same reason.
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory(
        new SimpleUPnPServerDeviceRequestHandlerFactory(description_));
    connections_ = new ConnectionFactory(params, factory);
    server_ = std::make_unique<Poco::Net::TCPServer>(connections_, socket, params);
    server_->start();
}

void BeaconHostPrivate::stopServer()
{
    // The qualified name is needed: a plain stopServer would find this member function, not the
    // helper in the namespace. connections_ is released only when the helper returns true.
    if (arvolt::stopServer(server_, connections_)) {
        connections_.reset();
    }
}

bool BeaconHostPrivate::selected(IoT::NetworkEnvironment::NetworkInterface const& interface) const
{
    // Loopback is refused before the names are compared, so listing it in NetworkAdapters has no
    // effect. Otherwise an empty list selects everything, while a list with just eth0 selects eth0
    // alone.
    if (interface.loopback) {
        return false;
    }
    return adapterNames_.empty() ||
           std::find(adapterNames_.begin(), adapterNames_.end(), interface.name) != adapterNames_.end();
}

void BeaconHostPrivate::updateSsdpResponders()
{
    try {
        // Both lists are fetched before the lock is taken, so announcedAddresses does not wait for
        // the enumeration. The first decides which interfaces qualify; the second supplies the
        // Poco objects that responders are built from.
        auto const interfaces = networkEnvironment_->enumerateInterfaces(0);
        Poco::Net::NetworkInterface::List const pocoInterfaces =
            Poco::Net::NetworkInterface::list(true, true);
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto const& interface : interfaces) {
            try {
                if (!selected(interface) || ipv4Of(interface).empty()) {
                    continue;
                }
                // The system lists an interface once per address: every entry of that name counts.
                for (Poco::Net::NetworkInterface const& candidate : pocoInterfaces) {
                    if (matchAdapter(candidate, interface.name)) {
                        startSsdpResponders(candidate);
                    }
                }
            } catch (std::exception const& e) {
                logger_.warning("'updateSsdpResponders': startSsdpResponder loop failed: " + textOf(e));
            }
        }
    } catch (std::exception const& e) {
        logger_.warning("'updateSsdpResponders' invocation failed: " + textOf(e));
    }
}

// The caller must hold mutex_, as responders_ is read and extended here without locking. Locking
// again would be an error, because std::mutex is not recursive.
void BeaconHostPrivate::startSsdpResponders(Poco::Net::NetworkInterface const& interface)
{
    try {
        for (auto const& entry : interface.addressList()) {
            Poco::Net::IPAddress const& address = entry.get<Poco::Net::NetworkInterface::IP_ADDRESS>();
            if (address.family() != Poco::Net::IPAddress::IPv4) {
                continue;
            }
            // Each address has at most one responder.
            bool const announced =
                std::any_of(responders_.begin(), responders_.end(), [&](auto const& responder) {
                    return responder->ipAddress().toString() == address.toString();
                });
            if (announced) {
                continue;
            }
            description_.location =
                "http://" + Poco::Net::SocketAddress(address.toString(),
                                                     static_cast<Poco::UInt16>(serverOptions_.Port.value()))
                                .toString();
            responders_.push_back(std::make_unique<SsdpResponderWrapper>(interface, description_, address));
        }
    } catch (std::exception const& e) {
        logger_.warning(std::string("'startSsdpResponder' invocation failed: ") + e.what());
    }
}

void BeaconHostPrivate::shutdownSsdpResponders()
{
    try {
        auto const interfaces = networkEnvironment_->enumerateInterfaces(0);
        std::vector<std::string> addresses;
        // Addresses of all interfaces are collected without asking selected(), since the test
        // below is whether a responder's address still exists on the machine.
        for (auto const& interface : interfaces) {
            for (std::string const& address : ipv4Of(interface)) {
                addresses.push_back(address);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto responder = responders_.begin(); responder != responders_.end();) {
            try {
                std::string const address = (*responder)->ipAddress().toString();
                if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
                    // erase returns the next element, so continue must skip the increment below.
                    // With A, B, C announced and B gone, the iterator already stands on C, and
                    // another step would leave C unchecked.
                    responder = responders_.erase(responder);
                    continue;
                }
            } catch (std::exception const& e) {
                logger_.warning(std::string("'shutdownSsdpResponder': responder erase loop failed: ") +
                                e.what());
            }
            // Also reached after a caught exception, so a responder that fails the check is kept
            // and the loop still advances.
            ++responder;
        }
    } catch (std::exception const& e) {
        logger_.warning("'shutdownSsdpResponder' invocation failed: " + textOf(e));
    }
}

// An addition or a removal needs one pass; other kinds of change run both. When an address changes
// from A to B, the first pass starts B and the second drops A.
void BeaconHostPrivate::onNetworkEnvironmentChanged(ChangeType const& change)
{
    if (change == IoT::NetworkEnvironment::CHANGE_ADDED) {
        updateSsdpResponders();
    } else if (change == IoT::NetworkEnvironment::CHANGE_REMOVED) {
        shutdownSsdpResponders();
    } else {
        updateSsdpResponders();
        shutdownSsdpResponders();
    }
    // Locked only now, because both passes lock mutex_ themselves.
    std::lock_guard<std::mutex> lock(mutex_);
    status_.setStatusOnChange(!responders_.empty(), 0, "");
}

void BeaconHostPrivate::shutdown()
{
    // Unsubscribing comes first, so that no change event adds responders to the list being
    // emptied. It happens outside mutex_ because the handler takes that lock, and waiting for a
    // running handler while holding it could deadlock.
    if (subscribed_) {
        networkEnvironment_->networkEnvironmentChanged -=
            Poco::delegate(this, &BeaconHostPrivate::onNetworkEnvironmentChanged);
        subscribed_ = false;
    }
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& responder : responders_) {
            try {
                // The group is left while the responder still exists. A Poco exception is caught
                // per responder, so the remaining ones are still released.
                responder->socketLeaveGroup();
            } catch (Poco::Exception const&) {
                // A vanished address has left the group already.
            }
            responder.reset();
        }
        responders_.clear();
        stopServer();
    } catch (std::exception const& e) {
        logger_.warning("'shutdownUPnPServer' invocation failed: " + textOf(e));
    }
    status_.setStatus(false, 0, "");
}

std::vector<std::string> BeaconHostPrivate::announcedAddresses() const
{
    // The result is a copy made under the lock, so callers can walk it while the change handler
    // alters responders_. Its order is that in which the responders were started.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> addresses;
    for (auto const& responder : responders_) {
        addresses.push_back(responder->ipAddress().toString());
    }
    return addresses;
}

void BeaconHostPrivate::serialize(core::serialization::INode& node) const
{
    NodeRef config(&node);
    auto write = [&](NodeRef parent, char const* name, auto const& value,
                     core::serialization::NodeFlags flags) {
        serializer().Serialize(parent.AddNode(name, flags), value, Optional(), StandardErrorHandler());
    };
    // A null field leaves no node behind, whereas an empty string that was set is passed on to be
    // written.
    auto writeSet = [&](NodeRef parent, char const* name, auto const& field,
                        core::serialization::NodeFlags flags) {
        if (!field.isNull()) {
            write(parent, name, field.value(), flags);
        }
    };
    NodeRef http = config.AddNode("HTTPServerOptions", NodeFlag::Element);
    writeSet(http, "Port", serverOptions_.Port, NodeFlag::Attribute);
    writeSet(http, "SoftwareVersion", serverOptions_.SoftwareVersion, NodeFlag::Element);
    writeSet(http, "MaxQueued", serverOptions_.MaxQueued, NodeFlag::Element);
    writeSet(http, "MaxThreads", serverOptions_.MaxThreads, NodeFlag::Element);
    writeSet(http, "Timeout", serverOptions_.Timeout, NodeFlag::Element);
    writeSet(http, "KeepAlive", serverOptions_.KeepAlive, NodeFlag::Element);
    writeSet(http, "MaxKeepAliveReq", serverOptions_.MaxKeepAliveReq, NodeFlag::Element);
    writeSet(http, "KeepAliveTimeout", serverOptions_.KeepAliveTimeout, NodeFlag::Element);

    NodeRef device = config.AddNode("DeviceDescription", NodeFlag::Element);
    writeSet(device, "AdvertisementPeriod", description_.AdvertisementPeriod, NodeFlag::Attribute);
    writeSet(device, "Loopback", description_.Loopback, NodeFlag::Attribute);
    // DeviceType is a plain string with no null state, so emptiness marks it as unset.
    if (!description_.DeviceType.empty()) {
        write(device, "DeviceType", description_.DeviceType, NodeFlag::Element);
    }
    writeSet(device, "TimeToLive", description_.TimeToLive, NodeFlag::Attribute);
    writeSet(device, "FriendlyName", description_.FriendlyName, NodeFlag::Element);
    writeSet(device, "Manufacturer", description_.Manufacturer, NodeFlag::Element);
    writeSet(device, "ManufacturerURL", description_.ManufacturerURL, NodeFlag::Element);
    writeSet(device, "UUID", description_.UUID, NodeFlag::Element);
    writeSet(device, "ModelName", description_.ModelName, NodeFlag::Element);
    writeSet(device, "VersionMajor", description_.VersionMajor, NodeFlag::Element);
    writeSet(device, "VersionMinor", description_.VersionMinor, NodeFlag::Element);
    writeSet(device, "ModelDescription", description_.ModelDescription, NodeFlag::Element);

    // Mirrors what readOptions reads: Element children, each with a Name. The description's
    // location is not written at all, because startSsdpResponders derives it from address and
    // port.
    if (!adapterNames_.empty()) {
        NodeRef adapters = config.AddNode("NetworkAdapters", NodeFlag::Element);
        for (std::string const& name : adapterNames_) {
            write(adapters.AddNode("NetworkAdapter", NodeFlag::Element), "Name", name, NodeFlag::Attribute);
        }
    }
}

} // namespace arvolt
