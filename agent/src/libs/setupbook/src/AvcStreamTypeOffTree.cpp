/*
 * Describes a stream type by full name and version alone, without an element behind it, so it has
 * no fields to report.
 */
#include "XmlPath.h"

#include <arvolt/setupbook/AvcStreamTypeField.h>
#include <arvolt/setupbook/AvcStreamTypeOffTree.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/setupbook.h>

AvcStreamTypeOffTree::AvcStreamTypeOffTree(std::string fullName, std::string const& version,
                                           std::string const& separator)
    : fullName_(std::move(fullName)), version_(AvcVersion::fromString(version))
{
    // Splits the member because the parameter has already been moved from. With separator ".",
    // "a.b.T" gives the name "T".
    std::vector<std::string> pieces = setupbook::splitFullName(fullName_, separator);
    if (!pieces.empty())
        name_ = pieces.back();
}

int AvcStreamTypeOffTree::getFields(AvcStreamTypeField*** fields) const
{
    toNullTerminatedArray(std::vector<AvcStreamTypeField*>(), fields);
    return AVC_SUCCESS;
}
