/*
 * Checks the C calls against a small XML configuration with three services: an empty one, one with
 * options and resources, and one with Proxies only. The fixture loads it afresh for each test,
 * hands out links and options by service index, and frees them at the end. Two parallel tables of
 * getters and setters let one loop cover the connection options. Writes are checked in the saved
 * XML text as well as through getters.
 */
#include <arvolt/brokerbook/brokerbook.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The tests use the order of the services: 0 is Plain, 1 Written, 2 Proxied. Written packs several
// options into one element, with values that try the parsers: yes, maybe and 1,883. Its Resources
// section also holds a comment and a Proxy that must be skipped. The entity in Rule has to come
// back as a plain greater-than sign. The expected values further down depend on this text.
std::string const globalConfig = R"(<GlobalConfig><ServiceRepository><Services>
  <Service Name="Plain" Type="BrokerLink"/>
  <Service Name="Written" Type="BrokerLink">
    <ConnectionOptions>
      <ConnectionOption ServerURI="tcp://127.0.0.1:1883" KeepAliveInterval="20" CleanSession="yes"
                        Reliable="maybe" Password="s3cret" SSLPort="1,883"/>
    </ConnectionOptions>
    <Resources>
      <Resource Element="Sensors.Temp" QoS="1" Topic="lab/temp" WriteOnly="true" Retained="false" Rule="x &gt; 1"/>
      <!-- skipped -->
      <Proxy Element="NotAResource" QoS="0"/>
      <Resource Element="Bare"/>
    </Resources>
  </Service>
  <Service Name="Proxied" Type="BrokerLink"><Proxies><Proxy Element="A" QoS="0"/></Proxies></Service>
</Services></ServiceRepository></GlobalConfig>)";

// Collects the handles that link() and options() give out, so they are freed even when a test
// stops early at a failed ASSERT.
class BrokerbookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, which would otherwise index a
        // null services_ array.
        ASSERT_EQ(avc_config_create_from_string(&config_, globalConfig.data(), globalConfig.size()),
                  AVC_SUCCESS);
        ASSERT_EQ(avc_services_get(config_, &services_), AVC_SUCCESS);
    }
    void TearDown() override
    {
        // Handles go first and the configuration last, since the options hold plain pointers into
        // its XML tree.
        for (auto* options : options_)
            avc_mqtt_connection_options_destroy(options);
        for (auto* mqtt : links_)
            avc_mqtt_destroy(mqtt);
        avc_services_destroy_collection(services_, false);
        avc_config_destroy(config_);
    }

    // Makes a new link at each call, so two calls with one index give two links over the same
    // element. A failed load is recorded as null, which avc_mqtt_destroy accepts.
    AvcBrokerLink* link(int index)
    {
        AvcBrokerLink* mqtt = nullptr;
        EXPECT_EQ(avc_mqtt_load(&mqtt, services_[index]), AVC_SUCCESS);
        links_.push_back(mqtt);
        return mqtt;
    }
    AvcMqttConnectionOptions* options(int index)
    {
        AvcMqttConnectionOptions* options = nullptr;
        EXPECT_EQ(avc_mqtt_get_connection_options(&options, link(index)), AVC_SUCCESS);
        options_.push_back(options);
        return options;
    }
    // Writes out the whole configuration, so edits in memory show here without a file. The text is
    // copied before it is freed, as the caller owns it.
    std::string saved()
    {
        char* text = nullptr;
        EXPECT_EQ(avc_config_save_to_string(&text, config_), AVC_SUCCESS);
        std::string copy = text;
        std::free(text);
        return copy;
    }
    // A std::string can't be built from null, so "(null)" stands in when there is no error text.
    static std::string lastError() { return avc_last_error_str() ? avc_last_error_str() : "(null)"; }
    // Frees the text a getter allocated once it is copied; null becomes "(null)", and free()
    // ignores it.
    static std::string take(char* text)
    {
        std::string copy = text ? text : "(null)";
        std::free(text);
        return copy;
    }

    AvcConfig* config_ = nullptr;
    AvcService** services_ = nullptr;
    std::vector<AvcBrokerLink*> links_;
    std::vector<AvcMqttConnectionOptions*> options_;
};

// Every option getter through one signature: the status and the value as text.
struct Getter
{
    char const* key;
    std::function<int(AvcMqttConnectionOptions*, std::string&)> get;
};

// Fits a getter for value type T to the common signature. value starts as 0, false or "untouched",
// so a getter that writes nothing hands back that start value as text.
template <typename T, typename F> Getter typed(char const* key, F f)
{
    return {key, [f](AvcMqttConnectionOptions* o, std::string& out) {
                T value{};
                if constexpr (std::is_same_v<T, char*>) {
                    // Marks a pointer the getter has not replaced. It is a literal, so it must not
                    // be written to or freed; the cast only fits it to the char** parameter.
                    value = const_cast<char*>("untouched");
                }
                int status = f(&value, o);
                if constexpr (std::is_same_v<T, char*>) {
                    out = value;
                    // Only a successful getter has put allocated text here. Freeing on another
                    // status would pass the literal to free().
                    if (status == AVC_SUCCESS)
                        std::free(value);
                } else if constexpr (std::is_same_v<T, bool>) {
                    out = value ? "true" : "false";
                } else {
                    out = std::to_string(value);
                }
                return status;
            }};
}

// Has to list the keys in the same order as allSetters(), because one index walks both tables.
std::vector<Getter> allGetters()
{
    return {
        typed<int>("KeepAliveInterval", avc_mqtt_connection_options_get_keep_alive_interval),
        typed<int>("RetryInterval", avc_mqtt_connection_options_get_retry_interval),
        typed<int>("ConnectTimeout", avc_mqtt_connection_options_get_connect_timeout),
        typed<int>("InitialConnectTimeout", avc_mqtt_connection_options_get_initial_connect_timeout),
        typed<int>("ConnectRetries", avc_mqtt_connection_options_get_connect_retries),
        typed<bool>("RetryConnectWithExponentialBackoff",
                    avc_mqtt_connection_options_get_retry_connect_with_exponential_backoff),
        typed<bool>("CleanSession", avc_mqtt_connection_options_get_clean_session),
        typed<bool>("Reliable", avc_mqtt_connection_options_get_reliable),
        typed<char*>("Username", avc_mqtt_connection_options_get_username),
        typed<char*>("Password", avc_mqtt_connection_options_get_password),
        typed<int>("MQTTVersion", avc_mqtt_connection_options_get_mqtt_version),
        typed<char*>("WillTopic", avc_mqtt_connection_options_get_will_topic),
        typed<char*>("WillMessage", avc_mqtt_connection_options_get_will_message),
        typed<bool>("WillRetained", avc_mqtt_connection_options_get_will_retained),
        typed<int>("WillQoS", avc_mqtt_connection_options_get_will_qos),
        typed<char*>("ServerURI", avc_mqtt_connection_options_get_server_uri),
        typed<bool>("EnableSSL", avc_mqtt_connection_options_get_enable_ssl),
        typed<char*>("SSLAddress", avc_mqtt_connection_options_get_ssl_address),
        typed<int>("SSLPort", avc_mqtt_connection_options_get_ssl_port),
        typed<char*>("SSLTrustStore", avc_mqtt_connection_options_get_ssl_trust_store),
        typed<char*>("SSLKeyStore", avc_mqtt_connection_options_get_ssl_key_store),
        typed<char*>("SSLPrivateKey", avc_mqtt_connection_options_get_ssl_private_key),
        typed<char*>("SSLPrivateKeyPassword", avc_mqtt_connection_options_get_ssl_private_key_password),
        typed<char*>("SSLEnabledCipherSuites", avc_mqtt_connection_options_get_ssl_enabled_cipher_suites),
        typed<bool>("SSLEnableServerCertAuth", avc_mqtt_connection_options_get_ssl_enable_server_cert_auth),
    };
}

// Every option setter with a sample value, and the text it must write.
struct Setter
{
    char const* key;
    std::function<int(AvcMqttConnectionOptions*)> set;
    char const* text;
};

// The texts hold no characters that XML has to escape, since the test searches the saved text for
// them as they stand. The -5 shows that ints aren't range checked, and the empty WillMessage that
// an empty string counts as set.
std::vector<Setter> allSetters()
{
    using O = AvcMqttConnectionOptions*;
    return {
        {"KeepAliveInterval", [](O o) { return avc_mqtt_connection_options_set_keep_alive_interval(o, -5); },
         "-5"},
        {"RetryInterval", [](O o) { return avc_mqtt_connection_options_set_retry_interval(o, 7); }, "7"},
        {"ConnectTimeout", [](O o) { return avc_mqtt_connection_options_set_connect_timeout(o, 30); }, "30"},
        {"InitialConnectTimeout",
         [](O o) { return avc_mqtt_connection_options_set_initial_connect_timeout(o, 12345); }, "12345"},
        {"ConnectRetries", [](O o) { return avc_mqtt_connection_options_set_connect_retries(o, 0); }, "0"},
        {"RetryConnectWithExponentialBackoff",
         [](O o) { return avc_mqtt_connection_options_set_retry_connect_with_exponential_backoff(o, true); },
         "true"},
        {"CleanSession", [](O o) { return avc_mqtt_connection_options_set_clean_session(o, true); }, "true"},
        {"Reliable", [](O o) { return avc_mqtt_connection_options_set_reliable(o, false); }, "false"},
        {"Username", [](O o) { return avc_mqtt_connection_options_set_username(o, "user"); }, "user"},
        {"Password", [](O o) { return avc_mqtt_connection_options_set_password(o, "pa ss"); }, "pa ss"},
        {"MQTTVersion", [](O o) { return avc_mqtt_connection_options_set_mqtt_version(o, 4); }, "4"},
        {"WillTopic", [](O o) { return avc_mqtt_connection_options_set_will_topic(o, "will/t"); }, "will/t"},
        {"WillMessage", [](O o) { return avc_mqtt_connection_options_set_will_message(o, ""); }, ""},
        {"WillRetained", [](O o) { return avc_mqtt_connection_options_set_will_retained(o, true); }, "true"},
        {"WillQoS", [](O o) { return avc_mqtt_connection_options_set_will_qos(o, 2); }, "2"},
        {"ServerURI", [](O o) { return avc_mqtt_connection_options_set_server_uri(o, "ssl://h:8883"); },
         "ssl://h:8883"},
        {"EnableSSL", [](O o) { return avc_mqtt_connection_options_set_enable_ssl(o, true); }, "true"},
        {"SSLAddress", [](O o) { return avc_mqtt_connection_options_set_ssl_address(o, "h"); }, "h"},
        {"SSLPort", [](O o) { return avc_mqtt_connection_options_set_ssl_port(o, 8883); }, "8883"},
        {"SSLTrustStore", [](O o) { return avc_mqtt_connection_options_set_ssl_trust_store(o, "/ca.pem"); },
         "/ca.pem"},
        {"SSLKeyStore", [](O o) { return avc_mqtt_connection_options_set_ssl_key_store(o, "/k.pem"); },
         "/k.pem"},
        {"SSLPrivateKey", [](O o) { return avc_mqtt_connection_options_set_ssl_private_key(o, "/p.pem"); },
         "/p.pem"},
        {"SSLPrivateKeyPassword",
         [](O o) { return avc_mqtt_connection_options_set_ssl_private_key_password(o, "kp"); }, "kp"},
        {"SSLEnabledCipherSuites",
         [](O o) { return avc_mqtt_connection_options_set_ssl_enabled_cipher_suites(o, "HIGH"); }, "HIGH"},
        {"SSLEnableServerCertAuth",
         [](O o) { return avc_mqtt_connection_options_set_ssl_enable_server_cert_auth(o, false); }, "false"},
    };
}

TEST_F(BrokerbookTest, AbsentOptionsGiveNotSetAndLeaveTheValue)
{
    // Plain has no ConnectionOptions section at all, so each lookup fails at the first step.
    AvcMqttConnectionOptions* plain = options(0);
    std::string before = lastError();
    for (auto const& getter : allGetters()) {
        std::string value;
        EXPECT_EQ(getter.get(plain, value), AVC_OPTION_NOT_SET) << getter.key;
        EXPECT_TRUE(value == "0" || value == "false" || value == "untouched") << getter.key << " " << value;
    }
    // An absent option is a normal answer, not an error, so the whole round of calls has to leave
    // the last error text alone.
    EXPECT_EQ(lastError(), before);
}

TEST_F(BrokerbookTest, EverySetterAddsOneOptionThatItsGetterReadsBack)
{
    AvcMqttConnectionOptions* plain = options(0);
    auto getters = allGetters();
    auto setters = allSetters();
    // An option added to the tables needs this count changed, and with it the total of 26 below.
    ASSERT_EQ(getters.size(), 25u);
    ASSERT_EQ(setters.size(), getters.size());
    for (std::size_t i = 0; i < setters.size(); ++i) {
        // Stops when the tables are out of step, since the getter would then read a different key
        // from the one just set.
        ASSERT_STREQ(setters[i].key, getters[i].key);
        ASSERT_EQ(setters[i].set(plain), AVC_SUCCESS) << setters[i].key << " " << lastError();
        std::string value;
        ASSERT_EQ(getters[i].get(plain, value), AVC_SUCCESS) << getters[i].key;
        EXPECT_EQ(value, setters[i].text) << getters[i].key;
        // The tag closes right after the value, which proves that the new element holds this
        // attribute and no other.
        EXPECT_NE(saved().find(std::string("<ConnectionOption ") + setters[i].key + "=\"" + setters[i].text +
                               "\"/>"),
                  std::string::npos)
            << setters[i].key;
    }
    // Setting a key again changes it in place: still one element per key.
    ASSERT_EQ(avc_mqtt_connection_options_set_keep_alive_interval(plain, 60), AVC_SUCCESS);
    std::string text = saved();
    EXPECT_NE(text.find("<ConnectionOption KeepAliveInterval=\"60\"/>"), std::string::npos);
    std::size_t count = 0;
    // The space in the search text keeps the section tag ConnectionOptions out of the count.
    for (std::size_t at = text.find("<ConnectionOption "); at != std::string::npos;
         at = text.find("<ConnectionOption ", at + 1))
        ++count;
    // 25 written here, one in the other service's node.
    EXPECT_EQ(count, 26u);
    std::size_t plainNode = text.find("<Service Name=\"Plain\"");
    std::size_t nextNode = text.find("<Service Name=\"Written\"");
    // The first section tag after the start of Plain is also the last one before Written, so the
    // set calls together created just one section.
    EXPECT_EQ(text.find("<ConnectionOptions>", plainNode), text.rfind("<ConnectionOptions>", nextNode));
}

TEST_F(BrokerbookTest, KeysAreFoundInAnyAttributePosition)
{
    AvcMqttConnectionOptions* written = options(1);
    struct Case
    {
        char const* key;
        int status;
        // Compared on failure too, to check that the getter left its start value alone.
        std::string value;
    };
    // Reliable holds "maybe", so its read is malformed and the false is the start value, not a
    // reading. SSLPort loses the comma of 1,883. Username is absent, so its marker stays.
    std::vector<Case> cases{
        {"ServerURI", AVC_SUCCESS, "tcp://127.0.0.1:1883"},
        {"KeepAliveInterval", AVC_SUCCESS, "20"},
        {"CleanSession", AVC_SUCCESS, "true"},
        {"Reliable", AVC_CONFIG_MALFORMED, "false"},
        {"Password", AVC_SUCCESS, "s3cret"},
        {"SSLPort", AVC_SUCCESS, "1883"},
        {"Username", AVC_OPTION_NOT_SET, "untouched"},
    };
    for (auto const& getter : allGetters()) {
        for (auto const& c : cases) {
            if (std::string(getter.key) != c.key)
                continue;
            std::string value;
            EXPECT_EQ(getter.get(written, value), c.status) << c.key;
            EXPECT_EQ(value, c.value) << c.key;
        }
    }
    // Reliable is the one read that fails, and the successful and absent reads after it keep its
    // error text, which names the bad value.
    EXPECT_NE(lastError().find("maybe"), std::string::npos) << lastError();
    ASSERT_EQ(avc_mqtt_connection_options_set_keep_alive_interval(written, 5), AVC_SUCCESS);
    EXPECT_NE(saved().find("KeepAliveInterval=\"5\""), std::string::npos);
    // KeepAliveInterval stands behind ServerURI in its element, so a tag that opens with it would
    // mean the setter had added a second element instead of changing the first.
    EXPECT_EQ(saved().find("<ConnectionOption KeepAliveInterval"), std::string::npos);
}

TEST_F(BrokerbookTest, NullPolicies)
{
    AvcMqttConnectionOptions* plain = options(0);
    // Runs before the snapshot, so whatever this call leaves in the last error is part of the
    // baseline.
    avc_config_create_from_string(nullptr, "", 0);
    std::string before = lastError();
    int number = 0;
    AvcBrokerLink* mqtt = nullptr;
    AvcMqttResource** resources = nullptr;
    AvcMqttConnectionOptions* none = nullptr;
    EXPECT_EQ(avc_mqtt_load(nullptr, services_[0]), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_load(&mqtt, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_get_connection_options(&none, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_get_resources(&resources, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_get_resources(nullptr, link(0)), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_connection_options_get_keep_alive_interval(nullptr, plain), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_connection_options_get_keep_alive_interval(&number, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_connection_options_set_keep_alive_interval(nullptr, 1), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_connection_options_set_username(plain, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_resource_get_qos(&number, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_mqtt_resource_set_qos(nullptr, 1), AVC_INVALID_PARAM);
    // The calls above are refused before tryCatch, so the error text must not have moved.
    EXPECT_EQ(lastError(), before);
    // A refused call must not write its output, so these three still hold their start value.
    EXPECT_EQ(mqtt, nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(resources, nullptr);
    // The key store's NULL fails inside the call.
    EXPECT_EQ(avc_mqtt_connection_options_set_ssl_key_store(plain, nullptr), AVC_UNKNOWN_ERROR);
    EXPECT_NE(lastError(), before);
    // Plain is still an empty tag: the key store call threw before setOption could create a
    // section in it.
    EXPECT_NE(saved().find("<Service Name=\"Plain\" Type=\"BrokerLink\"/>"), std::string::npos);
    EXPECT_EQ(avc_mqtt_destroy(nullptr), AVC_SUCCESS);
    avc_mqtt_connection_options_destroy(nullptr);
    EXPECT_EQ(avc_mqtt_resources_destroy_collection(nullptr, false), AVC_SUCCESS);
}

TEST_F(BrokerbookTest, ResourcesAreTheResourceChildrenOfResources)
{
    struct Case
    {
        int service;
        std::size_t count;
    };
    // Plain has no Resources section. Written has two Resource children once the comment and the
    // Proxy are left out. Proxied has only a Proxies section. A count of 0 still comes with
    // AVC_SUCCESS and an array to free.
    for (auto const& c : std::vector<Case>{{0, 0}, {1, 2}, {2, 0}}) {
        AvcMqttResource** resources = nullptr;
        ASSERT_EQ(avc_mqtt_get_resources(&resources, link(c.service)), AVC_SUCCESS);
        std::size_t count = 0;
        // Relies on the null that ends the array, as the call gives no length.
        while (resources[count])
            ++count;
        EXPECT_EQ(count, c.count) << c.service;
        EXPECT_EQ(avc_mqtt_resources_destroy_collection(resources, false), AVC_SUCCESS);
    }
}

TEST_F(BrokerbookTest, ResourceAttributesReadWithTheirDefaults)
{
    AvcMqttResource** resources = nullptr;
    ASSERT_EQ(avc_mqtt_get_resources(&resources, link(1)), AVC_SUCCESS);
    struct Row
    {
        // Status of the QoS read alone; the other five getters have to succeed in both rows.
        int status;
        std::string element, topic;
        int qos;
        bool writeOnly, retained;
        std::string rule;
    };
    // Bare carries just its Element attribute, so its row lists the defaults: empty topic and
    // rule, both flags false. QoS has no default, so -1 is the start value left in place.
    std::vector<Row> expected{{AVC_SUCCESS, "Sensors.Temp", "lab/temp", 1, true, false, "x > 1"},
                              {AVC_CONFIG_MALFORMED, "Bare", "", -1, false, false, ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        AvcMqttResource* r = resources[i];
        char* element = nullptr;
        char* topic = nullptr;
        char* rule = nullptr;
        int qos = -1;
        // Both start as true, so a false afterwards must have been written by the getter.
        bool writeOnly = true, retained = true;
        ASSERT_EQ(avc_mqtt_resource_get_element(&element, r), AVC_SUCCESS);
        ASSERT_EQ(avc_mqtt_resource_get_topic(&topic, r), AVC_SUCCESS);
        EXPECT_EQ(avc_mqtt_resource_get_qos(&qos, r), expected[i].status);
        ASSERT_EQ(avc_mqtt_resource_get_writeonly(&writeOnly, r), AVC_SUCCESS);
        ASSERT_EQ(avc_mqtt_resource_get_retained(&retained, r), AVC_SUCCESS);
        ASSERT_EQ(avc_mqtt_resource_get_rule(&rule, r), AVC_SUCCESS);
        EXPECT_EQ(take(element), expected[i].element);
        EXPECT_EQ(take(topic), expected[i].topic);
        EXPECT_EQ(qos, expected[i].qos);
        EXPECT_EQ(writeOnly, expected[i].writeOnly);
        EXPECT_EQ(retained, expected[i].retained);
        EXPECT_EQ(take(rule), expected[i].rule);
    }
    // The QoS read of Bare fails, and the successful reads after it keep its error text.
    EXPECT_EQ(lastError(), "`Resource` node misses `QoS` attribute");
    avc_mqtt_resources_destroy_collection(resources, false);
}

TEST_F(BrokerbookTest, ResourceSettersWriteAndQoSIsChecked)
{
    AvcMqttResource** resources = nullptr;
    ASSERT_EQ(avc_mqtt_get_resources(&resources, link(1)), AVC_SUCCESS);
    // Bare has index 1 because the Proxy before it isn't counted. It starts with Element alone, so
    // the other five setters have to add their attributes.
    AvcMqttResource* bare = resources[1];
    for (int bad : {3, -1}) {
        EXPECT_EQ(avc_mqtt_resource_set_qos(bare, bad), AVC_INVALID_PARAM);
        EXPECT_EQ(lastError(), "QoS must be between 0 and 2");
    }
    // Has to run before the valid set call below, which does give Bare a QoS.
    EXPECT_EQ(saved().find("Element=\"Bare\" QoS"), std::string::npos);
    ASSERT_EQ(avc_mqtt_resource_set_qos(bare, 2), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_element(bare, "Other"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_topic(bare, "t/#"), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_writeonly(bare, true), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_retained(bare, false), AVC_SUCCESS);
    ASSERT_EQ(avc_mqtt_resource_set_rule(bare, "r"), AVC_SUCCESS);
    // Null text fails inside the call and must leave earlier values in place: the saved text is
    // still expected to hold r and t/#.
    EXPECT_EQ(avc_mqtt_resource_set_rule(bare, nullptr), AVC_UNKNOWN_ERROR);
    EXPECT_EQ(avc_mqtt_resource_set_topic(bare, nullptr), AVC_UNKNOWN_ERROR);
    std::string text = saved();
    EXPECT_NE(text.find("Element=\"Other\""), std::string::npos) << text;
    // The other QoS values in the configuration are 0 and 1, so a 2 can only come from this test.
    EXPECT_NE(text.find("QoS=\"2\""), std::string::npos) << text;
    EXPECT_NE(text.find("Topic=\"t/#\""), std::string::npos) << text;
    EXPECT_NE(text.find("WriteOnly=\"true\""), std::string::npos) << text;
    EXPECT_NE(text.find("Retained=\"false\""), std::string::npos) << text;
    EXPECT_NE(text.find("Rule=\"r\""), std::string::npos) << text;
    avc_mqtt_resources_destroy_collection(resources, false);
}

} // namespace
