#pragma once

#include <arvolt/packager/Interfaces.h>
#include <arvolt/packager/Records.h>

#include <cstdint>
#include <vector>

namespace arvolt {

// The Parcelwire header in front of each package; numbers the packages from 0.
class ParcelwirePackageHeader : public IPackageHeader
{
public:
    explicit ParcelwirePackageHeader(Parcelwire_V0 const& header) : header_(header) {}

    // Stamps the next package number into bytes 39 to 42.
    void update() override;
    std::vector<char> binary() const override;
    // 53 plus the extension length.
    unsigned size() const override;

private:
    Parcelwire_V0 header_;
    std::uint32_t counter_ = 0;
};

} // namespace arvolt
