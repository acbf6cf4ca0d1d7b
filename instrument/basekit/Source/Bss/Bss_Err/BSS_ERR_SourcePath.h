#pragma once

namespace BSS::ERR {

// The part of a compiler file path from its "Source/" folder on, as the sinks report it.
constexpr const char* sourcePath(const char* path)
{
    const char* found = path;
    for (const char* p = path; *p != '\0'; ++p) {
        const char* a = p;
        const char* b = "Source/";
        while (*b != '\0' && *a == *b) {
            ++a;
            ++b;
        }
        if (*b == '\0') {
            found = p;
        }
    }
    return found;
}

} // namespace BSS::ERR

#define BSS_SOURCE_FILE (::BSS::ERR::sourcePath(__FILE__))
