#pragma once

#include <arvolt/setupbook/BaseElement.h>

// Over one "Resource" element: a binding of a stream to a topic.
class AvcMqttResource : public BaseElement
{
public:
    using BaseElement::BaseElement;

    int getElement(char** value) const;
    int getTopic(char** value) const;
    int getQoS(int* value) const;
    int getWriteOnly(bool* value) const;
    int getRetained(bool* value) const;
    int getRule(char** value) const;

    int setElement(char const* value);
    int setTopic(char const* value);
    // AVC_INVALID_PARAM with "QoS must be between 0 and 2" outside 0 to 2.
    int setQoS(int value);
    int setWriteOnly(bool value);
    int setRetained(bool value);
    int setRule(char const* value);

private:
    int setText(std::string const& name, char const* value);
};
