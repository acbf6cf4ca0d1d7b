/*
 * Wraps one service element as an options handle; typed reads and writes go to an accessor built
 * over the same element.
 */
#pragma once

#include <arvolt/brokerbook/ConnectionOptionsAccessor.h>
#include <arvolt/setupbook/BaseElement.h>

class AvcMqttConnectionOptions : public BaseElement
{
public:
    explicit AvcMqttConnectionOptions(Poco::XML::Element* service) : BaseElement(service), accessor_(service)
    {
    }

    /* T has to be int, bool or char*, the types the accessor can read. */
    template <typename T> int get(std::string const& key, T* value) const
    {
        return accessor_.get(key, value);
    }
    template <typename T> int set(std::string const& key, T value) { return accessor_.set(key, value); }

private:
    ConnectionOptionsAccessor accessor_;
};
