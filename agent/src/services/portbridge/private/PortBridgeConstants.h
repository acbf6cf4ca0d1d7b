/*
 * Holds the names under which Configuration looks settings up, and fixed texts for the TLS
 * versions and the tunnel protocol.
 */
#pragma once

#include <arvolt/service/ConfigurationKeys.h>

namespace arvolt {
namespace tunnelagent {

// Every key and fixed text of the bundle, shared by all its sources.
namespace key {

using namespace configkeys;
char const* const webTunnelAgentOptions = "WebTunnelAgentOptions";
char const* const domainId = "DomainId";
// Read from the service node itself; the other keys listed here sit below WebTunnelAgentOptions.
char const* const enableConnection = "EnableConnection";
char const* const deviceId = "DeviceId";
char const* const deviceName = "DeviceName";
char const* const deviceDescription = "DeviceDescription";
char const* const reflectorUri = "ReflectorURI";
char const* const devicePassword = "DevicePassword";
char const* const host = "Host";
// The value is a list split at semicolons and commas, such as "80;8000", and must contain the
// HttpPort value.
char const* const ports = "Ports";
char const* const httpPort = "HttpPort";
char const* const tlsVersion = "TLSVersion";
} // namespace key

namespace tls {
// This and TLSv1.1 are recognised so that a warning can be logged; they do not select a version.
char const* const v1 = "TLSv1";
char const* const v1_1 = "TLSv1.1";
char const* const v1_2 = "TLSv1.2";
} // namespace tls

namespace protocol {
char const* const name = "com.appinf.webtunnel.server/1.0";
char const* const protocolHeader = "Sec-WebSocket-Protocol";
char const* const httpPortHeader = "Device-HttpPort";
char const* const deviceNameHeader = "Device-Name";
char const* const userAgentHeader = "Device-UserAgent";
char const* const agentName = "WebTunnelAgent/1.4";
} // namespace protocol

} // namespace tunnelagent
} // namespace arvolt
