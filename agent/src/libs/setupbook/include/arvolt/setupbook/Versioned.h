/*
 * Interface for things that report a version, returned by value.
 */
#pragma once

#include <arvolt/setupbook/AvcVersion.h>

class Versioned
{
public:
    virtual ~Versioned() = default;
    virtual AvcVersion version() const = 0;
};
