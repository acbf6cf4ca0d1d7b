#pragma once

#include <arvolt/setupbook/AvcStreamType.h>
#include <arvolt/setupbook/GroupedElement.h>

class AvcConfig;

// Over one version element of a type collection.
class AvcStreamTypeInTree : public AvcStreamType, public GroupedElement
{
public:
    explicit AvcStreamTypeInTree(Poco::XML::Element* element);

    // The enclosing type collection's Name.
    std::string name() const override;
    std::string fullName() const override;
    AvcVersion version() const override;
    int getFields(AvcStreamTypeField*** fields) const override;

    // An empty version picks the newest; -10 with its text when nothing matches.
    static int resolveStreamType(AvcConfig const& config, std::string const& fullName,
                                 std::string const& version, AvcStreamType** streamType);
};
