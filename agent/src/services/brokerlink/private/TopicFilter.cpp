/*
 * Matches a topic against an MQTT filter by splitting both at '/' and comparing level by level.
 */
#include "TopicFilter.h"

#include <vector>

namespace arvolt {

namespace {

std::vector<std::string> levels(std::string const& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t const slash = text.find('/', start);
        // Empty levels are kept: "a//b" gives "a", "" and "b", and a trailing slash adds an empty
        // last level.
        out.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            return out;
        }
        start = slash + 1;
    }
}

} // namespace

bool topicMatchesFilter(std::string const& filter, std::string const& topic)
{
    if (filter.empty() || topic.empty()) {
        return false;
    }
    std::vector<std::string> const f = levels(filter);
    std::vector<std::string> const t = levels(topic);
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == "#") {
            // Tested before the topic's length, so "a/#" also matches "a"; a "#" that is not last
            // matches nothing.
            return i + 1 == f.size();
        }
        if (i >= t.size()) {
            return false;
        }
        if (f[i] != "+" && f[i] != t[i]) {
            return false;
        }
    }
    // Rejects a longer topic: "a/+" against "a/b/c" compares 2 with 3.
    return f.size() == t.size();
}

} // namespace arvolt
