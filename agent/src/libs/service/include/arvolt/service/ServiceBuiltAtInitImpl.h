/*
 * Defines the members of ServiceBuiltAtInit, whose implementation exists only from the first init
 * on.
 */
#pragma once

#include <arvolt/service/ServiceBuiltAtInit.h>

#include <stdexcept>
#include <string>

namespace arvolt {

template <class Private>
ServiceBuiltAtInit<Private>::ServiceBuiltAtInit(Poco::Logger& logger) : Service(logger)
{
}

// Defaulted here rather than in the class, because destroying d needs the complete Private.
template <class Private> ServiceBuiltAtInit<Private>::~ServiceBuiltAtInit() = default;

template <class Private> void ServiceBuiltAtInit<Private>::init(INode const& node, ServiceArgs const& args)
{
    d = Private::create(getLogger(), args);
    // If this throws, the new implementation stays in d and the earlier one is already gone.
    d->init(node, args);
}

template <class Private> void ServiceBuiltAtInit<Private>::shutdown()
{
    if (d) {
        d->shutdown();
    }
}

template <class Private> Private& ServiceBuiltAtInit<Private>::implementation(char const* serviceName) const
{
    if (!d) {
        throw std::logic_error(std::string(serviceName) + " is not initialised");
    }
    return *d;
}

} // namespace arvolt
