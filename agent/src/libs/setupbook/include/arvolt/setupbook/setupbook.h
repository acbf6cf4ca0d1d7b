/* C interface to the agent's global configuration: the document, services, streams, stream types
 * and versions. Every call returns an AVC_ status unless stated otherwise; strings handed out are
 * malloc copies released with free(); lists are NULL-terminated and released by their family's
 * destroy_collection call; handles must not outlive the configuration they were taken from. */
#ifndef ARVOLT_SETUPBOOK_H
#define ARVOLT_SETUPBOOK_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
#define AVC_HANDLE(name) class name
#else
#define AVC_HANDLE(name) typedef struct name name
#endif

AVC_HANDLE(AvcConfig);
AVC_HANDLE(AvcService);
AVC_HANDLE(AvcStream);
AVC_HANDLE(AvcStreamType);
AVC_HANDLE(AvcStreamTypeField);
AVC_HANDLE(AvcVersion);
#ifdef __cplusplus
struct AvcStreamsGroup;
extern "C" {
#else
typedef struct AvcStreamsGroup AvcStreamsGroup;
#endif

#define AVC_SUCCESS 0
#define AVC_UNKNOWN_ERROR (-1)
#define AVC_CONFIG_MALFORMED (-2)
#define AVC_INVALID_PARAM (-3)
#define AVC_NOT_IMPLEMENTED (-4)
#define AVC_BUFFER_TOO_SHORT (-5)
#define AVC_OUT_OF_MEMORY (-6)
#define AVC_FILE_NOT_FOUND (-7)
#define AVC_IO_FAILURE (-8)
#define AVC_OPTION_NOT_SET (-9)
#define AVC_NOT_FOUND (-10)

/* Entry type codes given by avc_streamtypes_field_get_type. */
#define AVC_TYPE_INT8 1
#define AVC_TYPE_INT16 2
#define AVC_TYPE_INT32 3
#define AVC_TYPE_INT64 4
#define AVC_TYPE_UINT8 5
#define AVC_TYPE_UINT16 6
#define AVC_TYPE_UINT32 7
#define AVC_TYPE_UINT64 8
#define AVC_TYPE_FLOAT 9
#define AVC_TYPE_DOUBLE 10
#define AVC_TYPE_BOOL 11
#define AVC_TYPE_STRING 12

/* The calling thread's last-error text, NULL until its first failure; freed when the thread ends. */
#ifdef __cplusplus
extern thread_local char* avc_errstring;
#else
extern _Thread_local char* avc_errstring;
#endif

/* Document */
int avc_config_load_from_file(AvcConfig** config, const char* filename);
int avc_config_create_from_string(AvcConfig** config, const char* content, unsigned int length);
void avc_config_destroy(AvcConfig* config);
int avc_config_save_to_string(char** output, const AvcConfig* config);
/* Written through a private temporary file in the target's directory, renamed over the target. */
int avc_config_save_to_file(const AvcConfig* config, const char* filename);
int avc_strerror(int status, char* buffer, unsigned int size);
const char* avc_last_error_str(void);

/* Versions */
int avc_version_from_string(const char* text, AvcVersion** version);
int avc_version_values_get(const AvcVersion* version, uint8_t* major, uint8_t* minor, uint16_t* patch);
int avc_version_compare(const AvcVersion* left, const AvcVersion* right);
int avc_version_destroy(AvcVersion* version);

/* Services */
int avc_services_get(const AvcConfig* config, AvcService*** services);
int avc_services_destroy_collection(AvcService** services, bool shallow);
int avc_services_destroy(AvcService* service);
int avc_services_get_name(const AvcService* service, char** name);
int avc_services_get_type_name(const AvcService* service, char** type_name);

/* Streams */
int avc_streams_get_for_group(const AvcConfig* config, AvcStreamsGroup* group, bool recursive,
                              AvcStream*** streams);
int avc_streams_resolve(AvcStream** stream, const char* full_name, const AvcConfig* config);
int avc_streams_destroy_collection(AvcStream** streams, bool shallow);
int avc_streams_destroy(AvcStream* stream);
int avc_streams_get_name(const AvcStream* stream, char** name);
int avc_streams_get_full_name(const AvcStream* stream, char** full_name);
int avc_streams_get_type(char** type_name, char** type_version, const AvcStream* stream);
int avc_streams_group_get_root(const AvcConfig* config, AvcStreamsGroup** group);
int avc_streams_group_destroy(AvcStreamsGroup* group);
int avc_streams_subgroups_get(const AvcConfig* config, AvcStreamsGroup* group, AvcStreamsGroup*** subgroups);

/* Stream types */
int avc_streamtypes_resolve(AvcStreamType** stream_type, const char* full_name, const char* version,
                            const AvcConfig* config);
int avc_streamtypes_destroy(AvcStreamType* stream_type);
int avc_streamtypes_get_name(const AvcStreamType* stream_type, char** name);
int avc_streamtypes_get_full_name(const AvcStreamType* stream_type, char** full_name);
int avc_streamtypes_get_version(const AvcStreamType* stream_type, AvcVersion** version);
int avc_streamtypes_fields_get(AvcStreamTypeField*** fields, const AvcStreamType* stream_type);
int avc_streamtypes_fields_destroy(AvcStreamTypeField** fields, bool shallow);
int avc_streamtypes_field_destroy(AvcStreamTypeField* field);
int avc_streamtypes_field_get_key(char** key, const AvcStreamTypeField* field);
int avc_streamtypes_field_get_type(int* type, const AvcStreamTypeField* field);

#ifdef __cplusplus
}
#endif

#undef AVC_HANDLE

#endif
