/* C interface to the section of one MQTT connector service: connection options and resources.
 * Entry point: a service handle from avc_services_get. Edits stay in memory until a save call. */
#ifndef ARVOLT_BROKERBOOK_H
#define ARVOLT_BROKERBOOK_H

#include <arvolt/setupbook/setupbook.h>

#ifdef __cplusplus
/* Only declared here, so callers can hold and pass these pointers but not look inside them. */
class AvcBrokerLink;
class AvcMqttConnectionOptions;
class AvcMqttResource;
extern "C" {
#else
/* C has no classes, so the same names become struct types left incomplete; C code can use only
   pointers to them. */
typedef struct AvcBrokerLink AvcBrokerLink;
typedef struct AvcMqttConnectionOptions AvcMqttConnectionOptions;
typedef struct AvcMqttResource AvcMqttResource;
#endif

/* Gives AVC_INVALID_PARAM for a NULL argument or a service without an element. The caller owns the
   new link and ends it with avc_mqtt_destroy. */
int avc_mqtt_load(AvcBrokerLink** mqtt, const AvcService* service);
/* Gives AVC_SUCCESS whatever happens inside, and accepts NULL. */
int avc_mqtt_destroy(AvcBrokerLink* mqtt);
/* Succeeds even when the service has no ConnectionOptions section: the getters then give
   AVC_OPTION_NOT_SET, and the first successful set call creates the section. The handle is
   separate from the link and needs its own destroy call. */
int avc_mqtt_get_connection_options(AvcMqttConnectionOptions** options, const AvcBrokerLink* mqtt);
/* A plain delete, so NULL does nothing; options already set stay in the document. */
void avc_mqtt_connection_options_destroy(AvcMqttConnectionOptions* options);
/* Gives a NULL-terminated array, which is empty, not an error, when the service has no Resources
   section. */
int avc_mqtt_get_resources(AvcMqttResource*** resources, const AvcBrokerLink* mqtt);
/* Resources have no single destroy call: they are released with their list, shallow false. */
int avc_mqtt_resources_destroy_collection(AvcMqttResource** resources, bool shallow);

/* Connection options: getters give AVC_OPTION_NOT_SET for an absent option. */
int avc_mqtt_connection_options_get_keep_alive_interval(int* value, const AvcMqttConnectionOptions* options);
/* The int setters write decimal text without a range check: -5 is stored as "-5". */
int avc_mqtt_connection_options_set_keep_alive_interval(AvcMqttConnectionOptions* options, int value);
int avc_mqtt_connection_options_get_retry_interval(int* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_retry_interval(AvcMqttConnectionOptions* options, int value);
int avc_mqtt_connection_options_get_connect_timeout(int* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_connect_timeout(AvcMqttConnectionOptions* options, int value);
int avc_mqtt_connection_options_get_initial_connect_timeout(int* value,
                                                            const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_initial_connect_timeout(AvcMqttConnectionOptions* options, int value);
int avc_mqtt_connection_options_get_connect_retries(int* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_connect_retries(AvcMqttConnectionOptions* options, int value);
/* Bool text goes through Poco's parser, so "yes" reads as true; text it can't parse, such as
   "maybe", gives AVC_CONFIG_MALFORMED and leaves value as it was. */
int avc_mqtt_connection_options_get_retry_connect_with_exponential_backoff(
    bool* value, const AvcMqttConnectionOptions* options);
/* Stores true or false, whatever spelling the document held before. */
int avc_mqtt_connection_options_set_retry_connect_with_exponential_backoff(AvcMqttConnectionOptions* options,
                                                                           bool value);
int avc_mqtt_connection_options_get_clean_session(bool* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_clean_session(AvcMqttConnectionOptions* options, bool value);
int avc_mqtt_connection_options_get_reliable(bool* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_reliable(AvcMqttConnectionOptions* options, bool value);
/* On success the caller owns the text and releases it with free(). On AVC_OPTION_NOT_SET the
   pointer is unchanged, so it must not be freed unless it started as NULL. */
int avc_mqtt_connection_options_get_username(char** value, const AvcMqttConnectionOptions* options);
/* NULL gives AVC_INVALID_PARAM and changes nothing; an empty string is a value and is stored. */
int avc_mqtt_connection_options_set_username(AvcMqttConnectionOptions* options, const char* value);
int avc_mqtt_connection_options_get_password(char** value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_password(AvcMqttConnectionOptions* options, const char* value);
int avc_mqtt_connection_options_get_mqtt_version(int* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_mqtt_version(AvcMqttConnectionOptions* options, int value);
int avc_mqtt_connection_options_get_will_topic(char** value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_will_topic(AvcMqttConnectionOptions* options, const char* value);
int avc_mqtt_connection_options_get_will_message(char** value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_will_message(AvcMqttConnectionOptions* options, const char* value);
int avc_mqtt_connection_options_get_will_retained(bool* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_will_retained(AvcMqttConnectionOptions* options, bool value);
int avc_mqtt_connection_options_get_will_qos(int* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_will_qos(AvcMqttConnectionOptions* options, int value);
int avc_mqtt_connection_options_get_server_uri(char** value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_server_uri(AvcMqttConnectionOptions* options, const char* value);
int avc_mqtt_connection_options_get_enable_ssl(bool* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_enable_ssl(AvcMqttConnectionOptions* options, bool value);
int avc_mqtt_connection_options_get_ssl_address(char** value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_ssl_address(AvcMqttConnectionOptions* options, const char* value);
/* A comma counts as a thousands separator, as in the other int getters: "1,883" reads as 1883. */
int avc_mqtt_connection_options_get_ssl_port(int* value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_ssl_port(AvcMqttConnectionOptions* options, int value);
int avc_mqtt_connection_options_get_ssl_trust_store(char** value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_ssl_trust_store(AvcMqttConnectionOptions* options, const char* value);
int avc_mqtt_connection_options_get_ssl_key_store(char** value, const AvcMqttConnectionOptions* options);
/* NULL gives AVC_UNKNOWN_ERROR and changes the last error text, where the other string option
   setters give AVC_INVALID_PARAM and leave that text alone. */
int avc_mqtt_connection_options_set_ssl_key_store(AvcMqttConnectionOptions* options, const char* value);
int avc_mqtt_connection_options_get_ssl_private_key(char** value, const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_ssl_private_key(AvcMqttConnectionOptions* options, const char* value);
int avc_mqtt_connection_options_get_ssl_private_key_password(char** value,
                                                             const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_ssl_private_key_password(AvcMqttConnectionOptions* options,
                                                             const char* value);
int avc_mqtt_connection_options_get_ssl_enabled_cipher_suites(char** value,
                                                              const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_ssl_enabled_cipher_suites(AvcMqttConnectionOptions* options,
                                                              const char* value);
int avc_mqtt_connection_options_get_ssl_enable_server_cert_auth(bool* value,
                                                                const AvcMqttConnectionOptions* options);
int avc_mqtt_connection_options_set_ssl_enable_server_cert_auth(AvcMqttConnectionOptions* options,
                                                                bool value);

/* Resource attributes */
int avc_mqtt_resource_get_element(char** value, const AvcMqttResource* resource);
/* NULL text gives AVC_UNKNOWN_ERROR here and in the topic and rule setters; a NULL resource gives
   AVC_INVALID_PARAM. */
int avc_mqtt_resource_set_element(AvcMqttResource* resource, const char* value);
/* A missing Topic reads as an empty string with AVC_SUCCESS, so absent and empty look the same. */
int avc_mqtt_resource_get_topic(char** value, const AvcMqttResource* resource);
int avc_mqtt_resource_set_topic(AvcMqttResource* resource, const char* value);
/* QoS has no default: a Resource without it gives AVC_CONFIG_MALFORMED and leaves value as it was. */
int avc_mqtt_resource_get_qos(int* value, const AvcMqttResource* resource);
/* A refused value such as 3 or -1 leaves the element unchanged. */
int avc_mqtt_resource_set_qos(AvcMqttResource* resource, int value);
/* A missing attribute reads as false with AVC_SUCCESS; the same holds for retained. */
int avc_mqtt_resource_get_writeonly(bool* value, const AvcMqttResource* resource);
int avc_mqtt_resource_set_writeonly(AvcMqttResource* resource, bool value);
int avc_mqtt_resource_get_retained(bool* value, const AvcMqttResource* resource);
int avc_mqtt_resource_set_retained(AvcMqttResource* resource, bool value);
/* A missing Rule reads as an empty string, which still has to be freed. */
int avc_mqtt_resource_get_rule(char** value, const AvcMqttResource* resource);
int avc_mqtt_resource_set_rule(AvcMqttResource* resource, const char* value);

#ifdef __cplusplus
}
#endif

#endif
