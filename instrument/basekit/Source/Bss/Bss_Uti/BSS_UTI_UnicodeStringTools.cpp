/*
 * Converts text between ASCII, UTF-8 and wide characters through iconv, and escapes XML
 * characters. The UTF-8 functions all lead to convertWithTerminatorRule, which checks the
 * arguments, converts or measures, and hands the raw count to ensureNullTerminated, so both
 * directions share one rule for the terminator and the result. The overloads that fill a StringC
 * or std::string take that path twice, first to measure and then to convert into a buffer of
 * exactly that size. The bounded ASCII functions drive iconv themselves, since they keep the part
 * that fitted when a conversion stops early.
 */
#include "Bss/Bss_Uti/BSS_UTI_UnicodeStringTools.h"

#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"
#include "Bss/Bss_Uti/BSS_UTI_WideCharTools.h"

#include <boost/numeric/conversion/cast.hpp>

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace BSS::UTI {

namespace {

const char* const kFile = "Source/Bss/Bss_Uti/BSS_UTI_UnicodeStringTools";

// One iconv conversion, closed when it goes out of scope.
class IconvC
{
public:
    // iconv_open takes the target encoding first and reports failure as (iconv_t)-1, so callers
    // test ok() before converting.
    IconvC(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvC()
    {
        if (ok()) {
            iconv_close(m_cd);
        }
    }
    // A copy would hold the same descriptor and close it a second time.
    IconvC(const IconvC&) = delete;
    IconvC& operator=(const IconvC&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts inBytes bytes into at most outBytes; answers the bytes written, -1 on any failure.
    long convert(const void* in, std::size_t inBytes, void* out, std::size_t outBytes,
                 std::size_t* consumed = nullptr)
    {
        char* inPtr = const_cast<char*>(static_cast<const char*>(in));
        char* outPtr = static_cast<char*>(out);
        std::size_t inLeft = inBytes;
        std::size_t outLeft = outBytes;
        // iconv advances the pointers and lowers the counts it is given, and its own result is a
        // count of irreversible conversions, not a length. The bytes written therefore come from
        // the room left over.
        const std::size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (consumed != nullptr) {
            *consumed = inBytes - inLeft;
        }
        const long written = static_cast<long>(outBytes - outLeft);
        // A destination that is too small counts as a failure too, even though part of the output
        // has already been written.
        return rc == static_cast<std::size_t>(-1) ? -1 : written;
    }

    iconv_t handle() { return m_cd; }

private:
    iconv_t m_cd;
};

template <typename UnitT> std::size_t unitLength(const UnitT* s)
{
    std::size_t n = 0;
    while (s[n] != UnitT(0)) {
        ++n;
    }
    return n;
}

// The terminator rule shared by both directions: n is the raw result in destination units.
template <typename DstT>
int ensureNullTerminated(int n, int srcLen, bool lastSourceUnitIsZero, DstT* dst, int dstUnits)
{
    // A failed conversion is asserted only for a non-empty source; an empty one can still succeed
    // below with n at -1.
    if (n < 0 && srcLen != 0) {
        SYS_Assert("((0 == iSourceLength) && (0 == nRet)) || (nRet >= 0)", 0, 0, kFile, 56);
    }
    int result = n;
    // The source's own terminator was converted along with the text, so n already includes it and
    // nothing is added.
    if (srcLen >= 1 && n >= 1 && lastSourceUnitIsZero) {
        return n;
    }
    // The source carried no terminator, so one is added and counted. Three characters "abc" with
    // room for 4 get dst[3] = 0 and answer 4; with room for 3 the result becomes 0 and ends below
    // as -1. An empty source yields just the terminator and answers 1.
    if (srcLen == 0 || (srcLen >= 1 && n >= 1)) {
        const int count = n < 0 ? 0 : n;
        if (dst == nullptr || dstUnits == 0) {
            result = count + 1;
        } else if (dstUnits < count + 1) {
            result = 0;
        } else {
            dst[count] = DstT(0);
            result = count + 1;
        }
    }
    if (result > 0) {
        return result;
    }
    // Reached when the conversion failed, produced nothing from a non-empty source, or left no
    // room for the terminator. The destination is cut to an empty text so that no partial output
    // is taken for a result.
    SYS_Assert("false", 0, 0, kFile, 85);
    if (dst != nullptr && dstUnits > 0) {
        dst[0] = DstT(0);
    }
    return -1;
}

// One conversion direction: the iconv encoding names, and the numbers that the three argument
// checks pass to SYS_Assert, so that the shared function reports each direction separately.
struct DirectionT
{
    const char* to;
    const char* from;
    int nullLine;
    int lengthLine;
    int destinationLine;
};

template <typename SrcT, typename DstT>
int convertWithTerminatorRule(const DirectionT& dir, const SrcT* src, int srcLen, DstT* dst, int dstUnits)
{
    if (src == nullptr) {
        SYS_Assert("pszSource", 0, 0, kFile, dir.nullLine);
        return -1;
    }
    if (srcLen < -1) {
        SYS_Assert("iSourceLength >= -1", 0, 0, kFile, dir.lengthLine);
        return -1;
    }
    if (dstUnits < 0) {
        SYS_Assert("iDestinationLength >= 0", 0, 0, kFile, dir.destinationLine);
        return -1;
    }
    // With -1 the terminator becomes part of the source, which is why the terminator rule then
    // adds none. An explicit length is taken as it is, zeros included.
    const std::size_t units = srcLen == -1 ? unitLength(src) + 1 : static_cast<std::size_t>(srcLen);
    IconvC cd(dir.to, dir.from);
    int raw = -1;
    if (cd.ok()) {
        if (dst != nullptr && dstUnits > 0) {
            const long written =
                cd.convert(src, units * sizeof(SrcT), dst, static_cast<std::size_t>(dstUnits) * sizeof(DstT));
            // iconv counts bytes while callers count destination units: with a 4-byte wchar_t, 12
            // bytes written are 3 characters.
            raw = written < 0 ? -1 : static_cast<int>(written / static_cast<long>(sizeof(DstT)));
        } else {
            // Measuring: one more source unit at a time into a small scratch buffer; an incomplete
            // multibyte sequence is carried into the next step.
            char scratch[16];
            long total = 0;
            const char* in = reinterpret_cast<const char*>(src);
            std::size_t carried = 0;
            raw = 0;
            for (std::size_t step = 0; step < units; ++step) {
                char* inPtr = const_cast<char*>(in);
                // The carried bytes sit directly before the next unit, so widening the window by
                // one unit retries the whole sequence. For the UTF-8 bytes C3 A9 the first step
                // stops with EINVAL and carries 1 byte; the second sees both and yields one wide
                // character.
                std::size_t inLeft = carried + sizeof(SrcT);
                char* outPtr = scratch;
                std::size_t outLeft = sizeof scratch;
                const std::size_t rc = iconv(cd.handle(), &inPtr, &inLeft, &outPtr, &outLeft);
                total += static_cast<long>(sizeof scratch - outLeft);
                // EINVAL only means that the sequence is not complete yet; another error, such as
                // an invalid byte, makes the measurement fail.
                if (rc == static_cast<std::size_t>(-1) && errno != EINVAL) {
                    raw = -1;
                    break;
                }
                in = inPtr;
                carried = inLeft;
            }
            if (raw == 0) {
                raw = static_cast<int>(total / static_cast<long>(sizeof(DstT)));
            }
        }
    }
    // The test on units comes first because an empty source has no last unit to read.
    const bool lastIsZero = units >= 1 && src[units - 1] == SrcT(0);
    // A null destination is passed on with no room, so that a stray dstUnits beside it cannot
    // matter.
    return ensureNullTerminated(raw, static_cast<int>(units), lastIsZero, dst, dst != nullptr ? dstUnits : 0);
}

const DirectionT kUtf8ToWide{"WCHAR_T", "UTF-8", 332, 333, 334};
const DirectionT kWideToUtf8{"UTF-8", "WCHAR_T", 280, 281, 282};

} // namespace

void BSS_UTI_AsciiToWChar(wchar_t* dst, const char* src, unsigned int dstChars)
{
    if (dst == nullptr || dstChars == 0) {
        SYS_Assert("false", 0, 0, kFile, 143);
        return;
    }
    IconvC cd("WCHAR_T", "ASCII");
    long written = 0;
    bool failed = !cd.ok();
    if (!failed) {
        char* inPtr = const_cast<char*>(src);
        // The terminator is converted with the text, so a successful call needs no separate
        // termination.
        std::size_t inLeft = std::strlen(src) + 1;
        char* outPtr = reinterpret_cast<char*>(dst);
        std::size_t outLeft = static_cast<std::size_t>(dstChars) * sizeof(wchar_t);
        failed = iconv(cd.handle(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1);
        written = static_cast<long>(static_cast<std::size_t>(dstChars) * sizeof(wchar_t) - outLeft);
    }
    const long chars = written / static_cast<long>(sizeof(wchar_t));
    // For "abc" with dstChars 3, iconv fills all 3 places and fails on the terminator; chars is 3,
    // so the last place is overwritten and "ab" remains. If a byte outside ASCII stops the
    // conversion after 2 characters, the terminator goes to dst[2].
    if (failed || chars < 1) {
        // Keep what fitted, terminated within the room.
        dst[chars < static_cast<long>(dstChars) ? chars : dstChars - 1] = L'\0';
        SYS_Assert("false", 0, 0, kFile, 143);
    }
}

void BSS_UTI_AsciiToWChar(wchar_t* dst, const char* src)
{
    const std::size_t bytes = std::strlen(src) + 1;
    // Converting into a temporary first leaves dst untouched when the call throws. One ASCII byte
    // gives one wide character, so the byte count is also the character count.
    std::vector<wchar_t> measured(bytes);
    {
        IconvC cd("WCHAR_T", "ASCII");
        if (!cd.ok() || cd.convert(src, bytes, measured.data(), bytes * sizeof(wchar_t)) < 0) {
            throw boost::numeric::negative_overflow();
        }
    }
    std::memcpy(dst, measured.data(), bytes * sizeof(wchar_t));
}

void BSS_UTI_WCharToAscii(const wchar_t* src, char* dst, unsigned int dstBytes)
{
    if (dst == nullptr || dstBytes == 0) {
        SYS_Assert("false", 0, 0, kFile, 180);
        return;
    }
    IconvC cd("ASCII", "WCHAR_T");
    const std::size_t units = unitLength(src) + 1;
    long written = -1;
    if (cd.ok()) {
        char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(src));
        std::size_t inLeft = units * sizeof(wchar_t);
        char* outPtr = dst;
        std::size_t outLeft = dstBytes;
        const std::size_t rc = iconv(cd.handle(), &inPtr, &inLeft, &outPtr, &outLeft);
        written = static_cast<long>(dstBytes - outLeft);
        // A character outside ASCII or a lack of room ends up here. L"abc" with dstBytes 3 writes
        // 3 bytes, and the last one gives way to the terminator, leaving "ab".
        if (rc == static_cast<std::size_t>(-1)) {
            // Keep the part before the failure, terminated within the room.
            dst[written < static_cast<long>(dstBytes) ? written : dstBytes - 1] = '\0';
            SYS_Assert("false", 0, 0, kFile, 180);
            return;
        }
    }
    // Covers a conversion that could not be opened, where written is still -1.
    if (written <= 0) {
        dst[0] = '\0';
        SYS_Assert("false", 0, 0, kFile, 180);
    }
}

int BSS_UTI_Utf8ToWChar(const char* src, int srcLen, wchar_t* dst, int dstChars)
{
    return convertWithTerminatorRule(kUtf8ToWide, src, srcLen, dst, dstChars);
}

int BSS_UTI_Utf8ToWChar(const char* src, wchar_t* dst, int dstChars)
{
    return BSS_UTI_Utf8ToWChar(src, -1, dst, dstChars);
}

int BSS_UTI_Utf8ToWChar(const char* src, StringC& out)
{
    // Unlike the buffer overloads, this one answers the length without the terminator: an empty
    // text measures 1 and answers 0, so only -1 signals failure. A null source also ends here,
    // with out emptied.
    const int measured = BSS_UTI_Utf8ToWChar(src, -1, nullptr, 0);
    if (measured <= 0) {
        out.Empty();
        return -1;
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(measured));
    const int converted = BSS_UTI_Utf8ToWChar(src, -1, buffer.data(), measured);
    // Both passes must agree on the size; a difference means that the buffer does not hold the
    // measured text.
    if (converted != measured) {
        SYS_Assert("false", 0, 0, kFile, 314);
        out.Empty();
        return -1;
    }
    out = static_cast<const wchar_t*>(buffer.data());
    return measured - 1;
}

int BSS_UTI_WCharToUtf8(const wchar_t* src, int srcLen, char* dst, int dstBytes)
{
    return convertWithTerminatorRule(kWideToUtf8, src, srcLen, dst, dstBytes);
}

int BSS_UTI_WCharToUtf8(const wchar_t* src, char* dst, int dstBytes)
{
    return BSS_UTI_WCharToUtf8(src, -1, dst, dstBytes);
}

int BSS_UTI_WCharToUtf8(const wchar_t* src, std::string& out)
{
    const int measured = BSS_UTI_WCharToUtf8(src, -1, nullptr, 0);
    if (measured <= 0) {
        out.clear();
        return -1;
    }
    // The string temporarily has room for the terminator, which the converter writes as an
    // ordinary element; the resize below drops it again. out changes only once the result is
    // complete, or is cleared on failure.
    std::string buffer(static_cast<std::size_t>(measured), '\0');
    const int converted = BSS_UTI_WCharToUtf8(src, -1, &buffer[0], measured);
    if (converted != measured) {
        SYS_Assert("false", 0, 0, kFile, 262);
        out.clear();
        return -1;
    }
    buffer.resize(static_cast<std::size_t>(measured - 1));
    out.swap(buffer);
    return measured - 1;
}

StringC BSS_UTI_EscapeXMLChars(const StringC& s)
{
    const wchar_t* text = s;
    // Text without any of the five characters is returned as it came, without building a new
    // string.
    if (std::wcspbrk(text, L"'\"&<>") == nullptr) {
        return s;
    }
    std::wstring escaped;
    // A single pass over the source means that inserted ampersands are not escaped again. Entities
    // already in the input are, however: "&lt;" becomes "&amp;lt;".
    for (; *text != L'\0'; ++text) {
        switch (*text) {
        case L'\'':
            escaped += L"&apos;";
            break;
        case L'"':
            escaped += L"&quot;";
            break;
        case L'&':
            escaped += L"&amp;";
            break;
        case L'<':
            escaped += L"&lt;";
            break;
        case L'>':
            escaped += L"&gt;";
            break;
        default:
            escaped += *text;
        }
    }
    return StringC(escaped);
}

void BSS_UTI_StringCToStdWString(const StringC& s, std::wstring& out)
{
    out = static_cast<const wchar_t*>(s);
}

void BSS_UTI_StringCToStdString(const StringC& s, std::string& out, bool ascii)
{
    if (!ascii) {
        // The result is not passed on; a failed conversion shows only as an empty out.
        BSS_UTI_WCharToUtf8(s, out);
        return;
    }
    // ASCII output takes one byte per character, so a length of 3 gives 7 bytes, more than the 4
    // needed with the terminator. A character outside ASCII cuts the text off at that point.
    const std::size_t size = 2 * static_cast<std::size_t>(s.GetLength()) + 1;
    std::vector<char> buffer(size, '\0');
    BSS_UTI_WCharToAscii(s, buffer.data(), static_cast<unsigned int>(size));
    out.assign(buffer.data());
}

} // namespace BSS::UTI
