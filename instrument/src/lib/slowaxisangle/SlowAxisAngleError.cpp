/*
 * Keeps one last error per thread and formats its text. Each setter overwrites what was stored, so
 * only the newest failure survives, and getError() hands it out once and clears it. Because the
 * slot is thread-local, it must be read on the thread where the failure was recorded.
 */
#include "slowaxisangle/SlowAxisAngleError.h"

#include "tavutil/Assertion.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace tgx::slowaxisangle {

namespace {

thread_local error t_lastError;

void setError(error::Kind kind, char const* format, va_list arguments)
{
    t_lastError.kind = kind;
    // Longer texts are cut to 255 characters plus the terminator.
    std::vsnprintf(t_lastError.text, error::c_textSize, format, arguments);
}

void setErrorText(error::Kind kind, char const* format, ...) __attribute__((format(printf, 2, 3)));
void setErrorText(error::Kind kind, char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    setError(kind, format, arguments);
    va_end(arguments);
}

} // namespace

// SEPCommand is 0 and None is 3, so a result of zero is an error, not success. Passing null for
// text just discards the stored error.
int getError(std::string* text)
{
    const error::Kind kind = t_lastError.kind;
    if (text != nullptr) {
        *text = kind == error::None ? std::string("no error") : std::string(t_lastError.text);
    }
    t_lastError = error();
    return kind;
}

void setStringError(char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    setError(error::String, format, arguments);
    va_end(arguments);
}

void setInternalError(char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    setError(error::Internal, format, arguments);
    va_end(arguments);
}

void setSEPCommandError(SEP::CommandC const& command, SEP::ProtRcT rc, std::string name)
{
    // Throws before anything is stored, so an earlier error stays in place.
    if (rc == SEP::SepOk) {
        throw std::logic_error(
            assertion::shortText("sepret != SEP::SepOk", "src/lib/slowaxisangle/SlowAxisAngleSetError", 30));
    }
    char reason[32];
    if (rc == SEP::SepSendFailed) {
        std::snprintf(reason, sizeof reason, "send failed");
    } else if (rc == SEP::SepTimeout) {
        std::snprintf(reason, sizeof reason, "timeout");
    } else {
        std::snprintf(reason, sizeof reason, "ret %d", static_cast<int>(rc));
    }
    setErrorText(error::SEPCommand, "executing sep command %d (%s): %s", command.getMessageId(), name.c_str(),
                 reason);
}

} // namespace tgx::slowaxisangle
