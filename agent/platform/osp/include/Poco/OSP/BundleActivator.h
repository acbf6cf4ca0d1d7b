#pragma once

#include "Poco/OSP/BundleContext.h"

namespace Poco {
namespace OSP {

// The class a bundle's library names in its class-loader manifest; a new one runs per start.
class BundleActivator
{
public:
    BundleActivator();
    virtual void start(BundleContext::Ptr context) = 0;
    virtual void stop(BundleContext::Ptr context) = 0;
    virtual ~BundleActivator();

    BundleActivator(BundleActivator const&) = delete;
    BundleActivator& operator=(BundleActivator const&) = delete;
};

} // namespace OSP
} // namespace Poco
