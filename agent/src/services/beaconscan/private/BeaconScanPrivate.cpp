/*
 * Listens for SSDP announcements of one device type and publishes the modelDescription of each
 * matching device. init clears the previous state, creates the output stream, reads the options
 * and starts the responder; after that the work is driven by onAdvertisementSeen, which filters,
 * fetches, parses and publishes. shutdown undoes startListening and is also run by init and the
 * destructor. Options are nullable throughout: null means not configured, so the socket keeps its
 * own setting and serialize writes nothing.
 */
#include "BeaconScanPrivate.h"

#include "DescriptionFetcher.h"
#include "DescriptionReader.h"
#include "SchemeRegistration.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Net/NetException.h>
#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <sstream>

namespace arvolt {

using namespace configreads;

using Poco::UPnP::SSDP::Advertisement;
using Poco::UPnP::SSDP::SSDPResponder;
namespace NodeFlag = core::serialization::NodeFlag;

// The type is registered under this version in BeaconScan.cpp and looked up under it in init, so
// both must use this constant.
utils::Version const BeaconScanPrivate::typeVersion(1, 0, 0);

namespace {

// For a Poco exception what() gives only the name of its class; displayText() adds the message,
// which the log needs.
std::string textOf(std::exception const& e)
{
    auto const* poco = dynamic_cast<Poco::Exception const*>(&e);
    return poco != nullptr ? poco->displayText() : std::string(e.what());
}

// A value read when its key is present; `fallback` when its text does not convert.
template <class T> Poco::Nullable<T> present(NodeRef const& node, T const& fallback)
{
    if (!node.Exists()) {
        return Poco::Nullable<T>();
    }
    return readOr<T>(node, fallback);
}

} // namespace

// Splits at each `-` or `:` and needs exactly six parts; otherwise the result is null, and
// chooseInterface then does not filter by MAC address. Parts may be short, so `0:1A:2B:3C:4D:5E`
// starts with the byte 0. A part that is not hexadecimal counts as 0, and only the low eight bits
// are kept: `1FF` gives FF.
Poco::Nullable<std::vector<unsigned char>> parseMacAddress(std::string const& text)
{
    // Starts with one empty part, so back() is valid from the first character on.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '-' || c == ':') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() != 6) {
        return Poco::Nullable<std::vector<unsigned char>>();
    }
    std::vector<unsigned char> bytes;
    for (std::string const& part : parts) {
        unsigned value = 0;
        if (!Poco::NumberParser::tryParseHex(Poco::trim(part), value)) {
            value = 0;
        }
        bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    }
    return bytes;
}

// Bytes are written without padding, so 0x0A becomes `A`. parseMacAddress accepts such short
// parts, and the text reads back as the same address.
std::string formatMacAddress(std::vector<unsigned char> const& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += ':';
        }
        text += Poco::NumberFormatter::formatHex(static_cast<unsigned>(bytes[i]));
    }
    return text;
}

// The responder's event holds a delegate to this object, which has to be removed before the object
// is gone.
BeaconScanPrivate::~BeaconScanPrivate()
{
    shutdown();
}

void BeaconScanPrivate::init(core::serialization::INode const& node, ServiceArgs const& args)
{
    // A repeated init releases the socket and the scheme handler of the previous one first.
    shutdown();
    responder_.reset();
    socket_.reset();
    // readOptions assigns only what the configuration contains, so without this clearing a value
    // from an earlier init would live on.
    deviceType_.clear();
    interfaceName_.clear();
    ipAddress_.clear();
    macAddress_.clear();
    loopback_.clear();
    timeToLive_.clear();
    sendBufferSize_.clear();
    receiveBufferSize_.clear();
    sendTimeout_.clear();
    receiveTimeout_.clear();
    interface_ = Poco::Net::NetworkInterface();

    NodeRef const config(node);
    // Mandatory: a missing name throws and ends init. It is also the stream group in which publish
    // later finds `data`.
    name_ =
        serializer().Deserialize<std::string>(config["Name"], Mandatory(), Throw(true, Poco::Logger::root()));
    takeStreams(args);
    core::streamcore::StreamTypeCollection& collection =
        (*args.streamTypeRepository)["BeaconScan.SimpleUPnPDiscovery"];
    core::streamcore::StreamType* const type = collection.Get(typeVersion);
    // The stream has to exist before startListening, because an announcement may arrive as soon as
    // the responder runs.
    streams_->GetGroup(name_).add("data", new HistoryStream(type, 1));
    readOptions(node);
    startListening();
}

void BeaconScanPrivate::readOptions(core::serialization::INode const& node)
{
    NodeRef const config = NodeRef(node)["SimpleUPnPDiscovery"];
    // Without this element all options stay cleared, yet init still goes on to startListening,
    // with no restriction on the interface.
    if (!config.Exists()) {
        return;
    }
    deviceType_ = serializer().Deserialize<std::string>(config["DeviceType"], Mandatory(),
                                                        Throw(true, Poco::Logger::root()));
    std::string name;
    // NetworkAdapterName is looked at only when NetworkInterfaceName is absent, not when it is
    // empty. An empty name leaves interfaceName_ null, so any interface name will do.
    if (config["NetworkInterfaceName"].Exists()) {
        name = serializer().Deserialize<std::string>(config["NetworkInterfaceName"]);
    } else if (config["NetworkAdapterName"].Exists()) {
        name = serializer().Deserialize<std::string>(config["NetworkAdapterName"]);
    }
    if (!name.empty()) {
        interfaceName_ = name;
    }
    if (config["IPAddress"].Exists()) {
        // parse throws on malformed text, so a bad IPAddress makes init fail, unlike the options
        // below, which fall back.
        ipAddress_ = Poco::Net::IPAddress::parse(serializer().Deserialize<std::string>(config["IPAddress"]));
    }
    if (config["MACAddress"].Exists()) {
        macAddress_ = parseMacAddress(serializer().Deserialize<std::string>(config["MACAddress"]));
    }
    // The second argument is used only for text that does not convert. TimeToLive="x" gives 1,
    // while a missing TimeToLive stays null and the socket is left as it is.
    loopback_ = present(config["Loopback"], true);
    timeToLive_ = present(config["TimeToLive"], 1);
    sendBufferSize_ = present(config["SendBufferSize"], 64512);
    receiveBufferSize_ = present(config["ReceiveBufferSize"], 8192);
    sendTimeout_ = present(config["SendTimeout"], 0);
    receiveTimeout_ = present(config["ReceiveTimeout"], 0);
}

// Returns the first interface that is up, has IPv4 support and passes each configured filter;
// filters that are null are skipped. Only an interface's first address is compared, so an
// IPAddress that is its second one does not match.
Poco::Net::NetworkInterface BeaconScanPrivate::chooseInterface() const
{
    for (Poco::Net::NetworkInterface const& candidate : Poco::Net::NetworkInterface::list(true, true)) {
        Poco::Net::IPAddress const first = candidate.address();
        if (first.isWildcard() || first.isLoopback() || !candidate.supportsIPv4()) {
            continue;
        }
        if (!interfaceName_.isNull() && candidate.name() != interfaceName_.value()) {
            continue;
        }
        if (!macAddress_.isNull() && candidate.macAddress() != macAddress_.value()) {
            continue;
        }
        if (!ipAddress_.isNull() && first != ipAddress_.value()) {
            continue;
        }
        return candidate;
    }
    // Goes through the handler in startListening, which logs it, and on to the caller of init.
    throw Poco::Net::InterfaceNotFoundException("No configured Ethernet interface found");
}

void BeaconScanPrivate::startListening()
{
    try {
        // A false result is only logged. release is owed in both cases, which is why schemeHeld_
        // is set after either.
        if (!SchemeRegistration::acquire()) {
            logger_.information("The URI stream factory for the scheme http is registered already");
        }
        // Set before the steps below can throw, so that a later shutdown gives the scheme back
        // even when no interface is found.
        schemeHeld_ = true;
        interface_ = chooseInterface();
        // Bound to the wildcard of the interface's address family: on Linux a socket bound to a
        // single unicast address does not receive datagrams sent to the group.
        Poco::Net::IPAddress const wildcard = Poco::Net::IPAddress::wildcard(interface_.address().family());
        socket_ = std::make_unique<Poco::Net::MulticastSocket>(
            Poco::Net::SocketAddress(wildcard, SSDPResponder::MULTICAST_PORT), true);
        socket_->setInterface(interface_);
        if (!loopback_.isNull()) {
            socket_->setLoopback(loopback_.value());
        }
        if (!timeToLive_.isNull()) {
            socket_->setTimeToLive(static_cast<unsigned>(timeToLive_.value()));
        }
        if (!sendBufferSize_.isNull()) {
            socket_->setSendBufferSize(sendBufferSize_.value());
        }
        if (!receiveBufferSize_.isNull()) {
            socket_->setReceiveBufferSize(receiveBufferSize_.value());
        }
        if (!sendTimeout_.isNull()) {
            // A Timespan built from one number counts microseconds, so a SendTimeout of 500000 is
            // half a second. The same holds for ReceiveTimeout.
            socket_->setSendTimeout(Poco::Timespan(sendTimeout_.value()));
        }
        if (!receiveTimeout_.isNull()) {
            socket_->setReceiveTimeout(Poco::Timespan(receiveTimeout_.value()));
        }
        responder_ = std::make_unique<SSDPResponder>(*socket_);
        // Connected before start, so that no announcement is received without a handler.
        responder_->advertisementSeen += Poco::delegate(this, &BeaconScanPrivate::onAdvertisementSeen);
        socket_->joinGroup(SSDPResponder::groupAddress(), interface_);
        responder_->start();
    } catch (std::exception const& e) {
        logger_.error(textOf(e));
        // What was set up so far is kept; the next shutdown, from init or the destructor, releases
        // it.
        throw;
    }
}

// Runs the cheap checks on the announcement first and goes to the network only for a matching
// device. All standard exceptions end here in the log, so one bad device does not disturb the
// responder that raised the event.
void BeaconScanPrivate::onAdvertisementSeen(Advertisement::Ptr const& advertisement)
{
    try {
        if (advertisement.isNull()) {
            throw Poco::NullPointerException("empty advertisement");
        }
        if (advertisement->type() != Advertisement::ROOT_DEVICE &&
            advertisement->type() != Advertisement::DEVICE_TYPE) {
            return;
        }
        // Compared as exact text, version included: with `...:Collector:1` configured, an
        // announcement of `...:Collector:2` is passed over without a log entry.
        if (advertisement->notificationType() != deviceType_) {
            return;
        }
        std::string const& location = advertisement->location();
        // Only a plain HTTP description on the announcing host is fetched.
        std::string const refusal = refusedLocation(location, advertisement->sender());
        if (!refusal.empty()) {
            ignore(*advertisement, refusal);
            return;
        }
        logger_.information("Found Simple UPnp Discovery device at " + location);
        std::istringstream document(fetchDescription(location));
        publish(readModelDescription(document, location));
    } catch (Poco::Net::UnsupportedRedirectException const& e) {
        ignore(*advertisement, e.message());
    } catch (std::exception const& e) {
        logger_.error("failed to read data from upnp server Reason: " + textOf(e));
    }
}

void BeaconScanPrivate::ignore(Advertisement const& advertisement, std::string const& reason)
{
    // Names both the location and the sender, so that a mismatch between the two can be seen in
    // the log.
    logger_.warning("Ignored the device at " + advertisement.location() + " announced by " +
                    advertisement.sender().host().toString() + ": " + reason);
}

void BeaconScanPrivate::publish(std::string const& text)
{
    // Looked up by name on each call, so no reference to a stream from an earlier init is kept.
    HistoryStream& stream = streams_->GetGroup(name_).get<HistoryStream>("data");
    core::streamcore::Sample sample(stream.streamType());
    sample.Set(sample.EntryId("value"), text);
    stream.pushNew(sample, CallerId());
}

// Does nothing before a first init, since responder_ is null and schemeHeld_ false. The handler is
// removed before the responder stops, and the group is left after that. Quiet, because this side
// announces nothing it would have to take back.
void BeaconScanPrivate::shutdown()
{
    if (responder_) {
        responder_->advertisementSeen -= Poco::delegate(this, &BeaconScanPrivate::onAdvertisementSeen);
        responder_->stop(SSDPResponder::STOP_QUIET);
        // Leaving the group can fail, for instance when the interface has gone. It is only logged,
        // so the scheme below is still released.
        try {
            socket_->leaveGroup(SSDPResponder::groupAddress(), interface_);
        } catch (Poco::Exception const& e) {
            logger_.warning(e.displayText());
        }
    }
    // The flag pairs each acquire with one release, however often shutdown is called.
    if (schemeHeld_) {
        SchemeRegistration::release();
        schemeHeld_ = false;
    }
}

// Writes the options as attributes of one element, and only those that are set, so that reading
// the result back leaves the others null again.
void BeaconScanPrivate::serialize(core::serialization::INode& node) const
{
    NodeRef config = NodeRef(&node).AddNode("SimpleUPnPDiscovery", NodeFlag::Element);
    auto write = [&](char const* name, auto const& value) {
        serializer().Serialize(config.AddNode(name, NodeFlag::Attribute), value, Optional(),
                               StandardErrorHandler());
    };
    auto writeSet = [&](char const* name, auto const& field) {
        if (!field.isNull()) {
            write(name, field.value());
        }
    };
    if (!deviceType_.empty()) {
        write("DeviceType", deviceType_);
    }
    // A name that was read from NetworkAdapterName is written as NetworkInterfaceName too, the key
    // that readOptions looks at first.
    writeSet("NetworkInterfaceName", interfaceName_);
    if (!ipAddress_.isNull()) {
        write("IPAddress", ipAddress_.value().toString());
    }
    if (!macAddress_.isNull()) {
        write("MACAddress", formatMacAddress(macAddress_.value()));
    }
    writeSet("Loopback", loopback_);
    writeSet("TimeToLive", timeToLive_);
    writeSet("SendBufferSize", sendBufferSize_);
    writeSet("ReceiveBufferSize", receiveBufferSize_);
    writeSet("SendTimeout", sendTimeout_);
    writeSet("ReceiveTimeout", receiveTimeout_);
}

} // namespace arvolt
