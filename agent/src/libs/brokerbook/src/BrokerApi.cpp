/*
 * Turns the C calls into calls on the C++ objects. Loaders, getters and setters first test their
 * handles and output pointers and return AVC_INVALID_PARAM without entering tryCatch, so the last
 * error text stays as it was. The method then runs inside tryCatch, which turns exceptions into
 * status codes before they can cross into C. Option calls reach their object through an attribute
 * key, resource calls through a member function pointer.
 */
#include <arvolt/brokerbook/AvcBrokerLink.h>
#include <arvolt/brokerbook/AvcMqttConnectionOptions.h>
#include <arvolt/brokerbook/AvcMqttResource.h>
#include <arvolt/brokerbook/brokerbook.h>
#include <arvolt/setupbook/AvcService.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>

namespace {

// T follows from the value pointer and picks the overload that parses the text: int, bool or
// char*. value is written only when the option is found and can be read.
template <typename T> int getOption(T* value, AvcMqttConnectionOptions const* options, char const* key)
{
    if (value == nullptr || options == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return options->get(key, value); });
}

// T is passed on unchanged, so an int, a bool or a const char* reaches its own overload of set.
// The value isn't tested here; string setters that refuse NULL do so before they call this.
template <typename T> int setOption(AvcMqttConnectionOptions* options, char const* key, T value)
{
    if (options == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return options->set(key, value); });
}

// The getter's parameter type has to match T*, so pairing a getter with the wrong value type fails
// to compile.
template <typename T, typename Getter>
int getResource(T* value, AvcMqttResource const* resource, Getter getter)
{
    if (value == nullptr || resource == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return (resource->*getter)(value); });
}

// Only the resource is tested: NULL text goes on to the setter, whose logic_error comes back as
// AVC_UNKNOWN_ERROR. A status the setter returns itself, such as AVC_INVALID_PARAM for QoS 3,
// passes through.
template <typename T, typename Setter> int setResource(AvcMqttResource* resource, T value, Setter setter)
{
    if (resource == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return (resource->*setter)(value); });
}

} // namespace

extern "C" {

int avc_mqtt_load(AvcBrokerLink** mqtt, const AvcService* service)
{
    // The order matters, since element() is called through service. A service without an element
    // is refused here because a link over null would fail at its first use.
    if (mqtt == nullptr || service == nullptr || service->element() == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return AvcBrokerLink::fromElement(mqtt, service->element()); });
}

// The inner status is dropped, so callers see AVC_SUCCESS even if the delete reports a failure.
// Options handles made from this link were built over the service element, not the link, and stay
// usable.
int avc_mqtt_destroy(AvcBrokerLink* mqtt)
{
    tryCatch([&] { return deleteAvcObject(mqtt); });
    return AVC_SUCCESS;
}

int avc_mqtt_get_connection_options(AvcMqttConnectionOptions** options, const AvcBrokerLink* mqtt)
{
    if (options == nullptr || mqtt == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return mqtt->connectionOptions(options); });
}

void avc_mqtt_connection_options_destroy(AvcMqttConnectionOptions* options)
{
    // delete accepts NULL. The accessor inside the handle holds a plain pointer, so no option
    // element goes with it.
    delete options;
}

int avc_mqtt_get_resources(AvcMqttResource*** resources, const AvcBrokerLink* mqtt)
{
    if (resources == nullptr || mqtt == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return mqtt->getResources(resources); });
}

// With shallow false the resource objects are released along with the array. The status is
// dropped, as in avc_mqtt_destroy.
int avc_mqtt_resources_destroy_collection(AvcMqttResource** resources, bool shallow)
{
    tryCatch([&] { return freeCollection(resources, shallow); });
    return AVC_SUCCESS;
}

// One getter and one setter per connection-option key.
#define AVC_TYPED_OPTION(suffix, key, type, setType)                                                         \
    int avc_mqtt_connection_options_get_##suffix(type* value, const AvcMqttConnectionOptions* options)       \
    {                                                                                                        \
        return getOption(value, options, key);                                                               \
    }                                                                                                        \
    int avc_mqtt_connection_options_set_##suffix(AvcMqttConnectionOptions* options, setType value)           \
    {                                                                                                        \
        return setOption(options, key, value);                                                               \
    }
// Numbers and bools are passed by value, so one type serves getter and setter, and the setter has
// no NULL case.
#define AVC_INT_OPTION(suffix, key) AVC_TYPED_OPTION(suffix, key, int, int)
#define AVC_BOOL_OPTION(suffix, key) AVC_TYPED_OPTION(suffix, key, bool, bool)
// A NULL value gives AVC_INVALID_PARAM before the call...
#define AVC_STRING_OPTION(suffix, key)                                                                       \
    int avc_mqtt_connection_options_get_##suffix(char** value, const AvcMqttConnectionOptions* options)      \
    {                                                                                                        \
        return getOption(value, options, key);                                                               \
    }                                                                                                        \
    int avc_mqtt_connection_options_set_##suffix(AvcMqttConnectionOptions* options, const char* value)       \
    {                                                                                                        \
        if (value == nullptr)                                                                                \
            return AVC_INVALID_PARAM;                                                                        \
        return setOption(options, key, value);                                                               \
    }
// ...except for the key store, whose NULL fails inside the call as a logic error, as callers know it.
#define AVC_STRING_OPTION_NULL_PASSES(suffix, key) AVC_TYPED_OPTION(suffix, key, char*, const char*)

// The suffix has to match the declaration in brokerbook.h, or the declared function is left
// undefined at link time; the key has to match the XML attribute name exactly, case included. For
// example, the first line makes avc_mqtt_connection_options_get_keep_alive_interval and its set
// twin, both on KeepAliveInterval.
AVC_INT_OPTION(keep_alive_interval, "KeepAliveInterval")
AVC_INT_OPTION(retry_interval, "RetryInterval")
AVC_INT_OPTION(connect_timeout, "ConnectTimeout")
AVC_INT_OPTION(initial_connect_timeout, "InitialConnectTimeout")
AVC_INT_OPTION(connect_retries, "ConnectRetries")
AVC_BOOL_OPTION(retry_connect_with_exponential_backoff, "RetryConnectWithExponentialBackoff")
AVC_BOOL_OPTION(clean_session, "CleanSession")
AVC_BOOL_OPTION(reliable, "Reliable")
AVC_STRING_OPTION(username, "Username")
AVC_STRING_OPTION(password, "Password")
AVC_INT_OPTION(mqtt_version, "MQTTVersion")
AVC_STRING_OPTION(will_topic, "WillTopic")
AVC_STRING_OPTION(will_message, "WillMessage")
AVC_BOOL_OPTION(will_retained, "WillRetained")
AVC_INT_OPTION(will_qos, "WillQoS")
AVC_STRING_OPTION(server_uri, "ServerURI")
AVC_BOOL_OPTION(enable_ssl, "EnableSSL")
AVC_STRING_OPTION(ssl_address, "SSLAddress")
AVC_INT_OPTION(ssl_port, "SSLPort")
AVC_STRING_OPTION(ssl_trust_store, "SSLTrustStore")
AVC_STRING_OPTION_NULL_PASSES(ssl_key_store, "SSLKeyStore")
AVC_STRING_OPTION(ssl_private_key, "SSLPrivateKey")
AVC_STRING_OPTION(ssl_private_key_password, "SSLPrivateKeyPassword")
AVC_STRING_OPTION(ssl_enabled_cipher_suites, "SSLEnabledCipherSuites")
AVC_BOOL_OPTION(ssl_enable_server_cert_auth, "SSLEnableServerCertAuth")

#undef AVC_STRING_OPTION_NULL_PASSES
#undef AVC_STRING_OPTION
#undef AVC_BOOL_OPTION
#undef AVC_INT_OPTION
#undef AVC_TYPED_OPTION

int avc_mqtt_resource_get_element(char** value, const AvcMqttResource* resource)
{
    return getResource(value, resource, &AvcMqttResource::getElement);
}

int avc_mqtt_resource_set_element(AvcMqttResource* resource, const char* value)
{
    return setResource(resource, value, &AvcMqttResource::setElement);
}

int avc_mqtt_resource_get_topic(char** value, const AvcMqttResource* resource)
{
    return getResource(value, resource, &AvcMqttResource::getTopic);
}

int avc_mqtt_resource_set_topic(AvcMqttResource* resource, const char* value)
{
    return setResource(resource, value, &AvcMqttResource::setTopic);
}

int avc_mqtt_resource_get_qos(int* value, const AvcMqttResource* resource)
{
    // A missing QoS surfaces here as AVC_CONFIG_MALFORMED, translated by tryCatch from an
    // exception.
    return getResource(value, resource, &AvcMqttResource::getQoS);
}

int avc_mqtt_resource_set_qos(AvcMqttResource* resource, int value)
{
    return setResource(resource, value, &AvcMqttResource::setQoS);
}

int avc_mqtt_resource_get_writeonly(bool* value, const AvcMqttResource* resource)
{
    return getResource(value, resource, &AvcMqttResource::getWriteOnly);
}

int avc_mqtt_resource_set_writeonly(AvcMqttResource* resource, bool value)
{
    return setResource(resource, value, &AvcMqttResource::setWriteOnly);
}

int avc_mqtt_resource_get_retained(bool* value, const AvcMqttResource* resource)
{
    return getResource(value, resource, &AvcMqttResource::getRetained);
}

int avc_mqtt_resource_set_retained(AvcMqttResource* resource, bool value)
{
    return setResource(resource, value, &AvcMqttResource::setRetained);
}

int avc_mqtt_resource_get_rule(char** value, const AvcMqttResource* resource)
{
    return getResource(value, resource, &AvcMqttResource::getRule);
}

// An empty string is stored as the rule; NULL fails and does not remove the attribute.
int avc_mqtt_resource_set_rule(AvcMqttResource* resource, const char* value)
{
    return setResource(resource, value, &AvcMqttResource::setRule);
}

} // extern "C"
