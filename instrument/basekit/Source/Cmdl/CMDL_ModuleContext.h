#pragma once

#include <string>

namespace BSS {
class ServiceI;
namespace TSK {
class SubjectC;
}
} // namespace BSS

namespace CMDL {

class ModuleI;

// What a module uses to reach the services of others: every request goes, with the module, to the
// process-wide service registry.
class ModuleContextC
{
public:
    explicit ModuleContextC(const ModuleI& module) : m_roModule(module) {}
    virtual ~ModuleContextC() = default;

    BSS::ServiceI* acquireService(const std::string& name) const;
    int releaseService(const std::string& name) const;
    int releaseService(const BSS::ServiceI* service) const;
    int registerService(BSS::ServiceI& service) const;
    int unregisterService(const BSS::ServiceI& service) const;
    int unregisterModule(bool flag) const;
    BSS::TSK::SubjectC& getServiceSubject() const;

private:
    const ModuleI& m_roModule;
};

} // namespace CMDL
