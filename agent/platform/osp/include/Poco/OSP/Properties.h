#pragma once

#include <map>
#include <string>

namespace Poco {
namespace OSP {

// Key/value properties a service is registered with.
class Properties
{
public:
    void set(std::string const& key, std::string const& value);
    std::string get(std::string const& key, std::string const& defaultValue = std::string()) const;
    bool has(std::string const& key) const;
    std::size_t size() const { return _values.size(); }

private:
    std::map<std::string, std::string> _values;
};

} // namespace OSP
} // namespace Poco
