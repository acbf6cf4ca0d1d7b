#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rest {

// An answer whose status counts as an error.
class RestRequestException : public std::runtime_error
{
public:
    RestRequestException(std::string const& message, std::int32_t status);
    ~RestRequestException() override;

    std::int32_t status() const { return status_; }

private:
    std::int32_t status_;
};

// The request was aborted before or while it ran.
class RestRequestAbortedException : public std::runtime_error
{
public:
    RestRequestAbortedException();
    ~RestRequestAbortedException() override;
};

// An answer that is longer than its reader's limit, shorter than it declared, or broken off.
class AnswerException : public std::runtime_error
{
public:
    explicit AnswerException(std::string const& message);
    ~AnswerException() override;
};

} // namespace rest
