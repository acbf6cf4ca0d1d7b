#pragma once

#include <arvolt/setupbook/BaseElement.h>

#include <vector>

class AvcConfig;

class AvcService : public BaseElement
{
public:
    using BaseElement::BaseElement;

    int getName(char** name) const;
    int getTypeName(char** typeName) const;

    // The "Service" children of the services section; -2 with its text when the section is missing.
    static int getServices(AvcConfig const& config, std::vector<AvcService*>& services);
};
