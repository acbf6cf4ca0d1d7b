#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"
#include "Bss/Bss_Uti/BSS_UTI_SafeFormat.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <type_traits>

namespace BSS::UTI {

using EventIdType = unsigned int;

// Publishes numbered events, optionally with a text, on one process-wide subject (arguments 0 and the id).
class EventNotifyC
{
public:
    static BSS::TSK::SubjectC& GetSubject() { return ms_Subject; }

    static void Send(EventIdType id);
    static void Send(EventIdType id, const StringC& text);
    static void Send(EventIdType id, unsigned int appId, unsigned int tokenIdx);

    // The loaded text is a wide printf template for the arguments. A template that does not fit the
    // arguments given (count or kinds) is sent as it stands, never formatted.
    template <typename... Args>
    static void SendFormat(EventIdType id, unsigned int appId, unsigned int tokenIdx, const Args&... args)
    {
        const FormatArgC list[] = {FormatArgC(0), toFormatArg(args)...};
        sendFormatted(id, appId, tokenIdx, list + 1, sizeof...(Args));
    }

private:
    static void sendFormatted(EventIdType id, unsigned int appId, unsigned int tokenIdx,
                              const FormatArgC* args, std::size_t count);

    template <typename T> static FormatArgC toFormatArg(const T& value)
    {
        if constexpr (std::is_same_v<T, StringC>) {
            return FormatArgC(static_cast<const wchar_t*>(value));
        } else if constexpr (std::is_enum_v<T>) {
            return FormatArgC(static_cast<long long>(value));
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            return FormatArgC(static_cast<long long>(value));
        } else if constexpr (std::is_integral_v<T>) {
            return FormatArgC(static_cast<unsigned long long>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            return FormatArgC(static_cast<double>(value));
        } else {
            return FormatArgC(value);
        }
    }

    static BSS::TSK::SubjectC ms_Subject;
};

} // namespace BSS::UTI
