/*
 * Defines the members of ForwardingService, choosing at compile time between the implementation's
 * own member and the base's. The traits in forwarding look at what Private offers, which is why
 * its full definition must be visible where the template is instantiated.
 */
#pragma once

#include <arvolt/service/ForwardingService.h>

#include <type_traits>
#include <utility>

namespace arvolt {

namespace forwarding {

// Detected by whether the call compiles from here, so a shutdown that is private or needs
// arguments counts as none and the base's runs silently instead.
template <class P, class = void> struct HasShutdown : std::false_type
{
};
template <class P>
struct HasShutdown<P, std::void_t<decltype(std::declval<P&>().shutdown())>> : std::true_type
{
};

template <class P, class = void> struct HasSerialize : std::false_type
{
};
template <class P>
struct HasSerialize<
    P, std::void_t<decltype(std::declval<P&>().serialize(std::declval<core::serialization::INode&>()))>>
    : std::true_type
{
};

// An implementation that declares `static constexpr bool shutdownWhenDestroyed = true;` is shut
// down by the service's destructor as well, for whatever a missed shutdown left.
template <class P, class = void> struct ShutsDownWhenDestroyed : std::false_type
{
};
// A flag that is present but false falls back to the primary template, like no flag.
template <class P>
struct ShutsDownWhenDestroyed<P, std::enable_if_t<P::shutdownWhenDestroyed>> : std::true_type
{
};

template <class P> std::unique_ptr<P> makeImplementation(Poco::Logger& logger)
{
    if constexpr (std::is_constructible<P, Poco::Logger&>::value)
        return std::make_unique<P>(logger);
    else
        return std::make_unique<P>();
}

} // namespace forwarding

template <class Private>
ForwardingService<Private>::ForwardingService(Poco::Logger& logger)
    : ForwardingService(logger, forwarding::makeImplementation<Private>(logger))
{
}

// The implementation must not be null: the members below use d unchecked.
template <class Private>
ForwardingService<Private>::ForwardingService(Poco::Logger& logger, std::unique_ptr<Private> implementation)
    : Service(logger), d(std::move(implementation))
{
}

template <class Private> ForwardingService<Private>::~ForwardingService()
{
    // Runs even after an explicit shutdown(), so such an implementation must bear a second call.
    // An exception here would end the program, as destructors are noexcept by default.
    if constexpr (forwarding::ShutsDownWhenDestroyed<Private>::value)
        d->shutdown();
}

template <class Private> void ForwardingService<Private>::init(INode const& node, ServiceArgs const& args)
{
    d->init(node, args);
}

template <class Private> void ForwardingService<Private>::shutdown()
{
    if constexpr (forwarding::HasShutdown<Private>::value)
        d->shutdown();
    else
        Service::shutdown();
}

template <class Private> void ForwardingService<Private>::serialize(INode& node) const
{
    if constexpr (forwarding::HasSerialize<Private>::value)
        d->serialize(node);
    else
        Service::serialize(node);
}

} // namespace arvolt
