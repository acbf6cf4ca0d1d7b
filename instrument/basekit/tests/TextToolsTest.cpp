/*
 * Pins down the exact behaviour of the base kit's text helpers: wide-character primitives, narrow
 * string tools, conversions between UTF-8, ASCII and wide text, and the sending of event texts.
 * Each test feeds literals and compares return values and buffer contents, often with '#' filled
 * in beforehand so that an untouched element can be told from a written one. Conversions that are
 * meant to fail run inside a CaptureScope, which also lets some tests inspect the log. The event
 * test works on global state: it registers stack objects with a shared subject and a shared token
 * bridge, and must take both out again before it returns.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"
#include "Bss/Bss_Uti/BSS_UTI_EventNotify.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"
#include "Bss/Bss_Uti/BSS_UTI_StringTools.h"
#include "Bss/Bss_Uti/BSS_UTI_TokenAccessor.h"
#include "Bss/Bss_Uti/BSS_UTI_UnicodeStringTools.h"
#include "Bss/Bss_Uti/BSS_UTI_WideCharTools.h"

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include <cstring>

using testsupport::CaptureScope;
using namespace BSS::UTI;

TEST(WideChar, Primitives)
{
    wchar_t buffer[8];
    std::wmemset(buffer, L'#', 8);
    lwcsncpy(buffer, L"abcdef", 3);
    EXPECT_EQ(std::wstring(buffer), L"abc");
    EXPECT_EQ(buffer[4], L'#'); // four characters written, no padding
    // A count of 0 still writes the terminator, so the destination needs room for count + 1
    // elements; the standard wcsncpy writes exactly count.
    lwcsncpy(buffer, L"abc", 0);
    EXPECT_EQ(buffer[0], L'\0');
    lwcscpy(buffer, L"ab");
    lwcscat(buffer, L"cd");
    EXPECT_EQ(std::wstring(buffer), L"abcd");
    EXPECT_EQ(lwcslen(buffer), 4u);

    // In Unicode 0xFF and 0x178 are a case pair, but the mapping leaves both alone. 0xD7 is the
    // multiplication sign in the middle of the capital letters, so a blanket "add 0x20" would
    // wrongly turn it into 0xF7. 0x17E and 0x17D lie only 1 apart, unlike the Latin-1 pairs.
    EXPECT_EQ(ltowupper(0xFF), 0xFF);
    EXPECT_EQ(ltowlower(0x178), 0x178);
    EXPECT_EQ(ltowlower(0xD7), 0xD7);
    EXPECT_EQ(ltowupper(0x17E), 0x17D);
    EXPECT_EQ(lwcsicmp(L"\u00c4", L"\u00e4"), 0);
    // The results are exactly 1 and -1, not just some positive or negative difference.
    EXPECT_EQ(lwcscmp(L"abc", L"ab"), 1);
    EXPECT_EQ(lwcscmp(L"ab", L"abc"), -1);
    EXPECT_EQ(lwcsncmp(L"abX", L"abY", 2), 0);
    EXPECT_EQ(lwcsncmp(L"a", L"b", 0), 0);
    const wchar_t* text = L"abc";
    // Searching for 0 finds the terminator itself, at index 3, and an empty search text matches at
    // the start, as with the standard functions.
    EXPECT_EQ(lwcschr(text, 0), text + 3);
    EXPECT_EQ(lwcschr(text, L'x'), nullptr);
    EXPECT_EQ(lwcsstr(text, L""), text);
    EXPECT_EQ(lwcsstr(text, L"bc"), text + 1);
    EXPECT_EQ(lwcsstr(text, L"cb"), nullptr);
    EXPECT_EQ(lstricmp("ABC", "abc"), 0);
    EXPECT_EQ(lstricmp("abc", "abd"), -1);
    // The limit lies at 0xFF: Latin-1 characters do not count, 0x100 is the first that does.
    EXPECT_TRUE(UTL::HasUnicodeCharacters(L"a\u0100"));
    EXPECT_FALSE(UTL::HasUnicodeCharacters(L"a\u00ff"));
    EXPECT_FALSE(UTL::HasUnicodeCharacters(nullptr));

    // 65536 is one more than 16 bits can hold. The length has to be reported as an overflow; a
    // plain 16-bit cast would wrap it to 0.
    const std::wstring long65536(65536, L'a');
    EXPECT_THROW(BSS_UTI_wcslen(long65536.c_str()), boost::numeric::positive_overflow);
    EXPECT_EQ(BSS_UTI_wcslen(L"abc"), 3);
    EXPECT_EQ(BSS_UTI_wcscmp(L"b", L"a"), 1);
}

TEST(WideChar, BoundedWidePrintf)
{
    wchar_t buffer[8];
    std::wmemset(buffer, L'#', 8);
    EXPECT_EQ(lswprintf(buffer, 8, L"%d", 1234), 4);
    EXPECT_EQ(std::wstring(buffer), L"1234");
    // Text that does not fit gives -1, not the length it would have needed, which differs from the
    // narrow snprintf tested further down.
    EXPECT_EQ(lswprintf(buffer, 8, L"%ls", L"far too long for it"), -1);
    EXPECT_EQ(buffer[7], L'\0'); // never past the end, always terminated
    std::wmemset(buffer, L'#', 8);
    // An empty format returns 0 without writing even a terminator, so a caller cannot rely on the
    // buffer being a valid string afterwards.
    EXPECT_EQ(lswprintf(buffer, 8, L""), 0);
    EXPECT_EQ(buffer[0], L'#');
}

TEST(WideChar, NarrowTrimHelpers)
{
    // The trim functions work in place and return how many characters they removed. Trim adds up
    // both ends: " a b " loses 2 and keeps its inner space.
    struct Case
    {
        const char* input;
        int (*trim)(char*);
        int removed;
        const char* result;
    } cases[] = {
        {"   ", UTL::RTrim, 3, ""},     {"ab", UTL::LTrim, 0, "ab"},    {" \tab", UTL::LTrim, 2, "ab"},
        {"ab \t", UTL::RTrim, 2, "ab"}, {" a b ", UTL::Trim, 2, "a b"}, {"", UTL::Trim, 0, ""},
    };
    for (const Case& c : cases) {
        // The literals are copied because trimming writes into its argument; the longest input
        // takes 6 bytes with its terminator.
        char buffer[16];
        std::strcpy(buffer, c.input);
        EXPECT_EQ(c.trim(buffer), c.removed) << c.input;
        EXPECT_STREQ(buffer, c.result) << c.input;
    }
    EXPECT_EQ(UTL::RTrim(nullptr), 0);
}

TEST(WideChar, Scanf)
{
    int a = 0, b = 0;
    EXPECT_EQ(lswscanf(L"12,34", L"%d,%d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    wchar_t word[16] = {};
    int n = 0;
    // Here %s stores wide characters and %S narrow ones. Standard C differs: its %s stores narrow
    // characters even in the wide scanf functions.
    EXPECT_EQ(lswscanf(L"name 5", L"%s %d", word, &n), 2);
    EXPECT_EQ(std::wstring(word), L"name");
    EXPECT_EQ(n, 5);
    char narrow[16] = {};
    EXPECT_EQ(lswscanf(L"abc", L"%S", narrow), 1);
    EXPECT_STREQ(narrow, "abc");
    // The result counts stored conversions, so a format without any gives 0.
    EXPECT_EQ(lswscanf(L"abc", L"no conversions"), 0);
}

TEST(StringTools, CopiesAndFormatting)
{
    char buffer[6];
    // The size includes the terminator: "abcde" fits into 6 bytes. With 5 the copy reports the
    // error but still leaves the terminated prefix "abcd".
    EXPECT_EQ(CopyStringToBuffer("abcde", buffer, 6), RC_OK);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(CopyStringToBuffer("abcde", buffer, 5), RC_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(CopyStringToBuffer("abcde", nullptr, 5), RC_INVALID_PARAM);
    EXPECT_EQ(CopyStringToBuffer("abcde", buffer, 0), RC_INVALID_PARAM);
    copyStringToBufferAndTerminateWithNull(buffer, 3, "xyz");
    EXPECT_STREQ(buffer, "xy");
    // The sizes are signed and range-checked, so -1 throws instead of turning into a huge unsigned
    // length.
    EXPECT_THROW(copyStringToBufferAndTerminateWithNull(buffer, -1, "x"), boost::numeric::negative_overflow);
    EXPECT_THROW(BSS::UTI::snprintf(buffer, -1, "%d", 1), boost::numeric::negative_overflow);
    // As in C99, the result is the full length of 9, although only 5 digits and the terminator
    // were stored.
    EXPECT_EQ(BSS::UTI::snprintf(buffer, 6, "%d", 123456789), 9);
    EXPECT_STREQ(buffer, "12345");
    // The arguments after the value are precision, minimum width and fill character: "3.14" has 4
    // characters and gets 4 zeros to reach 8.
    EXPECT_EQ(toString(3.14159, 2, 8, '0'), "00003.14");
    EXPECT_EQ(toWString(2.5, 1, 5, L' '), L"  2.5");
    EXPECT_EQ(toString(-7), "-7");
    EXPECT_EQ(toWString(42), L"42");
}

TEST(StringTools, TextHelpers)
{
    std::string escaped;
    const unsigned char bytes[] = {0x41, 0x0A, 0x7F, 0x0D};
    // Line feed and carriage return get their short escapes; 0x7F becomes a backslash and two
    // lower-case hex digits, without an "x".
    escapeNonAscii(escaped, bytes, 4);
    EXPECT_EQ(escaped, "A\\n\\7f\\r");
    EXPECT_LT(compareStringsIgnoringCase("abc", "ABD"), 0);
    // The result is the difference of the lower-cased characters at the first mismatch. Here 'd'
    // meets the terminator, so it is 'd' - 0, and swapping the arguments flips the sign.
    EXPECT_EQ(compareStringsIgnoringCase("abcd", "ABC"), 'd');
    EXPECT_EQ(compareStringsIgnoringCase("ABC", "abcd"), -'d');
    EXPECT_EQ(compareStringsIgnoringCase("abc", "ABC"), 0);
    EXPECT_TRUE(isLexicographycallySmallerIgnoringCase("ModuleContainer", "netport"));
    EXPECT_EQ(LTrim("xxx", "x"), "");
    EXPECT_EQ(RTrim("xxx", "x"), "");
    EXPECT_EQ(Trim("  a b  ", " "), "a b");
    EXPECT_TRUE(startsWith("netport", "net"));
    EXPECT_FALSE(startsWith("ne", "net"));
    EXPECT_TRUE(endsWith("net.log", ".log"));
    EXPECT_FALSE(endsWith("og", ".log"));
    EXPECT_TRUE(isNullOrEmpty(nullptr));
    EXPECT_TRUE(isNullOrEmpty(""));
    std::string text = "aXbXc";
    // The replacement contains the pattern, so the search must go on behind the inserted text;
    // rescanning it would never end.
    replaceAll(text, "X", "XX");
    EXPECT_EQ(text, "aXXbXXc");
    // An empty pattern would match at every position, so it has to leave the text unchanged.
    replaceAll(text, "", "y");
    EXPECT_EQ(text, "aXXbXXc");
    std::string upper = "mixed Case";
    BSS_UTI_toUpper(upper);
    EXPECT_EQ(upper, "MIXED CASE");
}

TEST(StringTools, Split)
{
    // Empty pieces survive at the start and in the middle, but a delimiter at the very end adds
    // none: "a,b," gives two pieces. Empty text gives no piece, and an empty delimiter gives the
    // whole text as one.
    struct Case
    {
        const char* text;
        const char* delim;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},
        {",a", ",", {"", "a"}},
        {"a--b", "--", {"a", "b"}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        // The output starts with an entry to prove that splitting appends and does not clear the
        // vector.
        std::vector<std::string> out{"kept"};
        BSS_UTI_splitString(out, c.text, c.delim);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << c.text;
    }
    std::vector<std::wstring> wide;
    BSS_UTI_splitString(wide, L"x;y;", L";");
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"x", L"y"}));
}

TEST(TextConversion, Utf8AndWide)
{
    const char* utf8 = "a\xc3\xa4z"; // three characters, one of them two bytes long
    // A null buffer of size 0 asks for the needed size, terminator included: three characters plus
    // one makes 4.
    EXPECT_EQ(BSS_UTI_Utf8ToWChar(utf8, nullptr, 0), 4);
    wchar_t four[4];
    EXPECT_EQ(BSS_UTI_Utf8ToWChar(utf8, four, 4), 4);
    EXPECT_EQ(std::wstring(four), L"a\u00e4z");
    {
        CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
        wchar_t three[3] = {L'#', L'#', L'#'};
        // Three elements would hold the characters but not the terminator. The call fails as a
        // whole and empties the buffer instead of leaving a cut text.
        EXPECT_EQ(BSS_UTI_Utf8ToWChar(utf8, three, 3), -1);
        EXPECT_EQ(three[0], L'\0');
        EXPECT_FALSE(capture.consumer().lines().empty());
    }
    EXPECT_EQ(BSS_UTI_Utf8ToWChar("", 0, nullptr, 0), 1);
    wchar_t out[4];
    EXPECT_EQ(BSS_UTI_Utf8ToWChar("ab", 2, out, 4), 3); // a terminator is added
    EXPECT_EQ(std::wstring(out), L"ab");

    StringC s;
    // The form that fills a string object returns 3, without the terminator, where the buffer form
    // returned 4 for the same text.
    EXPECT_EQ(BSS_UTI_Utf8ToWChar(utf8, s), 3);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(s)), L"a\u00e4z");

    std::string back;
    // The bytes add up to 1 + 2 + 3 = 6 with no terminator counted; the size query below does
    // count it, 1 + 2 + 1 = 4.
    EXPECT_EQ(BSS_UTI_WCharToUtf8(L"a\u00e4\u20ac", back), 6);
    EXPECT_EQ(back, "a\xc3\xa4\xe2\x82\xac");
    EXPECT_EQ(BSS_UTI_WCharToUtf8(L"a\u00e4", nullptr, 0), 4);
    char small[3] = {'#', '#', '#'};
    {
        CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
        EXPECT_EQ(BSS_UTI_WCharToUtf8(L"a\u00e4", small, 3), -1);
        EXPECT_EQ(small[0], '\0');
        EXPECT_EQ(BSS_UTI_WCharToUtf8(nullptr, small, 3), -1);
        EXPECT_NE(capture.consumer().all().find("(280): pszSource"), std::string::npos);
        // The byte 0xFF never occurs in valid UTF-8. The string still holds the earlier result at
        // this point, so the check after it shows that a failure clears the old text.
        EXPECT_EQ(BSS_UTI_Utf8ToWChar("\xff", s), -1);
        EXPECT_TRUE(s.IsEmpty());
    }
    std::string utf8Out;
    StringC(L"\u00e4").ToUtf8(utf8Out);
    EXPECT_EQ(utf8Out, "\xc3\xa4");
}

TEST(TextConversion, Ascii)
{
    wchar_t wide[8];
    BSS_UTI_AsciiToWChar(wide, "abc", 8);
    EXPECT_EQ(std::wstring(wide), L"abc");
    // Where plain char is signed, this byte is negative, and the checked conversion throws instead
    // of yielding a wrong character.
    EXPECT_THROW(BSS_UTI_AsciiToWChar(wide, "\xe4"), boost::numeric::negative_overflow);
    {
        CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
        wchar_t two[2];
        BSS_UTI_AsciiToWChar(two, "abcdef", 2);
        EXPECT_EQ(std::wstring(two), L"a"); // cut within its room
        char narrow[4] = {'#', '#', '#', '#'};
        // Conversion stops at the first character outside ASCII, so "cd" is lost too and the
        // result is "ab".
        BSS_UTI_WCharToAscii(L"ab\u00e4cd", narrow);
        EXPECT_STREQ(narrow, "ab");
        BSS_UTI_WCharToAscii(L"abcdef", narrow);
        EXPECT_EQ(narrow[3], '\0');
        EXPECT_NE(capture.consumer().all().find("(180): false"), std::string::npos);
    }
    std::string ascii;
    {
        CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
        StringC(L"ab\u00e4cd").ToAscii(ascii);
    }
    EXPECT_EQ(ascii, "ab");
    // The target still holds "ab", which shows that its content is replaced and not extended.
    StringC(L"plain").ToAscii(ascii);
    EXPECT_EQ(ascii, "plain");
    std::wstring wideOut;
    BSS_UTI_StringCToStdWString(StringC(L"w"), wideOut);
    EXPECT_EQ(wideOut, L"w");
}

TEST(TextConversion, EscapeXml)
{
    const StringC s(L"a<b & 'c' \"d\">");
    // Ampersands that the escaping itself inserts must not be escaped again: "<" becomes "&lt;",
    // not "&amp;lt;".
    const StringC escaped = BSS_UTI_EscapeXMLChars(s);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(escaped)),
              L"a&lt;b &amp; &apos;c&apos; &quot;d&quot;&gt;");
    const StringC plain(L"plain text");
    EXPECT_EQ(BSS_UTI_EscapeXMLChars(plain).Getpcs(), plain.Getpcs());
}

namespace {

class EventObserver : public BSS::TSK::ObserverC
{
public:
    void update(int p1, int p2, const boost::shared_ptr<BSS::TSK::MsgObjectI>& msg) override
    {
        ids.push_back(p2);
        EXPECT_EQ(p1, 0);
        auto* text = dynamic_cast<BSS::TSK::MsgObjectT<StringC>*>(msg.get());
        texts.push_back(text != nullptr ? std::wstring(static_cast<const wchar_t*>(*text)) : L"<none>");
    }
    bool isSynchron() override { return false; }
    std::vector<int> ids;
    std::vector<std::wstring> texts;
};

// Supplies one template with matching conversions, one with conversions that do not suit the
// arguments, one plain text, and null for other indexes. The first parameter is ignored.
class EventTokens : public TokenAccessorI
{
public:
    const wchar_t* getToken(unsigned int, unsigned int tokenIdx) override
    {
        switch (tokenIdx) {
        case 1:
            return L"Task '%ls' has %d of %u";
        case 2:
            return L"foreign %s%s%n";
        case 3:
            return L"plain";
        default:
            return nullptr;
        }
    }
};

} // namespace

TEST(EventNotify, SendsTextsAndIds)
{
    EventObserver observer;
    EventNotifyC::GetSubject().attach(&observer);
    EventNotifyC::Send(5);
    EventNotifyC::Send(0x20DC, StringC(L"queue full"));
    EventNotifyC::Send(6, 1, 1);                              // no provider: nothing
    EventNotifyC::SendFormat(7, 1, 1, StringC(L"tC"), 3, 4u); // no provider: nothing
    EXPECT_EQ(observer.ids, (std::vector<int>{5, 0x20DC}));
    EXPECT_EQ(observer.texts, (std::vector<std::wstring>{L"<none>", L"queue full"}));

    EventTokens tokens;
    // The bridge is given the address of a local object, so it has to be reset to null before the
    // test ends.
    TokenAccessorBridgeC::setTokenAccessor(&tokens);
    EventNotifyC::Send(8, 1, 3);
    EventNotifyC::SendFormat(9, 1, 1, StringC(L"tC"), 3, 4u);
    EventNotifyC::SendFormat(10, 1, 1, 3); // too few arguments for the template: sent as it stands
    // The arguments are integers, while %s and %n would treat them as pointers; such a template
    // has to go out unformatted.
    EventNotifyC::SendFormat(11, 1, 2, 1, 2);
    // Index 9 has no text, so nothing is sent and 12 is absent from the expected ids.
    EventNotifyC::SendFormat(12, 1, 9);
    TokenAccessorBridgeC::setTokenAccessor(nullptr);
    observer.detach();
    EXPECT_EQ(observer.ids, (std::vector<int>{5, 0x20DC, 8, 9, 10, 11}));
    EXPECT_EQ(observer.texts[2], L"plain");
    EXPECT_EQ(observer.texts[3], L"Task 'tC' has 3 of 4");
    EXPECT_EQ(observer.texts[4], L"Task '%ls' has %d of %u");
    EXPECT_EQ(observer.texts[5], L"foreign %s%s%n");
}
