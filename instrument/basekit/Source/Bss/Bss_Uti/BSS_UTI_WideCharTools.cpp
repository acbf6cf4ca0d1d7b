/*
 * Supplies wide-string copying, comparing and searching, printf- and scanf-like functions,
 * in-place trimming of narrow text, and wrappers over the standard wide functions. The wide lwcs
 * comparisons share compareMapped and differ only in limit and character mapping. The most
 * involved part is lvswscanf: it narrows input and format to one byte per character, cuts the
 * format into pieces with one conversion each, measures each field as text to know how far to
 * advance, and then converts the same field into the caller's target. The copying functions take
 * no destination size, so callers must provide the room.
 */
#include "Bss/Bss_Uti/BSS_UTI_WideCharTools.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

unsigned int lwcslen(const wchar_t* s)
{
    unsigned int n = 0;
    while (s[n] != L'\0') {
        ++n;
    }
    return n;
}

wchar_t* lwcscpy(wchar_t* dst, const wchar_t* src)
{
    wchar_t* d = dst;
    // The assignment is tested after the copy, so the terminator is copied too.
    while ((*d++ = *src++) != L'\0') {
    }
    return dst;
}

wchar_t* lwcsncpy(wchar_t* dst, const wchar_t* src, int n)
{
    int i = 0;
    // n limits the characters without the terminator, so dst needs up to n + 1 places: n = 3 on
    // L"abcdef" writes 4. The rest is not padded, and with n at 0 or below only the terminator is
    // written.
    for (; i < n && src[i] != L'\0'; ++i) {
        dst[i] = src[i];
    }
    dst[i] = L'\0';
    return dst;
}

wchar_t* lwcscat(wchar_t* dst, const wchar_t* src)
{
    lwcscpy(dst + lwcslen(dst), src);
    return dst;
}

namespace {

// Compares up to n mapped characters and answers exactly -1, 0 or 1. Callers without a limit pass
// ~0u and rely on the terminator to stop.
template <typename Map> int compareMapped(const wchar_t* a, const wchar_t* b, unsigned int n, Map map)
{
    for (unsigned int i = 0; i < n; ++i) {
        const int ca = static_cast<int>(map(a[i]));
        const int cb = static_cast<int>(map(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        // Both characters are equal here, so a zero means that both texts ended together; going on
        // would read past their terminators.
        if (ca == 0) {
            return 0;
        }
    }
    return 0;
}

wchar_t identity(wchar_t c)
{
    return c;
}

} // namespace

int lwcscmp(const wchar_t* a, const wchar_t* b)
{
    return compareMapped(a, b, ~0u, identity);
}

int lwcsncmp(const wchar_t* a, const wchar_t* b, unsigned int n)
{
    return compareMapped(a, b, n, identity);
}

int lwcsicmp(const wchar_t* a, const wchar_t* b)
{
    return compareMapped(a, b, ~0u, ltowlower);
}

const wchar_t* lwcschr(const wchar_t* s, int c)
{
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 finds the terminator instead of
        // answering null.
        if (static_cast<int>(*s) == c) {
            return s;
        }
        if (*s == L'\0') {
            return nullptr;
        }
    }
}

const wchar_t* lwcsstr(const wchar_t* s, const wchar_t* t)
{
    const unsigned int tl = lwcslen(t);
    if (tl == 0) {
        return s;
    }
    for (; *s != L'\0'; ++s) {
        // Near the end of s the comparison stops at the terminator of s, because it differs from
        // the character of t at that place; nothing beyond it is read.
        if (lwcsncmp(s, t, tl) == 0) {
            return s;
        }
    }
    return nullptr;
}

wchar_t ltowlower(wchar_t c)
{
    // The mapping is fixed and does not depend on the locale. 0xD7 is left out of the ranges
    // because in Unicode it is the multiplication sign, not a letter.
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) {
        return c + 0x20;
    }
    // These capitals have their small letter directly after them instead of 0x20 further on.
    if (c == 0x160 || c == 0x152 || c == 0x17D) {
        return c + 1;
    }
    return c;
}

wchar_t ltowupper(wchar_t c)
{
    // Mirrors ltowlower range by range, so the two must be changed together. 0xF7, the division
    // sign, is left out, and 0xFF stays as it is because its capital is not 0x20 below.
    if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE)) {
        return c - 0x20;
    }
    if (c == 0x161 || c == 0x153 || c == 0x17E) {
        return c - 1;
    }
    return c;
}

int lstricmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // The cast is needed because tolower is undefined for negative values other than EOF,
        // which a signed char above 0x7F would give. Unlike ltowlower, the result follows the C
        // locale.
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
}

int lvswprintf(wchar_t* buffer, std::size_t bufferChars, const wchar_t* format, va_list args)
{
    // An empty format answers 0 before the buffer is looked at, so the buffer keeps its old
    // content.
    if (format == nullptr || *format == L'\0') {
        return 0;
    }
    if (buffer == nullptr || bufferChars == 0) {
        return -1;
    }
    // Unlike vsnprintf, vswprintf answers a negative value when the text does not fit, not the
    // length it would need. The last place is then terminated so that the buffer stays bounded.
    const int n = std::vswprintf(buffer, bufferChars, format, args);
    if (n < 0) {
        buffer[bufferChars - 1] = L'\0';
    }
    return n;
}

int lswprintf(wchar_t* buffer, std::size_t bufferChars, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = lvswprintf(buffer, bufferChars, format, args);
    va_end(args);
    return n;
}

namespace {

std::string narrowed(const wchar_t* text)
{
    std::string out;
    for (; *text != L'\0'; ++text) {
        // Each wide character becomes exactly one byte, so positions match the original text;
        // values from 255 up turn into a space.
        out += *text < 255 ? static_cast<char>(static_cast<unsigned char>(*text)) : ' ';
    }
    return out;
}

bool isSizeLetter(char c)
{
    return c == 'h' || c == 'l' || c == 'L' || c == 'I';
}

// The measuring format of one piece: it reads the field as text, so its length is known.
std::string measuringFormat(const std::string& piece, char& stop, bool& scanset)
{
    scanset = false;
    const char first = piece.size() > 1 ? piece[1] : '\0';
    const char second = piece.size() > 2 ? piece[2] : '\0';
    // Plain text conversions already read text and can measure themselves; stop and scanset keep
    // the caller's defaults.
    if (std::strchr("[cCsS", first) != nullptr && first != '\0') {
        return piece;
    }
    if ((first == 'h' || first == 'l') && second != '\0' && std::strchr("cCsS", second) != nullptr) {
        const bool text = second == 's' || second == 'S';
        // The caller lowers S and C before using the format, so both size variants measure alike.
        // Literal text after the conversion is dropped here.
        if (first == 'h') {
            return text ? "%S" : "%C";
        }
        return text ? "%s" : "%c";
    }
    // Other conversions are measured as everything up to the character that follows them in the
    // format, or up to a space if nothing follows. "%d," becomes "%[^,],", and "%5ld:" becomes
    // "%5[^:]:", with the width kept and the size letter removed.
    std::string::size_type pos = 1;
    while (pos < piece.size() &&
           (std::isdigit(static_cast<unsigned char>(piece[pos])) || piece[pos] == '*')) {
        ++pos;
    }
    const std::string::size_type sizeStart = pos;
    while (pos < piece.size() && isSizeLetter(piece[pos])) {
        ++pos;
    }
    const std::string::size_type after = pos + 1;
    stop = after < piece.size() ? piece[after] : ' ';
    scanset = true;
    return piece.substr(0, sizeStart) + "[^" + std::string(1, stop) + "]" +
           (after < piece.size() ? piece.substr(after) : std::string());
}

char conversionOf(const std::string& piece, char& size)
{
    // Skips width and size letters to find the conversion: "%5ld" gives 'd' with size 'l'. Of
    // several size letters the last one is kept, and a piece without a conversion gives '\0'.
    size = '\0';
    std::string::size_type pos = 1;
    while (pos < piece.size() &&
           (std::isdigit(static_cast<unsigned char>(piece[pos])) || piece[pos] == '*')) {
        ++pos;
    }
    while (pos < piece.size() && isSizeLetter(piece[pos])) {
        size = piece[pos++];
    }
    return pos < piece.size() ? piece[pos] : '\0';
}

std::string withoutSize(const std::string& piece, char conversion)
{
    // Rebuilds the piece for reading into char: "%5ls," with 's' becomes "%5s,". The piece must
    // contain a conversion character, since the tail is taken from just behind it.
    std::string out = "%";
    std::string::size_type pos = 1;
    while (pos < piece.size() && std::isdigit(static_cast<unsigned char>(piece[pos]))) {
        out += piece[pos++];
    }
    while (pos < piece.size() && isSizeLetter(piece[pos])) {
        ++pos;
    }
    out += conversion;
    out += piece.substr(pos + 1);
    return out;
}

} // namespace

int lvswscanf(const wchar_t* input, const wchar_t* format, va_list args)
{
    std::string in = narrowed(input);
    const std::string fmt = narrowed(format);

    std::vector<std::string::size_type> starts;
    for (std::string::size_type i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%') {
            // A doubled percent sign is literal text; skipping both keeps the second from being
            // taken as the start of a conversion.
            if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
                ++i;
            } else {
                starts.push_back(i);
            }
        }
    }
    if (starts.empty()) {
        return 0;
    }

    int found = 0;
    std::string::size_type position = 0;
    // A field cannot be longer than the input, so this size holds any field with its terminator.
    std::vector<char> scratch(in.size() + 2);
    // For the input "12,34" and the format "%d,%d", the first piece "%d," measures "12" and moves
    // position to 0 + 2 + 1 = 3; the second measures "34", reaches the end and leaves the result
    // at 2.
    for (std::size_t k = 0; k < starts.size() && position <= in.size(); ++k) {
        const std::string::size_type end = k + 1 < starts.size() ? starts[k + 1] : fmt.size();
        std::string piece = fmt.substr(starts[k], end - starts[k]);

        char stop = ' ';
        bool scanset = false;
        std::string measure = measuringFormat(piece, stop, scanset);

        // A stop byte outside ASCII is swapped for a byte that the input does not hold.
        char replaced = '\0';
        char substitute = '\0';
        if (scanset && static_cast<unsigned char>(stop) >= 0x80) {
            for (int b = 1; b <= 126; ++b) {
                if (in.find(static_cast<char>(b)) == std::string::npos) {
                    substitute = static_cast<char>(b);
                    break;
                }
            }
            if (substitute != '\0') {
                replaced = stop;
                // The swap goes through input, measuring format and piece alike, so that they
                // still match each other; it is one byte for one byte, so position stays valid.
                for (char& c : in) {
                    c = c == replaced ? substitute : c;
                }
                for (char& c : measure) {
                    c = c == replaced ? substitute : c;
                }
                for (char& c : piece) {
                    c = c == replaced ? substitute : c;
                }
                stop = substitute;
            }
        }
        if (scanset) {
            // The scanset needs at least one byte other than stop, so leading stops are passed
            // over. With "%d,%d,%d" on "1,,2" the second conversion therefore reads 2, not an
            // empty field.
            while (position < in.size() && in[position] == stop) {
                ++position;
            }
        }
        for (char& c : measure) {
            c = c == 'C' ? 'c' : (c == 'S' ? 's' : c);
        }

        const char* field = in.c_str() + position;
        // A failed read leaves the buffer as it was and %c writes no terminator, so without
        // clearing, strlen could measure the previous field.
        std::fill(scratch.begin(), scratch.end(), '\0');
        // Reading the field as text gives its length in the input whatever the real conversion is.
        // The answer of the function counts these reads.
        if (std::sscanf(field, measure.c_str(), scratch.data()) == 1) {
            ++found;
        }
        const std::string::size_type measured = std::strlen(scratch.data());

        char size = '\0';
        const char conversion = conversionOf(piece, size);
        // Each piece takes one pointer from the list, even when its field could not be read, so
        // later targets stay in step.
        void* target = va_arg(args, void*);
        // Without a size letter, lower-case s and c fill wchar_t targets and upper-case S and C
        // fill char targets; h forces char for s and c.
        const bool wideText = (conversion == 's' || conversion == 'c' || conversion == '[') && size != 'h';
        const bool narrowText = ((conversion == 'S' || conversion == 'C') && size != 'l') ||
                                ((conversion == 's' || conversion == 'c') && size == 'h');
        if (wideText || narrowText) {
            const char plain = conversion == 'S' ? 's' : (conversion == 'C' ? 'c' : conversion);
            const std::string narrowPiece = withoutSize(piece, plain);
            if (narrowText && !wideText) {
                std::sscanf(field, narrowPiece.c_str(), static_cast<char*>(target));
            } else {
                // Wide text is read as bytes into a buffer first and widened afterwards; if the
                // read fails, the target is left alone. The caller must have room for the whole
                // field, plus a terminator except for c.
                std::vector<char> text(in.size() + 2, '\0');
                if (std::sscanf(field, narrowPiece.c_str(), text.data()) == 1) {
                    wchar_t* dst = static_cast<wchar_t*>(target);
                    const std::size_t length =
                        conversion == 'c' ? std::max<std::size_t>(measured, 1) : std::strlen(text.data());
                    for (std::size_t i = 0; i < length; ++i) {
                        // Going through unsigned char keeps bytes from 0x80 up positive instead of
                        // extending their sign.
                        dst[i] = static_cast<unsigned char>(text[i]);
                    }
                    // As with scanf, %c stores no terminator, so a single wchar_t is enough as a
                    // target.
                    if (conversion != 'c') {
                        dst[length] = L'\0';
                    }
                }
            }
        } else {
            // The piece keeps its size letter here, so sscanf stores a number in the width the
            // caller's pointer expects.
            std::sscanf(field, piece.c_str(), target);
        }

        // The input gets its original bytes back because the next piece is cut from the unchanged
        // format.
        if (replaced != '\0') {
            for (char& c : in) {
                c = c == substitute ? replaced : c;
            }
        }
        // The input is used up, so the remaining targets stay untouched and uncounted.
        if (position + measured >= in.size()) {
            break;
        }
        // The extra one steps over the separator behind the field.
        position += measured + 1;
    }
    return found;
}

int lswscanf(const wchar_t* input, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = lvswscanf(input, format, args);
    va_end(args);
    return n;
}

namespace UTL {

int LTrim(char* s)
{
    if (s == nullptr || *s == '\0' || (*s != ' ' && *s != '\t')) {
        return 0;
    }
    const std::size_t skipped = std::strspn(s, " \t");
    // The ranges overlap, which memmove allows; the added one brings the terminator along. For "
    // ab" it moves 3 bytes and the answer is 2.
    std::memmove(s, s + skipped, std::strlen(s + skipped) + 1);
    return static_cast<int>(skipped);
}

int RTrim(char* s)
{
    if (s == nullptr) {
        return 0;
    }
    std::size_t length = std::strlen(s);
    int removed = 0;
    // The length test stops the loop on a text made only of blanks, before the index could fall
    // below 0.
    while (length > 0 && (s[length - 1] == ' ' || s[length - 1] == '\t')) {
        s[--length] = '\0';
        ++removed;
    }
    return removed;
}

int Trim(char* s)
{
    if (s == nullptr || *s == '\0') {
        return 0;
    }
    // The left side goes first, so a text of only blanks is empty by the time RTrim runs and no
    // blank is counted twice.
    const int left = LTrim(s);
    return left + RTrim(s);
}

bool HasUnicodeCharacters(const wchar_t* s)
{
    if (s == nullptr) {
        return false;
    }
    for (; *s != L'\0'; ++s) {
        if (*s > 255) {
            return true;
        }
    }
    return false;
}

} // namespace UTL

namespace BSS::UTI {

unsigned short BSS_UTI_wcslen(const wchar_t* s)
{
    // numeric_cast throws when the length does not fit an unsigned short, instead of returning a
    // wrapped value.
    return boost::numeric_cast<unsigned short>(std::wcslen(s));
}

wchar_t* BSS_UTI_wcscat(wchar_t* dst, const wchar_t* src)
{
    return std::wcscat(dst, src);
}

wchar_t* BSS_UTI_wcscpy(wchar_t* dst, const wchar_t* src)
{
    return std::wcscpy(dst, src);
}

wchar_t* BSS_UTI_wcsncpy(wchar_t* dst, const wchar_t* src, unsigned short n)
{
    // Unlike lwcsncpy, this pads a short text with zeros up to n and writes no terminator when src
    // has n or more characters.
    return std::wcsncpy(dst, src, n);
}

signed char BSS_UTI_wcscmp(const wchar_t* a, const wchar_t* b)
{
    const int r = std::wcscmp(a, b);
    // Only the sign is kept, because narrowing the int directly could lose it: 256 would become 0
    // and read as equal.
    return static_cast<signed char>(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

} // namespace BSS::UTI
