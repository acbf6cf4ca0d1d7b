#include "BenchBroker.h"

namespace bench {

brokertest::TestBroker& broker()
{
    static brokertest::TestBroker instance;
    return instance;
}

} // namespace bench
