#include "AggregationPackageHeader.h"

#include <arvolt/packager/PackageFormat.h>

#include <utilh/vectorstream.h>

namespace batchpost {

void AggregationPackageHeader::update()
{
    header_.packageCounter = counter_;
    ++counter_;
}

std::vector<char> AggregationPackageHeader::binary() const
{
    utilh::basic_ovectorstream<std::vector<char>> out;
    out.reserve(size());
    arvolt::fromHeader(header_, out);
    return out.take();
}

unsigned AggregationPackageHeader::size() const
{
    return sizeof(arvolt::ObserverHeader);
}

} // namespace batchpost
