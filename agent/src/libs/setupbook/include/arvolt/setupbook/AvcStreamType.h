/*
 * Joins a name and a version into a stream type whose fields each concrete subclass has to supply.
 */
#pragma once

#include <arvolt/setupbook/Named.h>
#include <arvolt/setupbook/Versioned.h>

class AvcStreamTypeField;

class AvcStreamType : public virtual Named, public Versioned
{
public:
    virtual int getFields(AvcStreamTypeField*** fields) const = 0;

    int getName(char** name) const;
    int getFullName(char** fullName) const;
    int getVersion(AvcVersion** version) const;
};
