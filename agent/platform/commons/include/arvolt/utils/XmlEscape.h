#pragma once

#include <string>

namespace arvolt {
namespace utils {

// Replaces "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and the numeric references "&#N;" and
// "&#xH;" (written as UTF-8) in one left-to-right pass, so "&amp;lt;" gives "&lt;". Unknown or
// unterminated entities and references to no character stay as they are.
void replaceXmlEscapeCharsInPlace(std::string& text);

// The text with &, <, >, " and ' written as entities, for element text and attribute values alike.
std::string escapeXml(std::string const& text);

} // namespace utils
} // namespace arvolt
