/*
 * Waits for the server application's termination request, then holds the process until standard
 * input delivers something or ends.
 */
#include <arvolt/mockyard/UserInterruptRequest.h>

#include <iostream>

namespace arvolt {
namespace testHelper {

void UserInterruptRequest::waitForTerminationRequest()
{
    Poco::Util::ServerApplication::waitForTerminationRequest();
    std::cout << "waiting for user interrupt..." << std::flush;
    int answer = 0;
    std::cin >> answer;
}

} // namespace testHelper
} // namespace arvolt
