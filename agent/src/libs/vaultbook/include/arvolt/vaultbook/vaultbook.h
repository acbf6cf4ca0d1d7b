/* C interface to the buffered streams configured in the node of one persistence service.
 * Entry point: a service handle from avc_services_get. Read only. */
#ifndef ARVOLT_VAULTBOOK_H
#define ARVOLT_VAULTBOOK_H

#include <arvolt/setupbook/setupbook.h>

#ifdef __cplusplus
class AvcStreamVault;
class AvcPersistenceStream;
extern "C" {
#else
typedef struct AvcStreamVault AvcStreamVault;
typedef struct AvcPersistenceStream AvcPersistenceStream;
#endif

int avc_persistence_load(AvcStreamVault** persistence, const AvcService* service);
int avc_persistence_destroy(AvcStreamVault* persistence);
int avc_persistence_streams_get(AvcPersistenceStream*** streams, const AvcStreamVault* persistence);
int avc_persistence_streams_destroy_collection(AvcPersistenceStream** streams, bool shallow);
int avc_persistence_streams_destroy(AvcPersistenceStream* stream);
int avc_persistence_stream_get_name(char** name, const AvcPersistenceStream* stream);
int avc_persistence_stream_get_source(char** source, const AvcPersistenceStream* stream);
int avc_persistence_stream_get_observe(char** observe, const AvcPersistenceStream* stream);
/* The empty text for a stream kept without a named storage. */
int avc_persistence_stream_get_storage(char** storage, const AvcPersistenceStream* stream);

#ifdef __cplusplus
}
#endif

#endif
