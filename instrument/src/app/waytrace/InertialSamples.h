#pragma once

#include <cstdint>
#include <istream>
#include <vector>

namespace tgx {

namespace InertialBase {

// One raw sample of the inertial unit (44 bytes).
struct IMURawSample
{
    // Carried, not used by dead reckoning.
    std::uint32_t words[2];
    float acc[3];
    float gyro[3];
    float extra[3];
};
static_assert(sizeof(IMURawSample) == 44, "the raw sample is 44 bytes");

} // namespace InertialBase

// A raw sample with the slow-axis angle (radians) taken with it; flag 0 when the angle is valid.
struct ExtendedIMURawSample
{
    InertialBase::IMURawSample raw;
    double slowAxisAngle;
    std::uint32_t flag;
};
static_assert(sizeof(ExtendedIMURawSample) == 64, "the extended raw sample is 64 bytes");

// Appends the samples of a raw text file; throws std::logic_error "invalid line format on line N".
void readRawFile(std::istream& in, std::vector<ExtendedIMURawSample>& samples);
// Turns the unit's axes into the body axes of dead reckoning.
void rearrangeRawSamples(std::vector<ExtendedIMURawSample>& samples);

} // namespace tgx
