#include <arvolt/utils/Placeholders.h>

namespace arvolt {
namespace utils {

void updatePlaceholders(std::vector<std::pair<std::string, std::string>> const& pairs, std::string& text)
{
    for (auto const& [key, value] : pairs) {
        if (key.empty()) {
            continue;
        }
        std::string::size_type position = text.find(key);
        while (position != std::string::npos) {
            text.replace(position, key.size(), value);
            position = text.find(key, position + value.size());
        }
    }
}

} // namespace utils
} // namespace arvolt
