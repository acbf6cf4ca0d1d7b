#pragma once

#include "Poco/OSP/Properties.h"
#include "Poco/OSP/Service.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/RefCountedObject.h>

#include <string>

namespace Poco {
namespace OSP {

// One registration of the service registry: a name, its properties and the service.
class ServiceRef : public Poco::RefCountedObject
{
public:
    using Ptr = Poco::AutoPtr<ServiceRef>;

    ServiceRef(std::string const& name, Properties const& properties, Service::Ptr instance);

    std::string const& name() const { return _name; }
    Properties const& properties() const { return _properties; }
    Service::Ptr instance() const { return _instance; }

    // The instance as S: Poco::NullPointerException without one, Poco::BadCastException for another class.
    template <class S> Poco::AutoPtr<S> castedInstance() const
    {
        Service::Ptr instance = _instance;
        if (instance.isNull())
            throw Poco::NullPointerException("Service has no instance", _name);
        S* casted = dynamic_cast<S*>(instance.get());
        if (!casted)
            throw Poco::BadCastException("Service is of another class", _name);
        return Poco::AutoPtr<S>(casted, true);
    }

protected:
    ~ServiceRef() override;

private:
    std::string _name;
    Properties _properties;
    Service::Ptr _instance;
};

} // namespace OSP
} // namespace Poco
