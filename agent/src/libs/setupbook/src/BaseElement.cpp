/*
 * Reads attributes of the wrapped element, with one overload for required attributes, which throws
 * when they are absent, and one for optional ones.
 */
#include <arvolt/setupbook/BaseElement.h>
#include <arvolt/setupbook/Exceptions.h>

#include <Poco/DOM/Element.h>

std::string BaseElement::attributeValue(std::string const& name) const
{
    if (!element_->hasAttribute(name))
        throw NodeMalformedException("`" + element_->nodeName() + "` node misses `" + name + "` attribute");
    return element_->getAttribute(name);
}

// The default replaces only an absent attribute; one that is present but empty is returned as
// empty.
std::string BaseElement::attributeValue(std::string const& name, std::string const& defaultValue) const
{
    return element_->hasAttribute(name) ? element_->getAttribute(name) : defaultValue;
}
