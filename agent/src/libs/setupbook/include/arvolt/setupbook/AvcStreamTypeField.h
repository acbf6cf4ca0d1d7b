#pragma once

#include <arvolt/setupbook/BaseElement.h>

class AvcStreamTypeField : public BaseElement
{
public:
    using BaseElement::BaseElement;

    int getKey(char** key) const;
    // The element type code of the Type text; "`Type` attribute invalid" for an unknown text.
    int getType(int* type) const;
};
