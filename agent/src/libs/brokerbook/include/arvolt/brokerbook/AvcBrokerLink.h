#pragma once

#include <arvolt/setupbook/BaseElement.h>

class AvcMqttConnectionOptions;
class AvcMqttResource;

// Over the element of one MQTT connector service.
class AvcBrokerLink : public BaseElement
{
public:
    using BaseElement::BaseElement;

    static int fromElement(AvcBrokerLink** mqtt, Poco::XML::Element* element);
    int connectionOptions(AvcMqttConnectionOptions** options) const;
    // The "Resource" children of the first "Resources" child, in document order.
    int getResources(AvcMqttResource*** resources) const;
};
