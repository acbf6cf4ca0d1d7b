#pragma once

#include "ConnectOptionsBase.h"

#include <arvolt/service/ConfigurationReads.h>

#include <string>
#include <type_traits>

namespace arvolt {

// What a shared connect option is: a session option, a credential, a TLS option, or a TLS path
// that only a node that is there replaces.
enum class OptionKind { Session, Credential, Tls, TlsPath };

// Visits the connect options both connectors share, in their order, each with its configuration
// name, the field, its default and its kind; Options may be const.
template <class Options, class Visit> void forEachConnectOption(Options& o, Visit const& visit)
{
    std::remove_const_t<Options> const d;
    OptionKind const session = OptionKind::Session;
    OptionKind const credential = OptionKind::Credential;
    OptionKind const tls = OptionKind::Tls;
    OptionKind const tlsPath = OptionKind::TlsPath;
    visit("KeepAliveInterval", o.KeepAliveInterval, d.KeepAliveInterval, session);
    visit("RetryInterval", o.RetryInterval, d.RetryInterval, session);
    visit("ConnectTimeout", o.ConnectTimeout, d.ConnectTimeout, session);
    visit("InitialConnectTimeout", o.InitialConnectTimeout, d.InitialConnectTimeout, session);
    visit("ConnectRetries", o.ConnectRetries, d.ConnectRetries, session);
    visit("RetryConnectWithExponentialBackoff", o.RetryConnectWithExponentialBackoff,
          d.RetryConnectWithExponentialBackoff, session);
    visit("CleanSession", o.CleanSession, d.CleanSession, session);
    visit("Reliable", o.Reliable, d.Reliable, session);
    visit("Username", o.Username, d.Username, credential);
    visit("Password", o.Password, d.Password, credential);
    visit("WillTopic", o.WillTopic, d.WillTopic, session);
    visit("WillMessage", o.WillMessage, d.WillMessage, session);
    visit("WillRetained", o.WillRetained, d.WillRetained, session);
    visit("WillQoS", o.WillQoS, d.WillQoS, session);
    visit("MQTTVersion", o.MQTTVersion, d.MQTTVersion, session);
    visit("SSLTrustStore", o.SSLTrustStore, d.SSLTrustStore, tlsPath);
    visit("SSLKeyStore", o.SSLKeyStore, d.SSLKeyStore, tlsPath);
    visit("SSLPrivateKey", o.SSLPrivateKey, d.SSLPrivateKey, tlsPath);
    visit("SSLPrivateKeyPassword", o.SSLPrivateKeyPassword, d.SSLPrivateKeyPassword, tls);
    visit("SSLEnabledCipherSuites", o.SSLEnabledCipherSuites, d.SSLEnabledCipherSuites, tls);
    visit("SSLEnableServerCertAuth", o.SSLEnableServerCertAuth, d.SSLEnableServerCertAuth, tls);
}

// A number or flag from its node; one that is missing or does not read takes the default.
template <class T>
void readConnectOption(configreads::NodeRef const& node, T& field, T const& fallback, OptionKind)
{
    field = configreads::readOr<T>(node, fallback);
}

// A text from its node, empty when it is missing; a path only from a node that is there.
inline void readConnectOption(configreads::NodeRef const& node, std::string& field, std::string const&,
                              OptionKind kind)
{
    if (kind != OptionKind::TlsPath) {
        field = configreads::readText(node);
    } else if (node.Exists()) {
        field = configreads::readPath(node);
    }
}

} // namespace arvolt
