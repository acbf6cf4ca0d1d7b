/* A plain C program over the three configuration libraries: loads a document, walks services,
 * streams, stream types, an MQTT and a persistence section, edits options, saves, loads the saved
 * file again and frees everything. Exits non-zero at the first unexpected result. */
#define _GNU_SOURCE
#include <arvolt/brokerbook/brokerbook.h>
#include <arvolt/setupbook/setupbook.h>
#include <arvolt/vaultbook/vaultbook.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The order matters: the broker comes first, and checkSavedEdits takes it as services[0]. The
   connection option has no keep alive interval, so walkBroker can see it absent before setting it. */
static const char document[] =
    "<GlobalConfig>"
    "<ServiceRepository><Services>"
    "<Service Name=\"Broker\" Type=\"BrokerLink\">"
    "<ConnectionOptions><ConnectionOption ServerURI=\"tcp://127.0.0.1:1883\"/></ConnectionOptions>"
    "<Resources><Resource Element=\"Lab.Temp\" QoS=\"1\" Topic=\"lab/temp\"/></Resources>"
    "</Service>"
    "<Service Name=\"Vault\" Type=\"StreamVault\"><Streams>"
    "<Stream Name=\"Buffered\" Source=\"Lab.Temp\" Observe=\"Lab.Temp\" Storage=\"disk\"/>"
    "</Streams></Service>"
    "</Services></ServiceRepository>"
    "<StreamRepository><Group Name=\"RootGroup\"><Groups><Group Name=\"Lab\"><Streams>"
    "<Stream Name=\"Temp\" Type=\"Reading\" TypeVersion=\"1.2\"/>"
    "</Streams></Group></Groups></Group></StreamRepository>"
    "<StreamTypeRepository><Group Name=\"RootGroup\"><TypeCollections>"
    "<TypeCollection Name=\"Reading\"><Types><Type Version=\"1.2\"><Entries>"
    "<Entry Key=\"value\" Type=\"Double\"/><Entry Key=\"unit\" Type=\"String\"/>"
    "</Entries></Type></Types></TypeCollection>"
    "</TypeCollections></Group></StreamTypeRepository>"
    "</GlobalConfig>";

/* Failed checks add up here while the walk goes on; main turns a count above zero into exit status
   1. */
static int failures = 0;

static void check(int condition, const char* what)
{
    if (!condition) {
        /* Read at once, before another library call can replace it. The text may be null, which %s
           must not be given. */
        const char* error = avc_last_error_str();
        fprintf(stderr, "failed: %s (last error: %s)\n", what, error ? error : "none");
        ++failures;
    }
}

/* Takes over the text and frees it, so callers must not use it afterwards. A null text counts as a
   failed check without reaching strcmp, and free accepts it. */
static void checkText(char* text, const char* expected, const char* what)
{
    check(text != NULL && strcmp(text, expected) == 0, what);
    free(text);
}

static void walkStreams(AvcConfig* config)
{
    AvcStream** streams = NULL;
    /* "Temp" lies in "Lab" below "RootGroup", so a listing that starts with no group has to
       descend to find it. */
    check(avc_streams_get_for_group(config, NULL, true, &streams) == AVC_SUCCESS, "list streams");
    /* The array ends with a null pointer, so a null second place proves that exactly one stream
       was found. */
    check(streams != NULL && streams[0] != NULL && streams[1] == NULL, "one stream");
    char* name = NULL;
    check(avc_streams_get_full_name(streams[0], &name) == AVC_SUCCESS, "stream full name");
    /* The name starts at "Lab": the outer "RootGroup" is not part of it. */
    checkText(name, "Lab.Temp", "full name text");
    avc_streams_destroy_collection(streams, false);

    AvcStream* stream = NULL;
    /* The same stream again, this time looked up by its full name, which gives a single handle
       with its own destroy call. */
    check(avc_streams_resolve(&stream, "Lab.Temp", config) == AVC_SUCCESS, "resolve stream");
    char* type = NULL;
    char* version = NULL;
    check(avc_streams_get_type(&type, &version, stream) == AVC_SUCCESS, "stream type");
    checkText(type, "Reading", "type name");
    checkText(version, "1.2", "type version");
    avc_streams_destroy(stream);
}

static void walkStreamType(AvcConfig* config)
{
    AvcStreamType* type = NULL;
    /* The document says "1.2" and the call asks for "1.2.0"; a missing patch number counts as 0,
       so the two match. */
    check(avc_streamtypes_resolve(&type, "Reading", "1.2.0", config) == AVC_SUCCESS, "resolve type");
    AvcVersion* version = NULL;
    check(avc_streamtypes_get_version(type, &version) == AVC_SUCCESS, "type version");
    uint8_t major = 0, minor = 0;
    /* Starts at 9 so that the expected 0 can only come from the call. */
    uint16_t patch = 9;
    avc_version_values_get(version, &major, &minor, &patch);
    check(major == 1 && minor == 2 && patch == 0, "version values");
    avc_version_destroy(version);

    AvcStreamTypeField** fields = NULL;
    check(avc_streamtypes_fields_get(&fields, type) == AVC_SUCCESS, "fields");
    int code = 0;
    char* key = NULL;
    /* Fields come in document order: "value" is fields[0] and "unit" is fields[1]. */
    check(avc_streamtypes_field_get_key(&key, fields[1]) == AVC_SUCCESS, "field key");
    checkText(key, "unit", "field key text");
    check(avc_streamtypes_field_get_type(&code, fields[0]) == AVC_SUCCESS && code == AVC_TYPE_DOUBLE,
          "field type");
    avc_streamtypes_fields_destroy(fields, false);
    avc_streamtypes_destroy(type);
}

static void walkBroker(AvcService* service)
{
    AvcBrokerLink* mqtt = NULL;
    AvcMqttConnectionOptions* options = NULL;
    check(avc_mqtt_load(&mqtt, service) == AVC_SUCCESS, "mqtt load");
    check(avc_mqtt_get_connection_options(&options, mqtt) == AVC_SUCCESS, "options");
    char* uri = NULL;
    check(avc_mqtt_connection_options_get_server_uri(&uri, options) == AVC_SUCCESS, "server uri");
    checkText(uri, "tcp://127.0.0.1:1883", "server uri text");
    /* The 77 shows that an absent option leaves the caller's variable alone: the call must return
       AVC_OPTION_NOT_SET and the number must still be there. */
    int keepAlive = 77;
    check(avc_mqtt_connection_options_get_keep_alive_interval(&keepAlive, options) == AVC_OPTION_NOT_SET &&
              keepAlive == 77,
          "keep alive absent");
    /* These edits go through a handle into the document behind it. The interval of 15 is looked
       for twice more, in the saved text by main and in the reloaded file by checkSavedEdits. */
    check(avc_mqtt_connection_options_set_keep_alive_interval(options, 15) == AVC_SUCCESS, "set keep alive");
    check(avc_mqtt_connection_options_set_clean_session(options, true) == AVC_SUCCESS, "set clean session");
    check(avc_mqtt_connection_options_set_username(options, "tool") == AVC_SUCCESS, "set username");

    AvcMqttResource** resources = NULL;
    check(avc_mqtt_get_resources(&resources, mqtt) == AVC_SUCCESS, "resources");
    /* Starts at -1, which is no value of the document, so a call that writes nothing cannot pass
       as QoS 1. */
    int qos = -1;
    check(avc_mqtt_resource_get_qos(&qos, resources[0]) == AVC_SUCCESS && qos == 1, "resource qos");
    check(avc_mqtt_resource_set_qos(resources[0], 2) == AVC_SUCCESS, "set qos");
    avc_mqtt_resources_destroy_collection(resources, false);
    avc_mqtt_connection_options_destroy(options);
    avc_mqtt_destroy(mqtt);
}

static void walkVault(AvcService* service)
{
    AvcStreamVault* vault = NULL;
    AvcPersistenceStream** streams = NULL;
    check(avc_persistence_load(&vault, service) == AVC_SUCCESS, "persistence load");
    check(avc_persistence_streams_get(&streams, vault) == AVC_SUCCESS, "persistence streams");
    char* storage = NULL;
    /* The vault has one stream, so streams[0] is "Buffered" with its storage "disk". */
    check(avc_persistence_stream_get_storage(&storage, streams[0]) == AVC_SUCCESS, "storage");
    checkText(storage, "disk", "storage text");
    /* The false frees the stream handles together with the array. */
    avc_persistence_streams_destroy_collection(streams, false);
    avc_persistence_destroy(vault);
}

/* Loads the saved file into a second configuration and looks for walkBroker's edits there, which
   shows that they survived the way through the file. */
static void checkSavedEdits(const char* path)
{
    AvcConfig* config = NULL;
    check(avc_config_load_from_file(&config, path) == AVC_SUCCESS, "load saved file");
    AvcService** services = NULL;
    check(avc_services_get(config, &services) == AVC_SUCCESS, "services again");
    AvcBrokerLink* mqtt = NULL;
    AvcMqttConnectionOptions* options = NULL;
    avc_mqtt_load(&mqtt, services[0]);
    avc_mqtt_get_connection_options(&options, mqtt);
    /* Both variables start with values other than the expected 15 and true, so an untouched output
       fails the check. */
    int keepAlive = 0;
    bool clean = false;
    check(avc_mqtt_connection_options_get_keep_alive_interval(&keepAlive, options) == AVC_SUCCESS &&
              keepAlive == 15,
          "keep alive saved");
    check(avc_mqtt_connection_options_get_clean_session(&clean, options) == AVC_SUCCESS && clean,
          "clean session saved");
    avc_mqtt_connection_options_destroy(options);
    avc_mqtt_destroy(mqtt);
    avc_services_destroy_collection(services, false);
    avc_config_destroy(config);
}

int main(void)
{
    char directory[] = "/tmp/config-walkthrough-XXXXXX";
    /* mkdtemp writes the final name over the X characters, so the template has to be a writable
       array. Status 2 keeps a failed setup apart from failed checks. */
    if (mkdtemp(directory) == NULL)
        return 2;
    /* The directory name has 30 characters and "/global.xml" 11, so 41 and the terminator fit into
       64. */
    char path[64];
    snprintf(path, sizeof path, "%s/global.xml", directory);

    AvcConfig* config = NULL;
    check(avc_config_create_from_string(&config, document, (unsigned)strlen(document)) == AVC_SUCCESS,
          "create");
    AvcService** services = NULL;
    check(avc_services_get(config, &services) == AVC_SUCCESS, "services");
    /* Runs to the null pointer at the end of the array; the test of services itself covers a
       failed listing. Services are chosen by type name here, not by position. */
    for (AvcService** service = services; service && *service; ++service) {
        char* type = NULL;
        check(avc_services_get_type_name(*service, &type) == AVC_SUCCESS, "service type");
        if (type && strcmp(type, "BrokerLink") == 0)
            walkBroker(*service);
        else if (type && strcmp(type, "StreamVault") == 0)
            walkVault(*service);
        /* Freed after both comparisons, as the branches above still read it. */
        free(type);
    }
    avc_services_destroy_collection(services, false);
    walkStreams(config);
    walkStreamType(config);

    char* text = NULL;
    check(avc_config_save_to_string(&text, config) == AVC_SUCCESS, "save to string");
    /* The interval was set in walkBroker through handles that are gone by now, so finding it here
       shows that the edit lives in the configuration. */
    check(text != NULL && strstr(text, "KeepAliveInterval=\"15\"") != NULL, "edit in text");
    free(text);
    check(avc_config_save_to_file(config, path) == AVC_SUCCESS, "save to file");
    /* The first configuration goes before the reload, so the file alone has to carry the edits. */
    avc_config_destroy(config);
    checkSavedEdits(path);

    char buffer[32];
    /* "Config malformed" has 16 characters and fits the buffer with its terminator. */
    check(avc_strerror(AVC_CONFIG_MALFORMED, buffer, sizeof buffer) == AVC_SUCCESS &&
              strcmp(buffer, "Config malformed") == 0,
          "strerror");
    /* The file goes first because rmdir removes only an empty directory. */
    unlink(path);
    rmdir(directory);
    return failures == 0 ? 0 : 1;
}
