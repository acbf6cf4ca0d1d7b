/*
 * Forwards a module's service requests to the process-wide registry and adds the module as the one
 * asking. The registry is looked up again for each call, so a context may be created before it and
 * outlive it. Without a registry the lookup asserts, and the caller gets null, RC_FAILED or a
 * substitute subject.
 */
#include "Cmdl/CMDL_ModuleContext.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Cmdl/BSS_Service.h"
#include "Cmdl/CMDL_ServiceRegistry.h"

namespace CMDL {

namespace {

ServiceRegistryC* registry()
{
    ServiceRegistryC* poServiceRegistry = ServiceRegistryC::getInstance();
    if (poServiceRegistry == nullptr) {
        SYS_Assert("poServiceRegistry != __null", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    return poServiceRegistry;
}

} // namespace

BSS::ServiceI* ModuleContextC::acquireService(const std::string& name) const
{
    ServiceRegistryC* r = registry();
    return r != nullptr ? r->acquireService(m_roModule, name) : nullptr;
}

int ModuleContextC::releaseService(const std::string& name) const
{
    ServiceRegistryC* r = registry();
    return r != nullptr ? r->releaseService(m_roModule, name) : RC_FAILED;
}

int ModuleContextC::releaseService(const BSS::ServiceI* service) const
{
    // Answered before the registry is looked up, so null gives an error code without an assert.
    if (service == nullptr) {
        return RC_INVALID_PARAM;
    }
    // Only the name counts from here on; the object itself is not compared with the registered
    // one.
    return releaseService(service->getName());
}

int ModuleContextC::registerService(BSS::ServiceI& service) const
{
    ServiceRegistryC* r = registry();
    return r != nullptr ? r->registerService(m_roModule, service) : RC_FAILED;
}

int ModuleContextC::unregisterService(const BSS::ServiceI& service) const
{
    ServiceRegistryC* r = registry();
    return r != nullptr ? r->unregisterService(m_roModule, service) : RC_FAILED;
}

int ModuleContextC::unregisterModule(bool flag) const
{
    ServiceRegistryC* r = registry();
    return r != nullptr ? r->unregisterModule(m_roModule, flag) : RC_FAILED;
}

BSS::TSK::SubjectC& ModuleContextC::getServiceSubject() const
{
    // A reference cannot be null, so callers without a registry share this object. It has no link
    // to the subject of a registry created later.
    static BSS::TSK::SubjectC s_oNoRegistrySubject(1);
    ServiceRegistryC* r = registry();
    return r != nullptr ? r->getServiceSubject() : s_oNoRegistrySubject;
}

} // namespace CMDL
