// The connector's own reader and writer against this library: both must see the same options.
#include "ConfigurationParser.h"

#include <arvolt/brokerbook/brokerbook.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::XmlArchive;

// One service with an empty Resources element and no ConnectionOptions, so each option value a
// test expects after saving has to come from its own setter call.
std::string const plainNode = R"(<GlobalConfig><ServiceRepository><Services>
  <Service Name="Broker" Type="BrokerLink"><Resources/></Service>
</Services></ServiceRepository></GlobalConfig>)";

// Opens the chain from XML text to connection options: configuration, service list, broker link,
// options. The members are raw pointers released by the destructor, so a copy would release them
// twice; keep one object per test and pass it by reference.
struct Handles
{
    // Null until the constructor's calls fill them, so a call that fails without writing its
    // output leaves null here and not an indeterminate pointer.
    AvcConfig* config = nullptr;
    AvcService** services = nullptr;
    AvcBrokerLink* mqtt = nullptr;
    AvcMqttConnectionOptions* options = nullptr;

    // Each call takes the handle the one before it produced, so the order is fixed. EXPECT is used
    // because the ASSERT macros return from the function and don't compile in a constructor; a
    // failure is therefore recorded while construction goes on.
    explicit Handles(std::string const& xml)
    {
        EXPECT_EQ(avc_config_create_from_string(&config, xml.data(), xml.size()), AVC_SUCCESS);
        EXPECT_EQ(avc_services_get(config, &services), AVC_SUCCESS);
        // Only the first service is opened, so the XML must contain at least one and the broker
        // link must come first.
        EXPECT_EQ(avc_mqtt_load(&mqtt, services[0]), AVC_SUCCESS);
        EXPECT_EQ(avc_mqtt_get_connection_options(&options, mqtt), AVC_SUCCESS);
    }
    ~Handles()
    {
        // Released in the reverse order of acquisition, so no handle outlives the one it was
        // obtained from.
        avc_mqtt_connection_options_destroy(options);
        avc_mqtt_destroy(mqtt);
        avc_services_destroy_collection(services, false);
        avc_config_destroy(config);
    }
    // Serialises the configuration, not the options handle. The tests call it straight after the
    // setters, so a value set through options or a resource has to reach the configuration without
    // a separate store step.
    std::string saved() const
    {
        char* text = nullptr;
        EXPECT_EQ(avc_config_save_to_string(&text, config), AVC_SUCCESS);
        // The text is a C allocation owned by the caller, so it is copied before being freed.
        std::string copy = text;
        std::free(text);
        return copy;
    }
    // Takes the getter as a function pointer, so one helper covers all string options and frees
    // the returned buffer in one place.
    std::string text(int (*get)(char**, AvcMqttConnectionOptions const*)) const
    {
        char* value = nullptr;
        EXPECT_EQ(get(&value, options), AVC_SUCCESS);
        // A null result becomes an empty string, so callers can't tell an option that is null from
        // one that is empty. Freeing null afterwards does nothing.
        std::string copy = value ? value : "";
        std::free(value);
        return copy;
    }
    int number(int (*get)(int*, AvcMqttConnectionOptions const*)) const
    {
        // A start value unlike any number the tests write: a getter that reports success without
        // storing anything yields -12345 and fails the comparison, for example against 25.
        int value = -12345;
        EXPECT_EQ(get(&value, options), AVC_SUCCESS);
        return value;
    }
    bool flag(int (*get)(bool*, AvcMqttConnectionOptions const*)) const
    {
        bool value = false;
        EXPECT_EQ(get(&value, options), AVC_SUCCESS);
        return value;
    }
};

// Reads the text with the connector's own parser. The stream, archive and node end with this
// function; the parser is returned by value and queried afterwards, so its results must not depend
// on them.
arvolt::ConfigurationParser parseService(std::string const& globalConfig)
{
    std::istringstream in(globalConfig);
    XmlArchive archive(in);
    // GetRoot is already the GlobalConfig element, so the path starts one level below it. The
    // lookup goes by element name and suits documents with a single Service.
    NodeRef service = archive.GetRoot()["ServiceRepository"]["Services"]["Service"];
    arvolt::ConfigurationParser parser(Poco::Logger::get("ConnectorReaderCrossTest"));
    parser.parseConfiguration(service);
    return parser;
}

TEST(ConnectorReaderCrossTest, OptionsWrittenHereReadTheSameInTheConnector)
{
    Handles h(plainNode);
    // Borrowed from h, whose destructor releases it; don't destroy it here.
    AvcMqttConnectionOptions* o = h.options;
    // The five timing and retry numbers all differ (17, 3, 9, 4, 6), so a value stored under a
    // neighbour's name shows up as a mismatch.
    ASSERT_EQ(avc_mqtt_connection_options_set_keep_alive_interval(o, 17), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_retry_interval(o, 3), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_connect_timeout(o, 9), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_initial_connect_timeout(o, 4), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_connect_retries(o, 6), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_retry_connect_with_exponential_backoff(o, true), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_clean_session(o, false), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_reliable(o, false), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_username(o, "tool"), AVC_SUCCESS);
    // The value is p&w<d" and holds three characters that XML must escape inside a quoted
    // attribute. It comes back unchanged only if the writer escapes them, & as &amp; for instance,
    // and the reader reverses that.
    ASSERT_EQ(avc_mqtt_connection_options_set_password(o, "p&w<d\""), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_mqtt_version(o, 4), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_will_topic(o, "lab/will"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_will_message(o, "gone"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_will_retained(o, true), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_will_qos(o, 2), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_server_uri(o, "tcp://127.0.0.1:2883"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_ssl_trust_store(o, "/etc/ca.pem"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_ssl_key_store(o, "/etc/key.pem"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_ssl_private_key(o, "/etc/private.pem"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_ssl_private_key_password(o, "kp"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_ssl_enabled_cipher_suites(o, "HIGH"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_connection_options_set_ssl_enable_server_cert_auth(o, false), AVC_SUCCESS);
    AvcMqttResource** resources = nullptr;
    ASSERT_EQ(avc_mqtt_get_resources(&resources, h.mqtt), AVC_SUCCESS);
    // The collection ends with a null entry, so null at index 0 means the empty Resources element
    // produced no resource.
    EXPECT_EQ(resources[0], nullptr);
    avc_mqtt_resources_destroy_collection(resources, false);

    // The saved text is a snapshot, so it is taken only after the last setter.
    arvolt::ConfigurationParser parser = parseService(h.saved());
    arvolt::ConnectOptions const& read = parser.getConnectOptions();
    EXPECT_EQ(read.KeepAliveInterval, 17);
    EXPECT_EQ(read.RetryInterval, 3);
    EXPECT_EQ(read.ConnectTimeout, 9);
    EXPECT_EQ(read.InitialConnectTimeout, 4);
    EXPECT_EQ(read.ConnectRetries, 6);
    EXPECT_TRUE(read.RetryConnectWithExponentialBackoff);
    EXPECT_FALSE(read.CleanSession);
    EXPECT_FALSE(read.Reliable);
    EXPECT_EQ(read.Username, "tool");
    EXPECT_EQ(read.Password, "p&w<d\"");
    EXPECT_EQ(read.MQTTVersion, 4);
    EXPECT_EQ(read.WillTopic, "lab/will");
    EXPECT_EQ(read.WillMessage, "gone");
    EXPECT_TRUE(read.WillRetained);
    EXPECT_EQ(read.WillQoS, 2);
    // The library sets one URI as a plain string while the connector keeps a list, so a single URI
    // must arrive as a list of exactly one element.
    EXPECT_EQ(read.serverURIs, std::vector<std::string>{"tcp://127.0.0.1:2883"});
    EXPECT_EQ(read.SSLTrustStore, "/etc/ca.pem");
    EXPECT_EQ(read.SSLKeyStore, "/etc/key.pem");
    EXPECT_EQ(read.SSLPrivateKey, "/etc/private.pem");
    EXPECT_EQ(read.SSLPrivateKeyPassword, "kp");
    EXPECT_EQ(read.SSLEnabledCipherSuites, "HIGH");
    EXPECT_FALSE(read.SSLEnableServerCertAuth);
}

TEST(ConnectorReaderCrossTest, ResourcesWrittenHereReadTheSameInTheConnector)
{
    // QoS starts at 0, so the 2 expected later can only come from the setter. Topic, retained,
    // write-only and rule are absent and have to be added to an existing element.
    std::string const xml = R"(<GlobalConfig><ServiceRepository><Services>
      <Service Name="Broker" Type="BrokerLink"><Resources><Resource Element="Lab.Temp" QoS="0"/></Resources></Service>
    </Services></ServiceRepository></GlobalConfig>)";
    Handles h(xml);
    AvcMqttResource** resources = nullptr;
    ASSERT_EQ(avc_mqtt_get_resources(&resources, h.mqtt), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_qos(resources[0], 2), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_topic(resources[0], "lab/temp"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_retained(resources[0], true), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_writeonly(resources[0], true), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_rule(resources[0], "value > 3"), AVC_SUCCESS);
    // The collection is destroyed before saving, so the edits must already be in the configuration
    // and not just in these handles.
    avc_mqtt_resources_destroy_collection(resources, false);

    arvolt::ConfigurationParser parser = parseService(h.saved());
    // ASSERT, because the next line indexes the first element and would read past the end of an
    // empty list.
    ASSERT_EQ(parser.getResources().size(), 1u);
    arvolt::Resource const& read = parser.getResources()[0];
    // Never set in this test: it checks that editing other attributes leaves the original one
    // intact.
    EXPECT_EQ(read.element, "Lab.Temp");
    EXPECT_EQ(read.topic, "lab/temp");
    EXPECT_EQ(read.qos, 2);
    EXPECT_TRUE(read.retained);
    EXPECT_TRUE(read.writeOnly);
    EXPECT_EQ(read.rule, "value > 3");
}

TEST(ConnectorReaderCrossTest, TheConnectorsWrittenNodeReadsBackHere)
{
    // The opposite direction: the connector parses this, writes its own node, and the library
    // reads that node. Seven options are given, one attribute per ConnectionOption element; the
    // rest keep whatever the parser holds for them.
    std::string const source = R"(<GlobalConfig><ServiceRepository><Services>
      <Service Name="Broker" Type="BrokerLink">
        <ConnectionOptions>
          <ConnectionOption KeepAliveInterval="25"/><ConnectionOption CleanSession="false"/>
          <ConnectionOption Username="agent"/><ConnectionOption Password="secret"/>
          <ConnectionOption ServerURI="tcp://10.0.0.1:1884"/><ConnectionOption WillQoS="1"/>
          <ConnectionOption SSLTrustStore="/ca.pem"/>
        </ConnectionOptions>
      </Service>
    </Services></ServiceRepository></GlobalConfig>)";
    arvolt::ConfigurationParser parser = parseService(source);
    XmlArchive written("Service");
    NodeRef root = written.GetRoot();
    root.AddNode("Name", 2).SetValue("Broker");
    root.AddNode("Type", 2).SetValue("BrokerLink");
    parser.serializeConfiguration(root);
    std::ostringstream out;
    written.Save(out);
    std::string node = out.str();
    // Drops anything Save puts before the element, such as an XML declaration, which is legal only
    // at the very start of a document and would break the wrapped text below. If the element were
    // missing, substr would throw.
    node = node.substr(node.find("<Service"));

    Handles h("<GlobalConfig><ServiceRepository><Services>" + node +
              "</Services></ServiceRepository></GlobalConfig>");
    // Options named in the source are compared with literals. Those left out, such as
    // RetryInterval, are compared with the parser's own value, so the test doesn't fix the
    // defaults but requires both sides to agree on them.
    arvolt::ConnectOptions const& o = parser.getConnectOptions();
    EXPECT_EQ(h.number(avc_mqtt_connection_options_get_keep_alive_interval), o.KeepAliveInterval);
    EXPECT_EQ(h.number(avc_mqtt_connection_options_get_retry_interval), o.RetryInterval);
    EXPECT_EQ(h.number(avc_mqtt_connection_options_get_connect_timeout), o.ConnectTimeout);
    EXPECT_EQ(h.number(avc_mqtt_connection_options_get_initial_connect_timeout), o.InitialConnectTimeout);
    EXPECT_EQ(h.number(avc_mqtt_connection_options_get_connect_retries), o.ConnectRetries);
    EXPECT_EQ(h.flag(avc_mqtt_connection_options_get_retry_connect_with_exponential_backoff),
              o.RetryConnectWithExponentialBackoff);
    EXPECT_EQ(h.flag(avc_mqtt_connection_options_get_clean_session), false);
    EXPECT_EQ(h.flag(avc_mqtt_connection_options_get_reliable), o.Reliable);
    EXPECT_EQ(h.text(avc_mqtt_connection_options_get_username), "agent");
    EXPECT_EQ(h.text(avc_mqtt_connection_options_get_password), "secret");
    EXPECT_EQ(h.number(avc_mqtt_connection_options_get_mqtt_version), o.MQTTVersion);
    EXPECT_EQ(h.number(avc_mqtt_connection_options_get_will_qos), 1);
    EXPECT_EQ(h.flag(avc_mqtt_connection_options_get_will_retained), o.WillRetained);
    EXPECT_EQ(h.text(avc_mqtt_connection_options_get_server_uri), "tcp://10.0.0.1:1884");
    // The source sets a trust store but nothing that enables SSL, and the library must not report
    // SSL as enabled on the strength of the store alone.
    EXPECT_EQ(h.flag(avc_mqtt_connection_options_get_enable_ssl), false);
    EXPECT_EQ(h.text(avc_mqtt_connection_options_get_ssl_trust_store), "/ca.pem");
    EXPECT_EQ(h.flag(avc_mqtt_connection_options_get_ssl_enable_server_cert_auth), o.SSLEnableServerCertAuth);
}

} // namespace
