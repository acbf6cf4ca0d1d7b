/*
 * Computes the header size: 53 bytes plus any extension, so 3 extension bytes give 56.
 */
#include <arvolt/parcelkit/ParcelwirePackageHeader.h>

namespace arvolt {

unsigned ParcelwirePackageHeader::size() const
{
    return 53u + (header_.extension ? header_.extensionLength : 0u);
}

} // namespace arvolt
