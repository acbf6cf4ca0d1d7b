#include <arvolt/utils/User.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace arvolt {
namespace utils {

std::string GetUser()
{
    try {
        long const suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_name != nullptr && found->pw_name[0] != '\0') {
            return found->pw_name;
        }
        char const* fromEnvironment = std::getenv("USER");
        if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
            return fromEnvironment;
        }
    } catch (...) {
    }
    return "user";
}

} // namespace utils
} // namespace arvolt
