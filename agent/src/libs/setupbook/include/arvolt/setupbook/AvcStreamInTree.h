#pragma once

#include <arvolt/setupbook/AvcStream.h>
#include <arvolt/setupbook/GroupedElement.h>

#include <vector>

class AvcConfig;
struct AvcStreamsGroup;

class AvcStreamInTree : public AvcStream, public GroupedElement
{
public:
    explicit AvcStreamInTree(Poco::XML::Element* element);

    int getName(char** name) const override;
    int getFullName(char** fullName) const override;
    // typeVersion (may be NULL) is set before the required Type is read.
    int getType(char** typeName, char** typeVersion) const override;

    // Only the root group (group == NULL) is supported; -4 otherwise.
    static int getStreamsForGroup(AvcConfig const& config, AvcStreamsGroup const* group, bool recursive,
                                  std::vector<AvcStream*>& streams);
    // -10 with its text when no stream has that full name.
    static int resolveStream(AvcConfig const& config, std::string const& fullName, AvcStream** stream);
};
