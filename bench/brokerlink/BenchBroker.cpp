/*
 * Supplies the shared broker and the program's entry point.
 */
#include "BenchBroker.h"
#include "Kept.h"

namespace bench {

brokertest::TestBroker& broker()
{
    // Constructed on the first call, destroyed after main returns.
    static brokertest::TestBroker instance;
    return instance;
}

} // namespace bench

int main(int argc, char** argv)
{
    return bench::runAndRelease(argc, argv);
}
