/*
 * Keeps string settings by key: setting a key again overwrites its value, and reading an absent
 * one gives the caller's default.
 */
#include "Poco/OSP/Properties.h"

namespace Poco {
namespace OSP {

void Properties::set(std::string const& key, std::string const& value)
{
    _values[key] = value;
}

std::string Properties::get(std::string const& key, std::string const& defaultValue) const
{
    auto it = _values.find(key);
    return it == _values.end() ? defaultValue : it->second;
}

bool Properties::has(std::string const& key) const
{
    return _values.count(key) != 0;
}

} // namespace OSP
} // namespace Poco
