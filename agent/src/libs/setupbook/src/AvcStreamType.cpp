/*
 * Implements the output-parameter getters on top of the name, full name and version accessors.
 * Each call allocates a new copy that then belongs to the caller.
 */
#include <arvolt/setupbook/AvcStreamType.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

int AvcStreamType::getName(char** name) const
{
    duplicateString(this->name(), name);
    return AVC_SUCCESS;
}

int AvcStreamType::getFullName(char** fullName) const
{
    duplicateString(this->fullName(), fullName);
    return AVC_SUCCESS;
}

int AvcStreamType::getVersion(AvcVersion** version) const
{
    *version = new AvcVersion(this->version());
    return AVC_SUCCESS;
}
