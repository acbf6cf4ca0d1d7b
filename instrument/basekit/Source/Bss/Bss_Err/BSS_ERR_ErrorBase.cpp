/*
 * Exception base holding a code and a text that the stream operators extend through one shared
 * append. When the text is still empty, what() builds one from the type name and code and keeps
 * it, so later output is added behind that.
 */
#include "Bss/Bss_Err/BSS_ERR_ErrorBase.h"

#include "Bss/Bss_Os/BSS_HAL_RTTITypeInfoGuard.h"

#include <sstream>
#include <typeinfo>

namespace ERR {

ErrorBaseC::ErrorBaseC(int code, const char* text) : m_iCode(code), m_sText(text ? text : "") {}

ErrorBaseC::ErrorBaseC(const ErrorBaseC& other)
    : std::exception(other), m_iCode(other.m_iCode), m_sText(other.m_sText)
{
}

ErrorBaseC& ErrorBaseC::operator=(const ErrorBaseC& other)
{
    m_iCode = other.m_iCode;
    m_sText = other.m_sText;
    return *this;
}

ErrorBaseC::~ErrorBaseC() = default;

template <typename T> ErrorBaseC& ErrorBaseC::append(const T& value)
{
    std::ostringstream stream;
    stream << m_sText << value;
    m_sText = stream.str();
    return *this;
}

ErrorBaseC& ErrorBaseC::operator<<(const char* text)
{
    // Streaming a null char pointer is undefined, so null adds nothing.
    if (text == nullptr) {
        return *this;
    }
    return append(text);
}

ErrorBaseC& ErrorBaseC::operator<<(char c)
{
    return append(c);
}
ErrorBaseC& ErrorBaseC::operator<<(int value)
{
    return append(value);
}
ErrorBaseC& ErrorBaseC::operator<<(unsigned int value)
{
    return append(value);
}
ErrorBaseC& ErrorBaseC::operator<<(void* value)
{
    return append(value);
}
ErrorBaseC& ErrorBaseC::operator<<(double value)
{
    return append(value);
}

const char* ErrorBaseC::what() const noexcept
{
    if (m_sText.empty()) {
        std::ostringstream stream;
        {
            BSS::HAL::RTTITypeInfoGuardC guard;
            stream << typeid(*this).name();
        }
        stream << ": rc=" << m_iCode;
        // Kept in the member because the returned pointer must outlive this call; it holds until
        // the text next changes.
        m_sText = stream.str();
    }
    return m_sText.c_str();
}

} // namespace ERR
