#pragma once

#include <regex>
#include <string>

// The program's own text: the logger's records, which it prints on the same stream at any moment,
// taken out.
inline std::string withoutLogRecords(const std::string& text)
{
    static const std::regex record(R"(\{"TSE":[^\n]*?"\}\n)");
    return std::regex_replace(text, record, "");
}
