/*
 * Parses recorded samples from text into the caller's vector and, as a separate step, converts
 * them to body axes in place.
 */
#include "InertialSamples.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace tgx {

void readRawFile(std::istream& in, std::vector<ExtendedIMURawSample>& samples)
{
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Only the first line may be a header, known by its leading letter; empty lines are
        // skipped but still counted for the error text.
        if (line.empty() || (number == 1 && std::isalpha(static_cast<unsigned char>(line[0])))) {
            continue;
        }
        ExtendedIMURawSample sample{};
        InertialBase::IMURawSample& raw = sample.raw;
        // Thirteen fields, each after one separator character of any kind.
        const int fields = std::sscanf(
            line.c_str(), "%u%*c%u%*c%f%*c%f%*c%f%*c%f%*c%f%*c%f%*c%f%*c%f%*c%f%*c%lf%*c%u", &raw.words[0],
            &raw.words[1], &raw.acc[0], &raw.acc[1], &raw.acc[2], &raw.gyro[0], &raw.gyro[1], &raw.gyro[2],
            &raw.extra[0], &raw.extra[1], &raw.extra[2], &sample.slowAxisAngle, &sample.flag);
        // The skipped separators do not count as conversions, so a full line gives 13.
        if (fields != 13) {
            throw std::logic_error("invalid line format on line " + std::to_string(number));
        }
        samples.push_back(sample);
    }
}

void rearrangeRawSamples(std::vector<ExtendedIMURawSample>& samples)
{
    for (ExtendedIMURawSample& sample : samples) {
        // Swapping x and y and negating z is its own inverse, so a second call would undo the
        // first.
        std::swap(sample.raw.acc[0], sample.raw.acc[1]);
        sample.raw.acc[2] = -sample.raw.acc[2];
        std::swap(sample.raw.gyro[0], sample.raw.gyro[1]);
        sample.raw.gyro[2] = -sample.raw.gyro[2];
    }
}

} // namespace tgx
