/*
 * Keeps services by name together with the modules using them, and publishes itself as the
 * process-wide instance. The public registration calls return an error and leave the map alone;
 * entries come in through putService. acquireService then notes the asking module in the entry,
 * and releaseService takes it out again.
 */
#include "Cmdl/CMDL_ServiceRegistry.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Os/BSS_HAL_TypeName.h"
#include "Cmdl/BSS_Service.h"
#include "Cmdl/CMDL_Module.h"

#include <boost/make_shared.hpp>

namespace CMDL {

ServiceRegistryC* ServiceRegistryC::c_poInstance = nullptr;

ServiceRegistryC::ServiceRegistryC() : m_oServiceSubject(1)
{
    if (c_poInstance != nullptr) {
        SYS_Assert("c_poInstance == __null", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    // The newest registry takes over even after the assert.
    c_poInstance = this;
}

ServiceRegistryC::~ServiceRegistryC()
{
    // A registry that has been replaced must not clear the pointer to its successor.
    if (c_poInstance == this) {
        c_poInstance = nullptr;
    }
    reset();
}

int ServiceRegistryC::registerService(const ModuleI&, BSS::ServiceI&)
{
    return RC_FAILED;
}

int ServiceRegistryC::unregisterService(const ModuleI&, const BSS::ServiceI&)
{
    return RC_INVALID_PARAM;
}

int ServiceRegistryC::unregisterModule(const ModuleI&, bool)
{
    return RC_INVALID_PARAM;
}

boost::shared_ptr<ServiceRegistryC::ServiceMapDataC>
ServiceRegistryC::findService(const std::string& name) const
{
    const auto found = m_oServices.find(name);
    return found != m_oServices.end() ? found->second : boost::shared_ptr<ServiceMapDataC>();
}

BSS::ServiceI* ServiceRegistryC::acquireService(const ModuleI& user, const std::string& name)
{
    const boost::shared_ptr<ServiceMapDataC> data = findService(name);
    if (!data) {
        return nullptr;
    }
    // A user is noted once however often it acquires, so one release ends its use: after two
    // acquires the first release gives RC_OK and the second RC_INVALID_PARAM.
    if (data->m_oUsers.count(&user) == 0) {
        data->m_oUsers[&user] = BSS::HAL::getTypeNameOf(user);
    }
    // Points to the provider's own object, which must outlive its use; the entry holds only a
    // reference.
    return &data->m_roService;
}

int ServiceRegistryC::releaseService(const ModuleI& user, const std::string& name)
{
    const boost::shared_ptr<ServiceMapDataC> data = findService(name);
    if (!data) {
        return RC_INVALID_PARAM;
    }
    return data->m_oUsers.erase(&user) != 0 ? RC_OK : RC_INVALID_PARAM;
}

bool ServiceRegistryC::isUsed(const boost::shared_ptr<ServiceMapDataC>& data) const
{
    return data && !data->m_oUsers.empty();
}

void ServiceRegistryC::reset()
{
    m_oServices.clear();
}

void ServiceRegistryC::putService(BSS::ServiceI& service, const ModuleI& provider)
{
    // Registering a name again replaces the entry, and the users noted in the old one are lost.
    m_oServices[service.getName()] = boost::make_shared<ServiceMapDataC>(service, provider);
}

} // namespace CMDL
