#pragma once

#include <arvolt/setupbook/BaseElement.h>

class AvcPersistenceStream;

// Over the element of one persistence service.
class AvcStreamVault : public BaseElement
{
public:
    using BaseElement::BaseElement;

    static int fromElement(AvcStreamVault** persistence, Poco::XML::Element* element);
    // The "Stream" children of the first "Streams" child, in document order.
    int getStreams(AvcPersistenceStream*** streams) const;
};
