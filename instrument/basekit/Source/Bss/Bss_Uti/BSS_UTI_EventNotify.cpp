/*
 * Sends events through one static subject, with no text, a given text or one loaded by its ids.
 * The formatting path falls back to the raw template when the arguments do not match.
 */
#include "Bss/Bss_Uti/BSS_UTI_EventNotify.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace BSS::UTI {

BSS::TSK::SubjectC EventNotifyC::ms_Subject(0);

namespace {
constexpr std::size_t kFormatBufferChars = 1024;
}

void EventNotifyC::Send(EventIdType id)
{
    // The empty pointer tells observers that the event carries no text.
    ms_Subject.notify(0, static_cast<int>(id), boost::shared_ptr<BSS::TSK::MsgObjectI>());
}

void EventNotifyC::Send(EventIdType id, const StringC& text)
{
    boost::shared_ptr<BSS::TSK::MsgObjectI> msg(new BSS::TSK::MsgObjectT<StringC>(text));
    ms_Subject.notify(0, static_cast<int>(id), msg);
}

void EventNotifyC::Send(EventIdType id, unsigned int appId, unsigned int tokenIdx)
{
    StringC text;
    // If the text cannot be loaded, no event is sent at all.
    if (text.LoadTxt(appId, tokenIdx)) {
        Send(id, text);
    }
}

void EventNotifyC::sendFormatted(EventIdType id, unsigned int appId, unsigned int tokenIdx,
                                 const FormatArgC* args, std::size_t count)
{
    StringC loaded;
    if (!loaded.LoadTxt(appId, tokenIdx)) {
        return;
    }
    std::wstring formatted;
    if (!formatChecked(formatted, loaded, args, count)) {
        Send(id, loaded);
        return;
    }
    // Up to 1022 characters pass unchanged; longer results raise the assert and are cut to at most
    // 1023.
    if (formatted.size() > kFormatBufferChars - 2) {
        SYS_Assert("false", 0, 0, "Source/Bss/Bss_Uti/BSS_UTI_EventNotify", 91);
        formatted.resize(kFormatBufferChars - 1);
    }
    Send(id, StringC(formatted));
}

} // namespace BSS::UTI
