#pragma once

#include <string>

namespace CMDL {
class ModuleI;
}

namespace BSS {

// A named object that one module offers to others.
class ServiceI
{
public:
    ServiceI() = default;
    virtual ~ServiceI() = default;
    virtual const std::string& getName() const = 0;
};

class ServiceBaseC : public virtual ServiceI
{
public:
    explicit ServiceBaseC(const std::string& name);
    const std::string& getName() const override { return m_strName; }

protected:
    std::string m_strName;
};

// A service that decides which modules may use it.
class ProtectingServiceI : public ServiceBaseC
{
public:
    explicit ProtectingServiceI(const std::string& name) : ServiceBaseC(name) {}
    virtual bool isAccessAllowed(const CMDL::ModuleI& user) const = 0;
    virtual void revokeAccess(const CMDL::ModuleI& user) = 0;
};

} // namespace BSS
