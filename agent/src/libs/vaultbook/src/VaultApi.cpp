/*
 * Puts the C functions in front of the C++ wrappers. Functions that yield a result first reject
 * null arguments with AVC_INVALID_PARAM, then run the wrapper's method inside tryCatch. The
 * destroy functions do no such check and report success whatever happens inside.
 */
#include <arvolt/setupbook/AvcService.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/vaultbook/AvcPersistenceStream.h>
#include <arvolt/vaultbook/AvcStreamVault.h>
#include <arvolt/vaultbook/vaultbook.h>

namespace {

using Getter = int (AvcPersistenceStream::*)(char**) const;

// Shared path of the four attribute getters, which differ just in the member pointer they pass.
// The null check comes before tryCatch, so a rejected call leaves the last error text as it was.
int getAttribute(char** out, AvcPersistenceStream const* stream, Getter getter)
{
    if (out == nullptr || stream == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return (stream->*getter)(out); });
}

} // namespace

extern "C" {

int avc_persistence_load(AvcStreamVault** persistence, const AvcService* service)
{
    // A service handle without an element is refused here as well, since the wrapper reads its
    // children later.
    if (persistence == nullptr || service == nullptr || service->element() == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return AvcStreamVault::fromElement(persistence, service->element()); });
}

int avc_persistence_destroy(AvcStreamVault* persistence)
{
    // The status of the deletion is dropped, so callers get AVC_SUCCESS for a null handle too.
    tryCatch([&] { return deleteAvcObject(persistence); });
    return AVC_SUCCESS;
}

int avc_persistence_streams_get(AvcPersistenceStream*** streams, const AvcStreamVault* persistence)
{
    if (streams == nullptr || persistence == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return persistence->getStreams(streams); });
}

int avc_persistence_streams_destroy_collection(AvcPersistenceStream** streams, bool shallow)
{
    // With shallow true just the array goes, and each stream must then be destroyed on its own;
    // with false the streams go with it.
    tryCatch([&] { return freeCollection(streams, shallow); });
    return AVC_SUCCESS;
}

int avc_persistence_streams_destroy(AvcPersistenceStream* stream)
{
    tryCatch([&] { return deleteAvcObject(stream); });
    return AVC_SUCCESS;
}

int avc_persistence_stream_get_name(char** name, const AvcPersistenceStream* stream)
{
    return getAttribute(name, stream, &AvcPersistenceStream::getName);
}

int avc_persistence_stream_get_source(char** source, const AvcPersistenceStream* stream)
{
    return getAttribute(source, stream, &AvcPersistenceStream::getSource);
}

int avc_persistence_stream_get_observe(char** observe, const AvcPersistenceStream* stream)
{
    return getAttribute(observe, stream, &AvcPersistenceStream::getObserve);
}

int avc_persistence_stream_get_storage(char** storage, const AvcPersistenceStream* stream)
{
    return getAttribute(storage, stream, &AvcPersistenceStream::getStorage);
}

} // extern "C"
