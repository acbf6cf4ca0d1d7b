// Text from outside reaches the sinks as templates and the conversions as UTF-8: neither may read
// arguments that were not passed, write past a destination or lose its terminator.
#include "Bss/Bss_Uti/BSS_UTI_SafeFormat.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"
#include "Bss/Bss_Uti/BSS_UTI_UnicodeStringTools.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string narrow = text.substr(0, text.find('\0'));

    const BSS::UTI::FormatArgC args[] = {BSS::UTI::FormatArgC(1), BSS::UTI::FormatArgC(-2)};
    std::string out;
    BSS::UTI::formatChecked(out, narrow.c_str(), args, 2);

    std::wstring wide(narrow.begin(), narrow.end());
    std::wstring wideOut;
    const BSS::UTI::FormatArgC wideArgs[] = {BSS::UTI::FormatArgC(L"w"), BSS::UTI::FormatArgC(3.5)};
    BSS::UTI::formatChecked(wideOut, wide.c_str(), wideArgs, 2);

    const int measured = BSS::UTI::BSS_UTI_Utf8ToWChar(narrow.c_str(), nullptr, 0);
    for (int room : {1, 4, measured > 0 ? measured : 1}) {
        std::vector<wchar_t> dst(static_cast<size_t>(room) + 1, L'#');
        const int written = BSS::UTI::BSS_UTI_Utf8ToWChar(narrow.c_str(), dst.data(), room);
        if (dst[static_cast<size_t>(room)] != L'#') {
            std::abort(); // wrote past its room
        }
        if (written > 0 && dst[static_cast<size_t>(written) - 1] != L'\0') {
            std::abort(); // a successful conversion ends with its terminator
        }
        if (written < 0 && dst[0] != L'\0') {
            std::abort();
        }
    }
    StringC converted;
    if (BSS::UTI::BSS_UTI_Utf8ToWChar(narrow.c_str(), converted) >= 0) {
        std::string back;
        BSS::UTI::BSS_UTI_WCharToUtf8(converted, back);
        if (back != narrow) {
            std::abort(); // valid UTF-8 must survive the round trip
        }
    }
    char ascii[8];
    BSS::UTI::BSS_UTI_WCharToAscii(converted, ascii);
    return 0;
}
