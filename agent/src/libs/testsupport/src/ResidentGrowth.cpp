#include <arvolt/testsupport/ResidentGrowth.h>

#include <fstream>
#include <string>

namespace arvolt {
namespace testsupport {

namespace {

long statusKb(char const* field)
{
    std::ifstream status("/proc/self/status");
    std::string const prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

} // namespace

ResidentGrowth::ResidentGrowth()
{
    // "5" sets the high-water mark to the current resident size (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    bool const reset = statusKb("VmHWM") == statusKb("VmRSS");
    start_ = reset ? statusKb("VmRSS") : statusKb("VmHWM");
}

long ResidentGrowth::kb() const
{
    return statusKb("VmHWM") - start_;
}

} // namespace testsupport
} // namespace arvolt
