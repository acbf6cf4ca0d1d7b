#pragma once

#include <exception>
#include <string>

namespace ERR {

// Exception carrying a result code; what() names the dynamic type and the code when no text was given.
class ErrorBaseC : public std::exception
{
public:
    ErrorBaseC(int code, const char* text);
    ErrorBaseC(const ErrorBaseC& other);
    ErrorBaseC& operator=(const ErrorBaseC& other);
    ~ErrorBaseC() override;

    int getCode() const { return m_iCode; }
    void setCode(int code) { m_iCode = code; }

    ErrorBaseC& operator<<(const char* text);
    ErrorBaseC& operator<<(char c);
    ErrorBaseC& operator<<(int value);
    ErrorBaseC& operator<<(unsigned int value);
    ErrorBaseC& operator<<(void* value);
    ErrorBaseC& operator<<(double value);

    const char* what() const noexcept override;

private:
    template <typename T> ErrorBaseC& append(const T& value);

    int m_iCode;
    mutable std::string m_sText;
};

} // namespace ERR
