#pragma once

#include <arvolt/utils/BaseException.h>

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// A stream type has no entry of the asked name.
class EntryNotFoundException : public utils::BaseException
{
public:
    EntryNotFoundException(std::string const& entryName, std::string const& typeName,
                           std::string const& version);
    ~EntryNotFoundException() override;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
