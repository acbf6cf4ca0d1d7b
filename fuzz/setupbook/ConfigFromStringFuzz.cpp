// Any bytes as a configuration document: parse, walk every section the API reads, save, free.
#include <arvolt/brokerbook/brokerbook.h>
#include <arvolt/setupbook/setupbook.h>
#include <arvolt/vaultbook/vaultbook.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Getters hand results out through pointers, and a result is used and released only after
// AVC_SUCCESS. Each service is tried both as a broker link and as a vault, whatever its type; a
// load that fails just skips that section.
void walkService(AvcService* service)
{
    // Shared by several getters below. After each free it still holds the old address, so it may
    // be read only after another getter has succeeded.
    char* text = nullptr;
    // The out-pointer comes second here, while the avc_mqtt and avc_persistence calls below take
    // it first.
    if (avc_services_get_name(service, &text) == AVC_SUCCESS)
        std::free(text);
    AvcBrokerLink* mqtt = nullptr;
    if (avc_mqtt_load(&mqtt, service) == AVC_SUCCESS) {
        AvcMqttConnectionOptions* options = nullptr;
        if (avc_mqtt_get_connection_options(&options, mqtt) == AVC_SUCCESS) {
            // The status of the getter is ignored, so the variable starts at a known value; the
            // number itself is not used.
            int number = 0;
            avc_mqtt_connection_options_get_keep_alive_interval(&number, options);
            if (avc_mqtt_connection_options_get_server_uri(&text, options) == AVC_SUCCESS)
                std::free(text);
            // Done after the reads, so they see the options as loaded from the document.
            avc_mqtt_connection_options_set_clean_session(options, true);
            avc_mqtt_connection_options_destroy(options);
        }
        AvcMqttResource** resources = nullptr;
        if (avc_mqtt_get_resources(&resources, mqtt) == AVC_SUCCESS) {
            // The array ends with a null entry and carries no count. An empty collection is an
            // array whose first entry is null, and the loop body is then skipped.
            for (AvcMqttResource** r = resources; *r; ++r) {
                int qos = 0;
                avc_mqtt_resource_get_qos(&qos, *r);
            }
            avc_mqtt_resources_destroy_collection(resources, false);
        }
        // Options and resources were obtained from this link and are released before it. Keep this
        // inner-first order when adding another getter.
        avc_mqtt_destroy(mqtt);
    }
    AvcStreamVault* vault = nullptr;
    if (avc_persistence_load(&vault, service) == AVC_SUCCESS) {
        AvcPersistenceStream** streams = nullptr;
        if (avc_persistence_streams_get(&streams, vault) == AVC_SUCCESS) {
            for (AvcPersistenceStream** s = streams; *s; ++s) {
                if (avc_persistence_stream_get_observe(&text, *s) == AVC_SUCCESS)
                    std::free(text);
            }
            avc_persistence_streams_destroy_collection(streams, false);
        }
        avc_persistence_destroy(vault);
    }
}

// Follows each stream from its full name back to a stream, then to its type name and version, the
// resolved type and its fields. Each stage needs the result of the one before, and a failure only
// ends the walk for that stream.
void walkStreams(AvcConfig* config)
{
    AvcStream** streams = nullptr;
    if (avc_streams_get_for_group(config, nullptr, true, &streams) != AVC_SUCCESS)
        return;
    for (AvcStream** s = streams; *s; ++s) {
        char* fullName = nullptr;
        // Nothing has been allocated for this stream yet, so skipping it leaves nothing to free.
        if (avc_streams_get_full_name(*s, &fullName) != AVC_SUCCESS)
            continue;
        AvcStream* resolved = nullptr;
        if (avc_streams_resolve(&resolved, fullName, config) == AVC_SUCCESS) {
            char* type = nullptr;
            char* version = nullptr;
            if (avc_streams_get_type(&type, &version, resolved) == AVC_SUCCESS) {
                AvcStreamType* streamType = nullptr;
                if (avc_streamtypes_resolve(&streamType, type, version, config) == AVC_SUCCESS) {
                    AvcStreamTypeField** fields = nullptr;
                    if (avc_streamtypes_fields_get(&fields, streamType) == AVC_SUCCESS) {
                        for (AvcStreamTypeField** f = fields; *f; ++f) {
                            int code = 0;
                            avc_streamtypes_field_get_type(&code, *f);
                        }
                        avc_streamtypes_fields_destroy(fields, false);
                    }
                    avc_streamtypes_destroy(streamType);
                }
                std::free(type);
            }
            std::free(version);
            avc_streams_destroy(resolved);
        }
        std::free(fullName);
    }
    avc_streams_destroy_collection(streams, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AvcConfig* config = nullptr;
    // The length is passed along because the input bytes have no terminating zero.
    if (avc_config_create_from_string(&config, reinterpret_cast<const char*>(data),
                                      static_cast<unsigned>(size)) != AVC_SUCCESS)
        return 0;
    AvcService** services = nullptr;
    if (avc_services_get(config, &services) == AVC_SUCCESS) {
        for (AvcService** s = services; *s; ++s)
            walkService(*s);
        avc_services_destroy_collection(services, false);
    }
    // Both walks run before the save, so the text is written from a configuration that has already
    // been through every getter.
    walkStreams(config);
    char* text = nullptr;
    if (avc_config_save_to_string(&text, config) == AVC_SUCCESS)
        std::free(text);
    // Goes last, since the services and streams above were all obtained from this configuration.
    avc_config_destroy(config);
    return 0;
}
