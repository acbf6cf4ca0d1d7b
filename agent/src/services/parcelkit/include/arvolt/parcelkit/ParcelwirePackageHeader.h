#pragma once

#include <arvolt/packager/Records.h>
#include <arvolt/parcelkit/NumberedPackageHeader.h>

namespace arvolt {

// The Parcelwire header in front of each package; numbers the packages from 0.
class ParcelwirePackageHeader : public NumberedPackageHeader<Parcelwire_V0>
{
public:
    using NumberedPackageHeader::NumberedPackageHeader;

    // 53 plus the extension length.
    unsigned size() const override;
};

} // namespace arvolt
