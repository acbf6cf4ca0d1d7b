#pragma once

#include "ConnectOptionsBase.h"

#include <arvolt/service/ConfigurationReads.h>

#include <string>
#include <type_traits>

namespace arvolt {

// How a text option reads: as it stands, as a credential (read as it stands), or as a path that
// only a node that is there replaces.
enum class OptionText { Plain, Credential, Path };

// Visits the session options both connectors share (those before the TLS ones), in their order,
// each with its configuration name, the field, its default and how a text reads; Options may be
// const.
template <class Options, class Visit> void forEachSessionOption(Options& o, Visit const& visit)
{
    std::remove_const_t<Options> const d;
    OptionText const plain = OptionText::Plain;
    visit("KeepAliveInterval", o.KeepAliveInterval, d.KeepAliveInterval, plain);
    visit("RetryInterval", o.RetryInterval, d.RetryInterval, plain);
    visit("ConnectTimeout", o.ConnectTimeout, d.ConnectTimeout, plain);
    visit("InitialConnectTimeout", o.InitialConnectTimeout, d.InitialConnectTimeout, plain);
    visit("ConnectRetries", o.ConnectRetries, d.ConnectRetries, plain);
    visit("RetryConnectWithExponentialBackoff", o.RetryConnectWithExponentialBackoff,
          d.RetryConnectWithExponentialBackoff, plain);
    visit("CleanSession", o.CleanSession, d.CleanSession, plain);
    visit("Reliable", o.Reliable, d.Reliable, plain);
    visit("Username", o.Username, d.Username, OptionText::Credential);
    visit("Password", o.Password, d.Password, OptionText::Credential);
    visit("WillTopic", o.WillTopic, d.WillTopic, plain);
    visit("WillMessage", o.WillMessage, d.WillMessage, plain);
    visit("WillRetained", o.WillRetained, d.WillRetained, plain);
    visit("WillQoS", o.WillQoS, d.WillQoS, plain);
    visit("MQTTVersion", o.MQTTVersion, d.MQTTVersion, plain);
}

// The same for the TLS options both connectors share.
template <class Options, class Visit> void forEachTlsOption(Options& o, Visit const& visit)
{
    std::remove_const_t<Options> const d;
    OptionText const path = OptionText::Path;
    visit("SSLTrustStore", o.SSLTrustStore, d.SSLTrustStore, path);
    visit("SSLKeyStore", o.SSLKeyStore, d.SSLKeyStore, path);
    visit("SSLPrivateKey", o.SSLPrivateKey, d.SSLPrivateKey, path);
    visit("SSLPrivateKeyPassword", o.SSLPrivateKeyPassword, d.SSLPrivateKeyPassword, OptionText::Plain);
    visit("SSLEnabledCipherSuites", o.SSLEnabledCipherSuites, d.SSLEnabledCipherSuites, OptionText::Plain);
    visit("SSLEnableServerCertAuth", o.SSLEnableServerCertAuth, d.SSLEnableServerCertAuth, OptionText::Plain);
}

// Every shared option: the session ones, then the TLS ones.
template <class Options, class Visit> void forEachConnectOption(Options& o, Visit const& visit)
{
    forEachSessionOption(o, visit);
    forEachTlsOption(o, visit);
}

// A number or flag from its node; one that is missing or does not read takes the default.
template <class T>
void readConnectOption(configreads::NodeRef const& node, T& field, T const& fallback, OptionText)
{
    field = configreads::readOr<T>(node, fallback);
}

// A text from its node, empty when it is missing; a path only from a node that is there.
inline void readConnectOption(configreads::NodeRef const& node, std::string& field, std::string const&,
                              OptionText how)
{
    if (how != OptionText::Path) {
        field = configreads::readText(node);
    } else if (node.Exists()) {
        field = configreads::readPath(node);
    }
}

} // namespace arvolt
