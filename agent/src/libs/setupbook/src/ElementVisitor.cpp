/*
 * Visitors that are shown Type elements one at a time and remember the best match so far, either
 * the highest version or a requested one.
 */
#include <arvolt/setupbook/ElementVisitor.h>
#include <arvolt/setupbook/Exceptions.h>

#include <Poco/DOM/Element.h>

void NewestTypeVisitor::visit(Poco::XML::Element* element)
{
    if (!element->hasAttribute("Version"))
        throw NodeMissingException("`Type` node has no `Version` attribute");
    AvcVersion version = AvcVersion::fromString(element->getAttribute("Version"));
    // The first element is taken whatever its version. The strict comparison then keeps the
    // earlier of two equal versions, whereas MatchTypeVisitor keeps the later.
    if (match_ == nullptr || version > newest_) {
        match_ = element;
        newest_ = version;
    }
}

void MatchTypeVisitor::visit(Poco::XML::Element* element)
{
    if (!element->hasAttribute("Version"))
        return;
    if (AvcVersion::fromString(element->getAttribute("Version")) == wanted_)
        match_ = element;
}
