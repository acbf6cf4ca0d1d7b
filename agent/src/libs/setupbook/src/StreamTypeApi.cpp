/*
 * C entry points for resolving stream types and reading their names, versions and fields. A
 * resolved type gives access to its fields as an array, and each field in turn gives its key and
 * type code. Objects and arrays handed out have matching destroy functions here, except versions,
 * which go to avc_version_destroy. Calls into the classes run inside tryCatch.
 */
#include <arvolt/setupbook/AvcConfig.h>
#include <arvolt/setupbook/AvcStreamTypeField.h>
#include <arvolt/setupbook/AvcStreamTypeInTree.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

extern "C" {

int avc_streamtypes_resolve(AvcStreamType** stream_type, const char* full_name, const char* version,
                            const AvcConfig* config)
{
    if (stream_type == nullptr)
        return returnError(AVC_INVALID_PARAM, "stream must be an initialized placeholder");
    if (full_name == nullptr)
        return returnError(AVC_INVALID_PARAM, "full_name cannot be NULL");
    if (config == nullptr)
        return returnError(AVC_INVALID_PARAM, "AvcConfig must be initialized");
    return tryCatch([&] {
        // A null version becomes an empty string, which asks for the newest version; "2.1" asks
        // for exactly 2.1.0.
        return AvcStreamTypeInTree::resolveStreamType(*config, full_name, version ? version : "",
                                                      stream_type);
    });
}

int avc_streamtypes_destroy(AvcStreamType* stream_type)
{
    // The inner status is ignored, so callers cannot detect a failed release from the return
    // value.
    tryCatch([&] { return deleteAvcObject(stream_type); });
    return AVC_SUCCESS;
}

int avc_streamtypes_get_name(const AvcStreamType* stream_type, char** name)
{
    // This form of returnError records a generic message, so a null argument replaces the thread's
    // previous error text, unlike in the service and stream getters.
    if (stream_type == nullptr || name == nullptr)
        return returnError(AVC_INVALID_PARAM);
    return tryCatch([&] { return stream_type->getName(name); });
}

int avc_streamtypes_get_full_name(const AvcStreamType* stream_type, char** full_name)
{
    if (stream_type == nullptr || full_name == nullptr)
        return returnError(AVC_INVALID_PARAM);
    return tryCatch([&] { return stream_type->getFullName(full_name); });
}

int avc_streamtypes_get_version(const AvcStreamType* stream_type, AvcVersion** version)
{
    if (stream_type == nullptr || version == nullptr)
        return returnError(AVC_INVALID_PARAM);
    // Creates a separate version object, which the caller must release in addition to the stream
    // type.
    return tryCatch([&] { return stream_type->getVersion(version); });
}

int avc_streamtypes_fields_get(AvcStreamTypeField*** fields, const AvcStreamType* stream_type)
{
    if (fields == nullptr || stream_type == nullptr)
        return returnError(AVC_INVALID_PARAM);
    // The resulting array is what avc_streamtypes_fields_destroy expects back; single fields go to
    // avc_streamtypes_field_destroy.
    return tryCatch([&] { return stream_type->getFields(fields); });
}

int avc_streamtypes_fields_destroy(AvcStreamTypeField** fields, bool shallow)
{
    tryCatch([&] { return freeCollection(fields, shallow); });
    return AVC_SUCCESS;
}

int avc_streamtypes_field_destroy(AvcStreamTypeField* field)
{
    tryCatch([&] { return deleteAvcObject(field); });
    return AVC_SUCCESS;
}

int avc_streamtypes_field_get_key(char** key, const AvcStreamTypeField* field)
{
    if (key == nullptr || field == nullptr)
        return returnError(AVC_INVALID_PARAM);
    return tryCatch([&] { return field->getKey(key); });
}

int avc_streamtypes_field_get_type(int* type, const AvcStreamTypeField* field)
{
    if (type == nullptr || field == nullptr)
        return returnError(AVC_INVALID_PARAM);
    // An unknown type name throws before the output is written, so the caller's value is unchanged
    // on failure.
    return tryCatch([&] { return field->getType(type); });
}

} // extern "C"
