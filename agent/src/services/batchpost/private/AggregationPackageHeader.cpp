/*
 * Reports the header's length straight from its struct.
 */
#include "AggregationPackageHeader.h"

namespace batchpost {

unsigned AggregationPackageHeader::size() const
{
    return sizeof(arvolt::ObserverHeader);
}

} // namespace batchpost
