#pragma once

#include <arvolt/utils/BaseException.h>

#include <string>

namespace arvolt {
namespace core {
namespace serialization {

// A value that does not convert or a broken configuration rule.
class SerializationException : public utils::BaseException
{
public:
    explicit SerializationException(std::string const& message);
    ~SerializationException() override;
};

// A document that does not parse; deliberately not a SerializationException, since a typed read
// never sees it.
class ArchiveParserException : public utils::BaseException
{
public:
    ArchiveParserException(std::string const& format, std::string const& parserText);
    ~ArchiveParserException() override;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
