#pragma once

#include <string>

namespace arvolt {
namespace utils {

// Replaces &lt; &gt; &amp; &quot; &apos; and numeric references (&#N; &#xH;, written as UTF-8) in
// one left-to-right pass, so "&amp;lt;" gives "&lt;". Unknown or unterminated entities stay.
void replaceXmlEscapeCharsInPlace(std::string& text);

} // namespace utils
} // namespace arvolt
