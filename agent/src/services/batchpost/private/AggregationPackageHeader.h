#pragma once

#include <arvolt/packager/Records.h>
#include <arvolt/parcelkit/NumberedPackageHeader.h>

namespace batchpost {

// The observer header in front of each aggregation package; numbers the packages from 0.
class AggregationPackageHeader : public arvolt::NumberedPackageHeader<arvolt::ObserverHeader>
{
public:
    using NumberedPackageHeader::NumberedPackageHeader;

    // 67.
    unsigned size() const override;
};

} // namespace batchpost
