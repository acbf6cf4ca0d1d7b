#pragma once

#include <cstddef>
#include <string>

namespace BSS::UTI {

// One argument of a checked format: what the conversion that takes it must be able to read.
class FormatArgC
{
public:
    enum KindT { KIND_SIGNED, KIND_UNSIGNED, KIND_DOUBLE, KIND_NARROW_TEXT, KIND_WIDE_TEXT };

    FormatArgC(int value) : m_eKind(KIND_SIGNED), m_llSigned(value) {}
    FormatArgC(long value) : m_eKind(KIND_SIGNED), m_llSigned(value) {}
    FormatArgC(long long value) : m_eKind(KIND_SIGNED), m_llSigned(value) {}
    FormatArgC(unsigned int value) : m_eKind(KIND_UNSIGNED), m_ullUnsigned(value) {}
    FormatArgC(unsigned long value) : m_eKind(KIND_UNSIGNED), m_ullUnsigned(value) {}
    FormatArgC(unsigned long long value) : m_eKind(KIND_UNSIGNED), m_ullUnsigned(value) {}
    FormatArgC(double value) : m_eKind(KIND_DOUBLE), m_dValue(value) {}
    FormatArgC(const char* text) : m_eKind(KIND_NARROW_TEXT), m_pszText(text ? text : "") {}
    FormatArgC(const wchar_t* text) : m_eKind(KIND_WIDE_TEXT), m_pwszText(text ? text : L"") {}

    KindT kind() const { return m_eKind; }
    long long asSigned() const
    {
        return m_eKind == KIND_SIGNED ? m_llSigned : static_cast<long long>(m_ullUnsigned);
    }
    unsigned long long asUnsigned() const
    {
        return m_eKind == KIND_UNSIGNED ? m_ullUnsigned : static_cast<unsigned long long>(m_llSigned);
    }
    double asDouble() const { return m_dValue; }
    const char* asNarrowText() const { return m_pszText; }
    const wchar_t* asWideText() const { return m_pwszText; }

private:
    KindT m_eKind;
    union {
        long long m_llSigned;
        unsigned long long m_ullUnsigned;
        double m_dValue;
        const char* m_pszText;
        const wchar_t* m_pwszText;
    };
};

// Formats a printf template only when every conversion in it reads one of the given arguments, in order,
// with a matching kind (no '*', no %n, no more conversions than arguments, no width or precision of
// 65536 or more). Returns false, leaving out
// unchanged, for any other template: the caller then uses the text literally. Integer arguments are passed
// as the type that the conversion's length letters name.
bool formatChecked(std::string& out, const char* format, const FormatArgC* args, std::size_t count);
bool formatChecked(std::wstring& out, const wchar_t* format, const FormatArgC* args, std::size_t count);

} // namespace BSS::UTI
