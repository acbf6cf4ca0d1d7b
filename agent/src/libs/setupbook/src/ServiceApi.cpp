/*
 * C entry points for listing services, reading their attributes and releasing them. Null arguments
 * to the reading functions give AVC_INVALID_PARAM without recording a message, and the remaining
 * work runs inside tryCatch.
 */
#include <arvolt/setupbook/AvcConfig.h>
#include <arvolt/setupbook/AvcService.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

extern "C" {

int avc_services_get(const AvcConfig* config, AvcService*** services)
{
    if (config == nullptr || services == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] {
        std::vector<AvcService*> items;
        int status = AvcService::getServices(*config, items);
        // The array is built only on success, so the caller's pointer stays unchanged when the
        // repository section is missing.
        if (status == AVC_SUCCESS)
            toNullTerminatedArray(items, services);
        return status;
    });
}

int avc_services_destroy_collection(AvcService** services, bool shallow)
{
    // The status is dropped on purpose of the return below: callers get AVC_SUCCESS even if the
    // release throws, though such a failure still replaces the thread's error message.
    tryCatch([&] { return freeCollection(services, shallow); });
    return AVC_SUCCESS;
}

int avc_services_destroy(AvcService* service)
{
    tryCatch([&] { return deleteAvcObject(service); });
    return AVC_SUCCESS;
}

int avc_services_get_name(const AvcService* service, char** name)
{
    if (service == nullptr || name == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return service->getName(name); });
}

int avc_services_get_type_name(const AvcService* service, char** type_name)
{
    if (service == nullptr || type_name == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] { return service->getTypeName(type_name); });
}

} // extern "C"
