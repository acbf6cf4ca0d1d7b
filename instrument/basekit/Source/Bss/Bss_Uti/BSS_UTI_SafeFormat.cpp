/*
 * Formats printf templates that are known only at run time, checking each conversion against the
 * kind of its argument before the C library sees it. formatCheckedImpl walks the template, copies
 * plain text, cuts out one conversion at a time and hands it with one typed value to appendOne,
 * directly or through appendSigned and appendUnsigned. Narrow and wide templates share this code
 * and differ only in the printRaw overload chosen. A refused conversion fails the whole call and
 * leaves the output as it was.
 */
#include "Bss/Bss_Uti/BSS_UTI_SafeFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace BSS::UTI {

namespace {

enum class LengthT { None, HH, H, L, LL, J, Z, T, BigL };

// The most one conversion may write. A width or precision beyond it is refused before the C library sees
// it: such a template would only fail after the formatter spent seconds producing the padding.
constexpr std::size_t c_uiMaxPiece = 65536;

int printRaw(char* buffer, std::size_t size, const char* spec, ...) __attribute__((format(printf, 3, 4)));

int printRaw(char* buffer, std::size_t size, const char* spec, ...)
{
    va_list args;
    va_start(args, spec);
    const int n = std::vsnprintf(buffer, size, spec, args);
    va_end(args);
    return n;
}

int printRaw(wchar_t* buffer, std::size_t size, const wchar_t* spec, ...)
{
    va_list args;
    va_start(args, spec);
    const int n = std::vswprintf(buffer, size, spec, args);
    va_end(args);
    return n;
}

// Formats one conversion with one typed value and appends it.
template <typename CharT, typename T>
bool appendOne(std::basic_string<CharT>& out, const CharT* spec, T value)
{
    constexpr std::size_t kMaxPiece = c_uiMaxPiece;
    std::vector<CharT> buffer(256);
    for (;;) {
        const int n = printRaw(buffer.data(), buffer.size(), spec, value);
        if (n >= 0 && static_cast<std::size_t>(n) < buffer.size()) {
            out.append(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        if (buffer.size() >= kMaxPiece) {
            return false;
        }
        // The narrow formatter tells the size it needs; the wide one only that it failed.
        const std::size_t wanted = n > 0 ? static_cast<std::size_t>(n) + 1 : buffer.size() * 4;
        buffer.resize(wanted < kMaxPiece ? wanted : kMaxPiece);
    }
}

// The C library reads the variable argument with the type that the length modifier names, so the
// value must be cast to a type that fits it. The h and hh forms take the default branch, because
// short and char are passed as int and narrowed by the library itself.
template <typename CharT>
bool appendSigned(std::basic_string<CharT>& out, const CharT* spec, LengthT length, long long v)
{
    switch (length) {
    case LengthT::L:
    case LengthT::Z:
        return appendOne(out, spec, static_cast<long>(v));
    case LengthT::LL:
    case LengthT::J:
        return appendOne(out, spec, v);
    case LengthT::T:
        return appendOne(out, spec, static_cast<std::ptrdiff_t>(v));
    default:
        return appendOne(out, spec, static_cast<int>(v));
    }
}

// Unsigned counterpart of appendSigned: the cast follows the length modifier, and a value too
// large for the chosen type loses its upper bits.
template <typename CharT>
bool appendUnsigned(std::basic_string<CharT>& out, const CharT* spec, LengthT length, unsigned long long v)
{
    switch (length) {
    case LengthT::L:
    case LengthT::T:
        return appendOne(out, spec, static_cast<unsigned long>(v));
    case LengthT::LL:
    case LengthT::J:
        return appendOne(out, spec, v);
    case LengthT::Z:
        return appendOne(out, spec, static_cast<std::size_t>(v));
    default:
        return appendOne(out, spec, static_cast<unsigned int>(v));
    }
}

template <typename CharT> bool isDigit(CharT c)
{
    return c >= CharT('0') && c <= CharT('9');
}

// Skips a run of digits; false when its value would not fit in one piece.
template <typename CharT> bool skipCount(const CharT*& p)
{
    std::size_t value = 0;
    for (; isDigit(*p); ++p) {
        value = value * 10 + static_cast<std::size_t>(*p - CharT('0'));
        // Checked after each digit, so a long run of digits cannot overflow: 65535 passes and
        // 65536 is refused. No digits at all is fine and counts as zero.
        if (value >= c_uiMaxPiece) {
            return false;
        }
    }
    return true;
}

template <typename CharT>
bool formatCheckedImpl(std::basic_string<CharT>& out, const CharT* format, const FormatArgC* args,
                       std::size_t count)
{
    if (format == nullptr) {
        return false;
    }
    // Built apart from out, so a template refused halfway leaves the caller's string untouched.
    std::basic_string<CharT> result;
    std::size_t used = 0;
    for (const CharT* p = format; *p != CharT(0);) {
        if (*p != CharT('%')) {
            result += *p++;
            continue;
        }
        // A doubled percent sign yields one literal sign and uses up no argument.
        if (p[1] == CharT('%')) {
            result += CharT('%');
            p += 2;
            continue;
        }
        // Remembers where the conversion begins, so that flags, width, precision and length can
        // later be copied with it as one piece.
        const CharT* start = p++;
        while (*p == CharT('-') || *p == CharT('+') || *p == CharT(' ') || *p == CharT('#') ||
               *p == CharT('0') || *p == CharT('\'')) {
            ++p;
        }
        // A '*' is not a digit, so it is left standing, gets taken for the conversion letter below
        // and is refused; a width can never use up an argument. The same happens to the '$' of a
        // positional form such as "%1$d".
        if (!skipCount(p)) {
            return false;
        }
        if (*p == CharT('.')) {
            ++p;
            if (!skipCount(p)) {
                return false;
            }
        }
        LengthT length = LengthT::None;
        if (*p == CharT('h')) {
            length = p[1] == CharT('h') ? LengthT::HH : LengthT::H;
            p += length == LengthT::HH ? 2 : 1;
        } else if (*p == CharT('l')) {
            length = p[1] == CharT('l') ? LengthT::LL : LengthT::L;
            p += length == LengthT::LL ? 2 : 1;
        } else if (*p == CharT('j')) {
            length = LengthT::J, ++p;
        } else if (*p == CharT('z')) {
            length = LengthT::Z, ++p;
        } else if (*p == CharT('t')) {
            length = LengthT::T, ++p;
        } else if (*p == CharT('L')) {
            length = LengthT::BigL, ++p;
        }
        const CharT conversion = *p;
        if (conversion == CharT(0) || used >= count) {
            return false; // '*', %n, %p, a cut template or a missing argument
        }
        ++p;
        // Holds exactly one conversion, such as "%-8.3f", so the C library reads just the one
        // value passed with it.
        const std::basic_string<CharT> spec(start, p);
        const FormatArgC& arg = args[used++];
        const bool integer = arg.kind() == FormatArgC::KIND_SIGNED || arg.kind() == FormatArgC::KIND_UNSIGNED;
        bool ok = false;
        switch (static_cast<char>(conversion)) {
        case 'd':
        case 'i':
            // Signed and unsigned arguments are both accepted here and for the unsigned
            // conversions; asSigned and asUnsigned supply the form needed.
            ok = integer && length != LengthT::BigL &&
                 appendSigned(result, spec.c_str(), length, arg.asSigned());
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            ok = integer && length != LengthT::BigL &&
                 appendUnsigned(result, spec.c_str(), length, arg.asUnsigned());
            break;
        case 'c':
            // Plain %c takes an int and %lc a wint_t, as the C library expects; other length
            // modifiers leave ok false.
            if (integer && length == LengthT::None) {
                ok = appendOne(result, spec.c_str(), static_cast<int>(arg.asSigned()));
            } else if (integer && length == LengthT::L) {
                ok = appendOne(result, spec.c_str(), static_cast<wint_t>(arg.asUnsigned()));
            }
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // An integer argument is refused here and not converted: "%f" with the value 3 fails
            // the whole template.
            if (arg.kind() == FormatArgC::KIND_DOUBLE) {
                ok = length == LengthT::BigL
                         ? appendOne(result, spec.c_str(), static_cast<long double>(arg.asDouble()))
                         : appendOne(result, spec.c_str(), arg.asDouble());
            }
            break;
        case 's':
            // The argument's kind must match the character width the conversion reads: narrow text
            // needs %s, wide text %ls or %S. This holds for wide templates too, where plain %s
            // still means narrow text.
            if (length == LengthT::None && arg.kind() == FormatArgC::KIND_NARROW_TEXT) {
                ok = appendOne(result, spec.c_str(), arg.asNarrowText());
            } else if (length == LengthT::L && arg.kind() == FormatArgC::KIND_WIDE_TEXT) {
                ok = appendOne(result, spec.c_str(), arg.asWideText());
            }
            break;
        case 'S':
            if (length == LengthT::None && arg.kind() == FormatArgC::KIND_WIDE_TEXT) {
                ok = appendOne(result, spec.c_str(), arg.asWideText());
            }
            break;
        // Letters without a case above end here, among them %n and %p, so no template can make the
        // library write through an argument.
        default:
            ok = false;
        }
        if (!ok) {
            return false;
        }
    }
    // Reached only when each conversion succeeded. Arguments left over are ignored, so a template
    // may use fewer than it is given.
    out.swap(result);
    return true;
}

} // namespace

bool formatChecked(std::string& out, const char* format, const FormatArgC* args, std::size_t count)
{
    return formatCheckedImpl(out, format, args, count);
}

bool formatChecked(std::wstring& out, const wchar_t* format, const FormatArgC* args, std::size_t count)
{
    return formatCheckedImpl(out, format, args, count);
}

} // namespace BSS::UTI
