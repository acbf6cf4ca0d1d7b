/*
 * Interface for things with a name and a full name.
 */
#pragma once

#include <string>

class Named
{
public:
    virtual ~Named() = default;
    virtual std::string name() const = 0;
    virtual std::string fullName() const = 0;
};
