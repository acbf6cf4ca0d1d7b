#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/RefCountedObject.h>

namespace Poco {
namespace OSP {

// Base of every object kept in the service registry.
class Service : public Poco::RefCountedObject
{
public:
    using Ptr = Poco::AutoPtr<Service>;

protected:
    ~Service() override;
};

} // namespace OSP
} // namespace Poco
