#pragma once

#include <arvolt/utils/BaseException.h>

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// No item under that name or path: "Item '<name>' does not exist."
class ItemNotFoundException : public utils::BaseException
{
public:
    explicit ItemNotFoundException(std::string const& item);
    ~ItemNotFoundException() override;
    std::string const& item() const;

private:
    std::string item_;
};

// No group under that name or path: "Group '<name>' does not exist."
class GroupNotFoundException : public utils::BaseException
{
public:
    explicit GroupNotFoundException(std::string const& group);
    ~GroupNotFoundException() override;
    std::string const& group() const;

private:
    std::string group_;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
