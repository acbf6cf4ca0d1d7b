#pragma once

#include <arvolt/packager/Interfaces.h>
#include <arvolt/packager/Records.h>

#include <cstdint>
#include <vector>

namespace batchpost {

// The observer header in front of each aggregation package; numbers the packages from 0.
class AggregationPackageHeader : public arvolt::IPackageHeader
{
public:
    explicit AggregationPackageHeader(arvolt::ObserverHeader const& header) : header_(header) {}

    // Stamps the next package number into bytes 39 to 42.
    void update() override;
    std::vector<char> binary() const override;
    // 67.
    unsigned size() const override;

private:
    arvolt::ObserverHeader header_;
    std::uint32_t counter_ = 0;
};

} // namespace batchpost
