#pragma once

#include <string>

namespace Poco {
namespace OSP {

// The language the framework was started for ("en" unless configured).
class LanguageTag
{
public:
    LanguageTag();
    explicit LanguageTag(std::string const& tag);

    std::string const& toString() const { return _tag; }

private:
    std::string _tag;
};

} // namespace OSP
} // namespace Poco
