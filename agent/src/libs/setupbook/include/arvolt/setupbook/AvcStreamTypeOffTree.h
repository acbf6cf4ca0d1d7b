/*
 * Answers name, full name and version from stored members, so those three need no configuration
 * document; getFields fills in the one pure virtual that AvcStreamType itself adds.
 */
#pragma once

#include <arvolt/setupbook/AvcStreamType.h>

#include <string>

// A stream type made from values instead of an element.
class AvcStreamTypeOffTree : public AvcStreamType
{
public:
    AvcStreamTypeOffTree(std::string fullName, std::string const& version, std::string const& separator);

    std::string name() const override { return name_; }
    std::string fullName() const override { return fullName_; }
    AvcVersion version() const override { return version_; }
    int getFields(AvcStreamTypeField*** fields) const override;

private:
    std::string fullName_;
    std::string name_;
    AvcVersion version_;
};
