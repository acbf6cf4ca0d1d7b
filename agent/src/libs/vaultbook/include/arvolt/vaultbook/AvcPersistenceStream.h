#pragma once

#include <arvolt/setupbook/BaseElement.h>

// Over one "Stream" element: a buffered stream of the persistence service.
class AvcPersistenceStream : public BaseElement
{
public:
    using BaseElement::BaseElement;

    int getName(char** name) const;
    int getSource(char** source) const;
    int getObserve(char** observe) const;
    int getStorage(char** storage) const;
};
