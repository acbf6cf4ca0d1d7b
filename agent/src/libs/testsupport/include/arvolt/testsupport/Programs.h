#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arvolt {
namespace testsupport {

// A loopback port nobody listens on at the moment of the call.
std::uint16_t freePort();

// Runs a program without a shell and throws Poco::RuntimeException, whose message holds its
// output, when it ends with a code other than 0.
void runProgram(std::string const& program, std::vector<std::string> const& arguments);

} // namespace testsupport
} // namespace arvolt
