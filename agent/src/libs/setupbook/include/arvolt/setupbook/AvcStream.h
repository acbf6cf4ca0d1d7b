/*
 * Stream interface whose virtual Named base lets AvcStreamInTree share one Named with
 * GroupedElement.
 */
#pragma once

#include <arvolt/setupbook/Named.h>

class AvcStream : public virtual Named
{
public:
    virtual int getName(char** name) const = 0;
    virtual int getFullName(char** fullName) const = 0;
    virtual int getType(char** typeName, char** typeVersion) const = 0;
};
