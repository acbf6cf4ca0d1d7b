#pragma once

#include <arvolt/setupbook/BaseElement.h>
#include <arvolt/setupbook/Named.h>

#include <string>

// An element inside a repository's group tree; its full name joins the enclosing group names.
class GroupedElement : public BaseElement, public virtual Named
{
public:
    GroupedElement(Poco::XML::Element* element, std::string repositoryName)
        : BaseElement(element), repositoryName_(std::move(repositoryName))
    {
    }

    std::string name() const override;
    std::string fullName() const override;

private:
    std::string repositoryName_;
};
