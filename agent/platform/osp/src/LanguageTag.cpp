/*
 * Holds a language tag, with "en" standing in for an empty one.
 */
#include "Poco/OSP/LanguageTag.h"

namespace Poco {
namespace OSP {

LanguageTag::LanguageTag() : _tag("en") {}

LanguageTag::LanguageTag(std::string const& tag) : _tag(tag.empty() ? std::string("en") : tag) {}

} // namespace OSP
} // namespace Poco
