#pragma once

namespace MAL::UTI {

// Visits the fields of a structure, one call per field, in protocol order.
class SerializerI
{
public:
    virtual ~SerializerI() = default;
    virtual bool transfer(char& value) = 0;
    virtual bool transfer(unsigned char& value) = 0;
    virtual bool transfer(unsigned short& value) = 0;
    virtual bool transfer(unsigned int& value) = 0;
    virtual bool transfer(signed char& value) = 0;
    virtual bool transfer(short& value) = 0;
    virtual bool transfer(int& value) = 0;
    virtual bool transfer(bool& value) = 0;
    virtual bool transfer(float& value) = 0;
    virtual bool transfer(double& value) = 0;
    virtual bool transfer(unsigned char* data, unsigned int count) = 0;
    virtual bool transfer(char* text, unsigned int capacity) = 0;
};

// A request or reply structure that can write itself to, or read itself from, a serializer.
class SerializableI
{
public:
    virtual ~SerializableI() = default;
    virtual bool serialize(SerializerI& serializer) = 0;
};

} // namespace MAL::UTI
