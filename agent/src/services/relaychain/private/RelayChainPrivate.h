#pragma once

#include "IDaduruzObject.h"
#include "RelayChainOptions.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServicePrivateBase.h>

#include <memory>

namespace arvolt {

class RelayChainPrivate : public ServicePrivateBase
{
public:
    using ServicePrivateBase::ServicePrivateBase;

    void init(core::serialization::INode const& node, ServiceArgs const& args);
    void shutdown();

private:
    // Goes before the status helper of the base, which a sender writes through.
    std::unique_ptr<IDaduruzObject> role_;
};

} // namespace arvolt
