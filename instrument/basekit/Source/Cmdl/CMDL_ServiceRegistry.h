#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

namespace BSS {
class ServiceI;
}

namespace CMDL {

class ModuleI;

// Per service name: the service, the module offering it and the modules using it. Registration is not
// offered by this library, so the map stays empty unless a derived registry fills it.
class ServiceRegistryC
{
public:
    class ServiceMapDataC
    {
    public:
        ServiceMapDataC(BSS::ServiceI& service, const ModuleI& provider)
            : m_roService(service), m_roProvider(provider)
        {
        }
        BSS::ServiceI& m_roService;
        const ModuleI& m_roProvider;
        std::map<const ModuleI*, std::string> m_oUsers;
    };

    ServiceRegistryC();
    virtual ~ServiceRegistryC();
    ServiceRegistryC(const ServiceRegistryC&) = delete;
    ServiceRegistryC& operator=(const ServiceRegistryC&) = delete;

    static ServiceRegistryC* getInstance() { return c_poInstance; }

    int registerService(const ModuleI& provider, BSS::ServiceI& service);
    int unregisterService(const ModuleI& provider, const BSS::ServiceI& service);
    int unregisterModule(const ModuleI& provider, bool flag);
    BSS::ServiceI* acquireService(const ModuleI& user, const std::string& name);
    int releaseService(const ModuleI& user, const std::string& name);
    bool isUsed(const boost::shared_ptr<ServiceMapDataC>& data) const;
    void reset();
    BSS::TSK::SubjectC& getServiceSubject() { return m_oServiceSubject; }

protected:
    // For registries that fill the map by their own means.
    void putService(BSS::ServiceI& service, const ModuleI& provider);
    boost::shared_ptr<ServiceMapDataC> findService(const std::string& name) const;

private:
    static ServiceRegistryC* c_poInstance;

    BSS::TSK::SubjectC m_oServiceSubject;
    std::map<std::string, boost::shared_ptr<ServiceMapDataC>> m_oServices;
};

} // namespace CMDL
