#pragma once

#include <arvolt/service/Service.h>

#include <memory>

namespace arvolt {

// A service whose work lives in a private implementation: init, shutdown and serialize go to it.
// shutdown and serialize fall back to the base's when the implementation has none; an implementation
// with `static constexpr bool shutdownWhenDestroyed = true;` is shut down by the destructor too. The members
// are defined in ForwardingServiceImpl.h, which the service's own source includes beside the implementation's
// definition, instantiating the template there: `template class ForwardingService<XPrivate>;`. Users of the
// service class see only this header.
template <class Private> class ForwardingService : public Service
{
public:
    // Makes the implementation from the service's logger, or from nothing when it takes none. A
    // service class whose constructor does no more inherits it: `using
    // ForwardingService::ForwardingService;`.
    explicit ForwardingService(Poco::Logger& logger);
    ~ForwardingService() override;

    void init(INode const& node, ServiceArgs const& args) override;
    using Service::init;
    void shutdown() override;
    void serialize(INode& node) const override;

protected:
    ForwardingService(Poco::Logger& logger, std::unique_ptr<Private> implementation);

    std::unique_ptr<Private> const d;
};

} // namespace arvolt
