#pragma once

#include <arvolt/service/Service.h>

#include <memory>

namespace arvolt {

// A service whose private implementation is made anew at each init from that init's arguments, by
// `static std::unique_ptr<Private> Private::create(Poco::Logger&, ServiceArgs const&)`: the one
// before goes once the new one is made (an exception of create leaves init with it kept), then the
// new one's init(node, args) runs. shutdown goes to the implementation when there is one. The members
// are defined in ServiceBuiltAtInitImpl.h, which the service's own source includes beside the
// implementation's definition, instantiating the template there: `template class
// ServiceBuiltAtInit<XPrivate>;`.
template <class Private> class ServiceBuiltAtInit : public Service
{
public:
    ~ServiceBuiltAtInit() override;

    void init(INode const& node, ServiceArgs const& args) override;
    using Service::init;
    void shutdown() override;

protected:
    explicit ServiceBuiltAtInit(Poco::Logger& logger);

    // The implementation of the latest init; std::logic_error "<serviceName> is not initialised"
    // before the first.
    Private& implementation(char const* serviceName) const;

    std::unique_ptr<Private> d;
};

} // namespace arvolt
