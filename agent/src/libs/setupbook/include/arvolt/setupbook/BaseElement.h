#pragma once

#include <string>

namespace Poco {
namespace XML {
class Element;
}
} // namespace Poco

// Base of every handle that points into a configuration's document; owns neither element nor document.
class BaseElement
{
public:
    explicit BaseElement(Poco::XML::Element* element) : element_(element) {}
    virtual ~BaseElement() = default;

    // Throws NodeMalformedException "`Node` node misses `name` attribute" when the attribute is absent.
    std::string attributeValue(std::string const& name) const;
    std::string attributeValue(std::string const& name, std::string const& defaultValue) const;

    Poco::XML::Element* element() const { return element_; }

protected:
    Poco::XML::Element* element_;
};
