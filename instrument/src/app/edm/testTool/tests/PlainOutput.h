#pragma once

#include <string>

// The program's own text: the logger's records, which it prints on the same stream at any moment,
// taken out (each is one line from '{"TSE":' to '"}').
inline std::string withoutLogRecords(const std::string& text)
{
    static const std::string start = "{\"TSE\":";
    static const std::string end = "\"}\n";
    std::string out;
    std::size_t at = 0;
    for (std::size_t record = text.find(start); record != std::string::npos; record = text.find(start, at)) {
        const std::size_t close = text.find(end, record);
        if (close == std::string::npos) {
            break;
        }
        out.append(text, at, record - at);
        at = close + end.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}
