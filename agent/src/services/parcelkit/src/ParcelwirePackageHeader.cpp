#include <arvolt/packager/PackageFormat.h>
#include <arvolt/parcelkit/ParcelwirePackageHeader.h>

#include <utilh/vectorstream.h>

namespace arvolt {

void ParcelwirePackageHeader::update()
{
    header_.packageCounter = counter_;
    ++counter_;
}

std::vector<char> ParcelwirePackageHeader::binary() const
{
    utilh::basic_ovectorstream<std::vector<char>> out;
    out.reserve(size());
    fromHeader(header_, out);
    return out.take();
}

unsigned ParcelwirePackageHeader::size() const
{
    return 53u + (header_.extension ? header_.extensionLength : 0u);
}

} // namespace arvolt
