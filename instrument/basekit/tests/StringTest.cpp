/*
 * Pins down the behaviour of StringC, a wide string whose copies share one reference-counted block
 * until one of them is changed. The tests look at contents through w() and at sharing through
 * Getpcs() and GetRefCounter(), so they cover storage as well as text. They go on to reading,
 * changing, formatting, narrow input, texts loaded by token, streams and file name checks. Token
 * texts come from a process-wide accessor, which TokenScope sets and removes again. Failed
 * assertions are read from the captured error log, fatal ones in death tests.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Uti/BSS_UTI_String.h"
#include "Bss/Bss_Uti/BSS_UTI_TokenAccessor.h"
#include "Bss/Bss_Uti/BSS_UTI_WideCharTools.h"

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using testsupport::CaptureScope;

namespace {

// Copies into std::wstring so that comparisons look at characters and not at the addresses of wide
// pointers.
std::wstring w(const StringC& s)
{
    return static_cast<const wchar_t*>(s);
}

// Gives the three possible answers: a text, an empty text that still counts as found, and null for
// an unknown token. Index 70000 has a text as well, to test an index too large for StringC to
// keep.
class MapTokens : public BSS::UTI::TokenAccessorI
{
public:
    const wchar_t* getToken(unsigned int appId, unsigned int tokenIdx) override
    {
        if (appId == 7 && (tokenIdx == 1 || tokenIdx == 70000)) {
            return L"loaded";
        }
        if (appId == 7 && tokenIdx == 2) {
            return L"";
        }
        return nullptr;
    }
};

// Sets the accessor for one scope. Removing it in the destructor matters because the pointer is
// global and would otherwise outlive tokens.
struct TokenScope
{
    MapTokens tokens;
    TokenScope() { BSS::UTI::TokenAccessorBridgeC::setTokenAccessor(&tokens); }
    ~TokenScope() { BSS::UTI::TokenAccessorBridgeC::setTokenAccessor(nullptr); }
};

} // namespace

TEST(StringC, EmptyStringsShareOneBlock)
{
    StringC a;
    StringC b;
    EXPECT_EQ(a.Getpcs(), b.Getpcs());
    const int before = a.GetRefCounter();
    {
        StringC c(L"");
        // The cast selects the narrow constructor; a null pointer counts as an empty text.
        StringC d(static_cast<const char*>(nullptr));
        EXPECT_EQ(c.Getpcs(), a.Getpcs());
        EXPECT_EQ(d.Getpcs(), a.Getpcs());
        // c and d each add one reference to the common block, and leaving the inner scope takes
        // both back.
        EXPECT_EQ(a.GetRefCounter(), before + 2);
    }
    EXPECT_EQ(a.GetRefCounter(), before);
    EXPECT_GE(before, 3); // two users and the block's own reference
}

TEST(StringC, InlineUpToFifteenCharacters)
{
    StringC fifteen(L"abcdefghijklmno");
    StringC sixteen(L"abcdefghijklmnop");
    // Capacity 0 marks text kept inside the block itself: 15 characters and a terminator fit. One
    // more character needs separate storage, 16 + 1 = 17.
    EXPECT_EQ(fifteen.Getpcs()->GetCapacity(), 0u);
    EXPECT_EQ(fifteen.Getpcs()->GetMaxCharCount(), 15u);
    EXPECT_EQ(sixteen.Getpcs()->GetCapacity(), 17u);
    EXPECT_EQ(sixteen.GetLength(), 16);
    EXPECT_THROW(StringC::DataC(0x1FFFFFFFu), std::bad_array_new_length);
}

TEST(StringC, CopyOnWriteKeepsOtherCopiesIntact)
{
    const std::vector<std::pair<const char*, std::function<void(StringC&)>>> changes = {
        {"SetAt", [](StringC& s) { s.SetAt(0, L'x'); }},
        {"RTrim", [](StringC& s) { s.RTrim(L'c'); }},
        {"Replace", [](StringC& s) { s.Replace(L'a', L'z'); }},
        {"ToUpper", [](StringC& s) { s.ToUpper(); }},
        {"Truncate", [](StringC& s) { s.Truncate(1); }},
        {"LTrim",
         [](StringC& s) {
             // "abc" has no leading blank, so one is put in first; otherwise LTrim would have
             // nothing to remove.
             s.SetAt(0, L' ');
             s.LTrim();
         }},
        {"Remove", [](StringC& s) { s.Remove(L'b'); }},
        {"append", [](StringC& s) { s += L"d"; }},
        {"assign text", [](StringC& s) { s = L"q"; }},
    };
    for (const auto& change : changes) {
        StringC a(L"abc");
        StringC b(a);
        // Both strings must share a block here, or the check that a stays intact would prove
        // nothing.
        EXPECT_EQ(a.Getpcs(), b.Getpcs());
        change.second(b);
        EXPECT_EQ(w(a), L"abc") << change.first;
        // Makes sure the operation really changed b, as one that did nothing would also leave a
        // intact.
        EXPECT_NE(w(b), L"abc") << change.first;
    }
    StringC a(L"abc");
    StringC b(a);
    b.SetAt(0, L'x');
    EXPECT_EQ(w(b), L"xbc");
}

TEST(StringC, CopiesOnManyThreadsShareSafely)
{
    // Longer than 15 characters, so the text is not stored inline. Four threads make 2000 copies
    // each, and every copy takes a reference and drops it again when SetAt separates it.
    StringC shared(L"a text that lives on the heap");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 2000; ++i) {
                StringC copy(shared);
                copy.SetAt(0, L'A');
                ASSERT_EQ(copy[0], L'A');
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(w(shared), L"a text that lives on the heap");
    // A lost increment or decrement among the 8000 copies would leave a count other than 1.
    EXPECT_EQ(shared.GetRefCounter(), 1);
}

TEST(StringC, ReadingOperations)
{
    const StringC abc(L"abc");
    // The index equal to the length is allowed and reads the terminator; one further is fatal, as
    // the death test shows.
    EXPECT_EQ(abc.GetAt(3), L'\0');
    // A start at or beyond the length, or a negative one, finds nothing. Searching for the
    // terminator from a valid start does succeed and gives the length, 3.
    EXPECT_EQ(abc.Find(L'b', 3), -1);
    EXPECT_EQ(abc.Find(L'b', -1), -1);
    EXPECT_EQ(abc.Find(L'\0', 0), 3);
    EXPECT_EQ(abc.Find(L'c', 1), 2);
    EXPECT_EQ(abc.Find(StringC(L"bc"), 0), 1);
    EXPECT_EQ(abc.Find(StringC(L"bd"), 0), -1);
    EXPECT_EQ(StringC(L"abcabc").ReverseFind(L'a'), 3);
    EXPECT_EQ(abc.ReverseFind(L'\0'), 3);
    EXPECT_EQ(abc.ReverseFind(L'x'), -1);
    // The count is cut to what remains after the start, so 100 from index 1 gives two characters;
    // a start at the length gives an empty string.
    EXPECT_EQ(w(abc.Mid(1, 100)), L"bc");
    EXPECT_EQ(w(abc.Mid(3, 1)), L"");
    EXPECT_EQ(w(abc.Mid(0, 2)), L"ab");
    EXPECT_EQ(w(abc.Mid(1)), L"bc");
    EXPECT_EQ(abc.Compare(L"ABC", false), 0);
    // With case respected, 'a' (0x61) sorts after 'A' (0x41), hence 1.
    EXPECT_EQ(abc.Compare(L"ABC", true), 1);
    EXPECT_TRUE(abc.EndsWith(L'c'));
    // Unlike Find, EndsWith does not treat the terminator as a character of the string.
    EXPECT_FALSE(StringC().EndsWith(L'\0'));
    EXPECT_TRUE(abc == L"abc");
    EXPECT_TRUE(abc != StringC(L"abd"));
    EXPECT_TRUE(abc < StringC(L"abd"));
    EXPECT_TRUE(abc >= L"abc");
}

TEST(StringC, ComparingWithNullAssertsAndAnswersFalse)
{
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    const StringC abc(L"abc");
    EXPECT_FALSE(abc == static_cast<const wchar_t*>(nullptr));
    ASSERT_EQ(capture.consumer().lines().size(), 1u);
    // The whole text is compared, including the source position the assertion reports, so moving
    // that assertion requires a new expectation here.
    EXPECT_EQ(capture.consumer().lines()[0],
              "<<ASSERT at Source/Bss/Bss_Uti/BSS_UTI_String(427): __null != lpsz>>\n");
}

TEST(StringC, ChangingOperations)
{
    // One row per operation: the text before, the change and the text after. For Truncate with a
    // suffix the limit covers both parts: 5 with "..." leaves 5 - 3 = 2 characters, so "ab...". A
    // limit of 2 has no room for the suffix and gives "ab", a text that already fits is untouched,
    // and a negative limit does nothing.
    struct Case
    {
        const wchar_t* input;
        std::function<void(StringC&)> change;
        const wchar_t* expected;
    } cases[] = {
        {L"ax.x..", [](StringC& s) { s.RTrim(L'x'); }, L"ax.x.."}, // only the character itself is stripped
        {L"ax.xxx", [](StringC& s) { s.RTrim(L'x'); }, L"ax."},
        {L"ax.x..", [](StringC& s) { s.RTrim(L".x"); }, L"a"},
        {L"abc  ", [](StringC& s) { s.RTrim(L" "); }, L"abc"},
        {L"xxx", [](StringC& s) { s.RTrim(L'x'); }, L""},
        {L" \t ab ", [](StringC& s) { s.LTrim(); }, L"ab "},
        {L"abcdefgh", [](StringC& s) { s.Truncate(5, L"..."); }, L"ab..."},
        {L"abcdefgh", [](StringC& s) { s.Truncate(2, L"..."); }, L"ab"},
        {L"abc", [](StringC& s) { s.Truncate(3, L"..."); }, L"abc"},
        {L"abc", [](StringC& s) { s.Truncate(-1); }, L"abc"},
        {L"a-b-c", [](StringC& s) { s.Replace(L'-', L'+'); }, L"a+b+c"},
        {L"a\u00e4Z\u0161", [](StringC& s) { s.ToUpper(); }, L"A\u00c4Z\u0160"},
        {L"A\u00c4z\u0178", [](StringC& s) { s.ToLower(); }, L"a\u00e4z\u0178"},
        {L"ab", [](StringC& s) { s += StringC(L"cd"); }, L"abcd"},
        {L"ab", [](StringC& s) { s += L'c'; }, L"abc"},
        {L"ab", [](StringC& s) { s = s + s; }, L"abab"},
        {L"ab", [](StringC& s) { s += s; }, L"abab"},
        {L"short", [](StringC& s) { s = "narrow text that is longer"; }, L"narrow text that is longer"},
        {L"short", [](StringC& s) { s = static_cast<const char*>(nullptr); }, L""},
        {L"x", [](StringC& s) { s = std::string("std"); }, L"std"},
    };
    // The rows with s + s and s += s matter because source and target are the same string: its
    // text must still be readable while the result is built.
    for (const Case& c : cases) {
        StringC s(c.input);
        c.change(s);
        // The narrowing serves the failure message alone; the comparison uses the wide text.
        EXPECT_EQ(w(s), c.expected) << "input " << std::string(c.input, c.input + wcslen(c.input));
    }
    StringC s(L"banana");
    // Returns how many characters were removed: three in "banana".
    EXPECT_EQ(s.Remove(L'a'), 3);
    EXPECT_EQ(w(s), L"bnn");
}

TEST(StringC, AssignmentReusesAnOwnBlockThatIsLargeEnough)
{
    StringC s(L"a text longer than fifteen");
    StringC::DataC* block = s.Getpcs();
    s = L"shorter";
    // The block belongs to s alone and has room for the shorter text, so the assignment writes
    // into it without allocating.
    EXPECT_EQ(s.Getpcs(), block);
    StringC copy(s);
    s = L"other";
    // Now copy shares the block, so assigning to s must move it to another one and leave the old
    // text to copy.
    EXPECT_NE(s.Getpcs(), copy.Getpcs());
    EXPECT_EQ(w(copy), L"shorter");
    s.DeleteStr();
    // Deleting leaves no block at all, which differs from an empty string with its shared block. A
    // later assignment makes the string usable again.
    EXPECT_EQ(s.Getpcs(), nullptr);
    EXPECT_EQ(s.GetRefCounter(), 0);
    s = L"back";
    EXPECT_EQ(w(s), L"back");
}

TEST(StringC, FormatBeyondTheStackAndHeapSizes)
{
    StringC s;
    // %s takes narrow text and %ls wide text. The result counts characters: 2 + 1 + 4 + 1 + 6 =
    // 14.
    EXPECT_EQ(s.Format(L"%d-%ls-%s", 42, L"wide", "narrow"), 14);
    EXPECT_EQ(w(s), L"42-wide-narrow");
    const std::wstring six(600, L'x');
    EXPECT_EQ(s.Format(L"%S", six.c_str()), 600);
    EXPECT_EQ(w(s), six);
    const std::wstring big(5000, L'y');
    EXPECT_EQ(s.Format(L"%ls!", big.c_str()), 5001);
    EXPECT_EQ(s.GetLength(), 5001);

    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    s = L"kept";
    const std::wstring huge(70000, L'z');
    // 70000 is below the 102400 named in the assertion, so what it limits is not the text length
    // itself. The call gives up with 0 and keeps the old text.
    EXPECT_EQ(s.Format(L"%ls", huge.c_str()), 0);
    EXPECT_EQ(w(s), L"kept");
    ASSERT_EQ(capture.consumer().lines().size(), 1u);
    EXPECT_NE(capture.consumer().lines()[0].find("(681): iDynamicSize < (100 * 1024)"), std::string::npos);
}

TEST(StringC, NarrowTextsAreConvertedAsAscii)
{
    EXPECT_EQ(w(StringC("plain")), L"plain");
    EXPECT_EQ(w(StringC(std::string("std string"))), L"std string");
    // With a signed char the byte 0xc3 is -61, and the checked conversion refuses negative values,
    // so anything beyond ASCII throws instead of turning into a wrong character.
    EXPECT_THROW(StringC("caf\xc3\xa9"), boost::numeric::negative_overflow);
    StringC s(L"kept");
    EXPECT_THROW(s = "\xff", boost::numeric::negative_overflow);
    // The failed assignment must leave the previous text in place.
    EXPECT_EQ(w(s), L"kept");
}

TEST(StringC, LoadTxtThroughTheTokenBridge)
{
    StringC none(7u, 1u);
    EXPECT_TRUE(none.IsEmpty()); // no provider registered
    EXPECT_FALSE(none.LoadTxt(7, 1));

    // From here on tokens can be resolved; the checks above need the accessor to be absent.
    TokenScope scope;
    StringC s(7u, 1u);
    EXPECT_EQ(w(s), L"loaded");
    EXPECT_EQ(s.AppId(), 7u);
    EXPECT_EQ(s.TokenIdx(), 1);
    StringC empty;
    // An empty text from the accessor is a successful load; false is reserved for a token it does
    // not know.
    EXPECT_TRUE(empty.LoadTxt(7, 2));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.AppId(), 7u);
    EXPECT_NE(empty.Getpcs(), StringC().Getpcs()); // the shared empty block is never written
    StringC big;
    // 70000 does not fit the type in which the index is kept. The exception comes after the text
    // and the application id have been stored, so both are already new when it arrives.
    EXPECT_THROW(big.LoadTxt(7, 70000), boost::numeric::positive_overflow);
    EXPECT_EQ(w(big), L"loaded");
    EXPECT_EQ(big.AppId(), 7u);
    // A failed load does not keep the old text: the string becomes empty.
    EXPECT_FALSE(big.LoadTxt(8, 1));
    EXPECT_TRUE(big.IsEmpty());
}

TEST(StringC, StreamsAndScan)
{
    std::istringstream narrow("first line\nsecond");
    StringC s;
    s.ReadLine(narrow);
    EXPECT_EQ(w(s), L"first line");
    std::wistringstream wide(L"one;two");
    // The delimiter is consumed but not stored, for ';' here as for the newline above.
    s.ReadLine(wide, L';');
    EXPECT_EQ(w(s), L"one");
    std::istringstream words("alpha beta");
    words >> s;
    EXPECT_EQ(w(s), L"alpha");

    int a = 0, b = 0;
    // Returns the number of converted values; %d skips the leading blanks by itself.
    EXPECT_EQ(StringC(L"  12,34").Scan(L"%d,%d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
}

TEST(StringC, FileNameCharacters)
{
    StringC name(L"a<b>c|d\"e\\f/g:h*i?j");
    bool found[9] = {};
    EXPECT_TRUE(UTL::VerifyFileName(name, found));
    for (bool f : found) {
        EXPECT_TRUE(f);
    }
    bool which[9] = {true, true, true, true, true, true, true, false, false};
    // With true, flagged characters are replaced by '_'. The two false flags leave * and ? alone.
    UTL::NormalizeFileName(name, which, true, L'_');
    EXPECT_EQ(w(name), L"a_b_c_d_e_f_g_h*i?j");
    bool rest[9] = {false, false, false, false, false, false, false, true, true};
    // With false, flagged characters are removed and the '_' argument has no effect, so "h*i?j"
    // becomes "hij".
    UTL::NormalizeFileName(name, rest, false, L'_');
    EXPECT_EQ(w(name), L"a_b_c_d_e_f_g_hij");
    bool none[9] = {};
    EXPECT_FALSE(UTL::VerifyFileName(name, none));
}

// Reading may go as far as the terminator at index 3, but writing may not: SetAt(3) would destroy
// it. Both violations end in SIGABRT, which is why they run in a child process.
TEST(StringCDeathTest, IndexOutOfRangeIsFatal)
{
    const StringC abc(L"abc");
    EXPECT_EXIT(abc.GetAt(4), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            StringC s(L"abc");
            s.SetAt(3, L'x');
        },
        testing::KilledBySignal(SIGABRT), "");
}
