#pragma once

#include <string>

namespace arvolt {

// MQTT filter matching: "+" stands for one level, a last "#" for the level before it and all below.
bool topicMatchesFilter(std::string const& filter, std::string const& topic);

} // namespace arvolt
