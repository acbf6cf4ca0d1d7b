#pragma once

#include <Poco/Util/ServerApplication.h>

namespace arvolt {
namespace testHelper {

// Keeps a test program alive until the user interrupts it.
class UserInterruptRequest : public Poco::Util::ServerApplication
{
public:
    // Blocks until the process receives a termination signal, then reads one integer from
    // standard input.
    void waitForTerminationRequest();
};

} // namespace testHelper
} // namespace arvolt
