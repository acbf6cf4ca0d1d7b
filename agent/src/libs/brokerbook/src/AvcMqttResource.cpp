/*
 * Maps the attributes of one Resource element to typed values, working on the DOM element with no
 * cached copy. Topic, Rule, WriteOnly and Retained have a default for when they are absent;
 * Element and QoS have none. Failures leave as exceptions, except the QoS range check, which
 * returns a status.
 */
#include <arvolt/brokerbook/AvcMqttResource.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

#include <Poco/DOM/Element.h>
#include <Poco/NumberParser.h>

#include <stdexcept>

int AvcMqttResource::getElement(char** value) const
{
    duplicateString(attributeValue("Element"), value);
    return AVC_SUCCESS;
}

int AvcMqttResource::getTopic(char** value) const
{
    duplicateString(attributeValue("Topic", ""), value);
    return AVC_SUCCESS;
}

// Parsing comes before the assignment, so a missing or unreadable QoS throws and leaves value as
// it was.
int AvcMqttResource::getQoS(int* value) const
{
    *value = Poco::NumberParser::parse(attributeValue("QoS"), ',');
    return AVC_SUCCESS;
}

int AvcMqttResource::getWriteOnly(bool* value) const
{
    *value = Poco::NumberParser::parseBool(attributeValue("WriteOnly", "false"));
    return AVC_SUCCESS;
}

int AvcMqttResource::getRetained(bool* value) const
{
    *value = Poco::NumberParser::parseBool(attributeValue("Retained", "false"));
    return AVC_SUCCESS;
}

int AvcMqttResource::getRule(char** value) const
{
    duplicateString(attributeValue("Rule", ""), value);
    return AVC_SUCCESS;
}

int AvcMqttResource::setText(std::string const& name, char const* value)
{
    // A std::string must not be built from a null pointer, so the throw turns that case into a
    // definite failure before the element is touched.
    if (value == nullptr)
        throw std::logic_error("basic_string: construction from null is not valid");
    element_->setAttribute(name, value);
    return AVC_SUCCESS;
}

int AvcMqttResource::setElement(char const* value)
{
    return setText("Element", value);
}

int AvcMqttResource::setTopic(char const* value)
{
    return setText("Topic", value);
}

int AvcMqttResource::setQoS(int value)
{
    // The cast folds both bounds into one test: -1 becomes a huge unsigned number and fails just
    // as 3 does.
    if (static_cast<unsigned int>(value) > 2)
        return returnError(AVC_INVALID_PARAM, "QoS must be between 0 and 2");
    // One digit is enough after the check: '0' + 2 is the character 2.
    element_->setAttribute("QoS", std::string(1, static_cast<char>('0' + value)));
    return AVC_SUCCESS;
}

int AvcMqttResource::setWriteOnly(bool value)
{
    element_->setAttribute("WriteOnly", value ? "true" : "false");
    return AVC_SUCCESS;
}

int AvcMqttResource::setRetained(bool value)
{
    element_->setAttribute("Retained", value ? "true" : "false");
    return AVC_SUCCESS;
}

int AvcMqttResource::setRule(char const* value)
{
    return setText("Rule", value);
}
