/*
 * C entry points for listing, resolving, reading and releasing streams, plus handles for the root
 * stream group. Most of the work is passed to AvcStreamInTree inside tryCatch, so exceptions
 * arrive as status codes. Listing fills a temporary vector that is converted to a null-terminated
 * array, while resolving creates one object for the caller to release.
 */
#include "XmlPath.h"

#include <arvolt/setupbook/AvcConfig.h>
#include <arvolt/setupbook/AvcStreamInTree.h>
#include <arvolt/setupbook/AvcStreamsGroup.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

extern "C" {

// The group must be null, which stands for the root; getStreamsForGroup answers other values with
// AVC_NOT_IMPLEMENTED.
int avc_streams_get_for_group(const AvcConfig* config, AvcStreamsGroup* group, bool recursive,
                              AvcStream*** streams)
{
    if (config == nullptr || streams == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] {
        std::vector<AvcStream*> items;
        int status = AvcStreamInTree::getStreamsForGroup(*config, group, recursive, items);
        // On another status the temporary vector is dropped and the output array pointer is not
        // written.
        if (status == AVC_SUCCESS)
            toNullTerminatedArray(items, streams);
        return status;
    });
}

int avc_streams_resolve(AvcStream** stream, const char* full_name, const AvcConfig* config)
{
    if (stream == nullptr)
        return returnError(AVC_INVALID_PARAM, "stream must be an initialized placeholder");
    if (full_name == nullptr)
        return returnError(AVC_INVALID_PARAM, "full_name cannot be NULL");
    if (config == nullptr)
        return returnError(AVC_INVALID_PARAM, "AvcConfig must be initialized");
    // The conversion of full_name to std::string happens inside the lambda, so even a failed
    // allocation there becomes a status code.
    return tryCatch([&] { return AvcStreamInTree::resolveStream(*config, full_name, stream); });
}

int avc_streams_destroy_collection(AvcStream** streams, bool shallow)
{
    // Cleanup reports success whatever happens inside; an exception shows up only as the thread's
    // last error message.
    tryCatch([&] { return freeCollection(streams, shallow); });
    return AVC_SUCCESS;
}

int avc_streams_destroy(AvcStream* stream)
{
    tryCatch([&] { return deleteAvcObject(stream); });
    return AVC_SUCCESS;
}

int avc_streams_get_name(const AvcStream* stream, char** name)
{
    // Returns the bare code, so the thread's last message remains that of an earlier failure.
    if (stream == nullptr || name == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return stream->getName(name); });
}

int avc_streams_get_full_name(const AvcStream* stream, char** full_name)
{
    if (stream == nullptr || full_name == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return stream->getFullName(full_name); });
}

int avc_streams_get_type(char** type_name, char** type_version, const AvcStream* stream)
{
    if (type_name == nullptr)
        return returnError(AVC_INVALID_PARAM, "`type_name` must be an initialized placeholder");
    if (stream == nullptr)
        return returnError(AVC_INVALID_PARAM, "AvcStream must be initialized");
    // type_version is left unchecked because it may be null, in which case getType skips the
    // version.
    return tryCatch([&] { return stream->getType(type_name, type_version); });
}

// Both pointers must be valid, since they are used without a check. The handle is created even if
// the document has no root group; it then holds a null element.
int avc_streams_group_get_root(const AvcConfig* config, AvcStreamsGroup** group)
{
    *group = new AvcStreamsGroup{
        setupbook::elementAt(config->document(), {"GlobalConfig", "StreamRepository", "Group"})};
    return AVC_SUCCESS;
}

int avc_streams_group_destroy(AvcStreamsGroup* group)
{
    // A null group is accepted, as deleting null has no effect.
    delete group;
    return AVC_SUCCESS;
}

int avc_streams_subgroups_get(const AvcConfig*, AvcStreamsGroup*, AvcStreamsGroup***)
{
    return AVC_NOT_IMPLEMENTED;
}

} // extern "C"
