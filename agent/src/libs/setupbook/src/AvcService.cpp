/*
 * Reads services from the configuration document. The static lookup wraps the Service elements of
 * the repository section in objects, and the getters copy an element's attributes into newly
 * allocated strings for the caller.
 */
#include "XmlPath.h"

#include <arvolt/setupbook/AvcConfig.h>
#include <arvolt/setupbook/AvcService.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

int AvcService::getName(char** name) const
{
    duplicateString(attributeValue("Name"), name);
    return AVC_SUCCESS;
}

int AvcService::getTypeName(char** typeName) const
{
    duplicateString(attributeValue("Type"), typeName);
    return AVC_SUCCESS;
}

int AvcService::getServices(AvcConfig const& config, std::vector<AvcService*>& services)
{
    Poco::XML::Element* section =
        setupbook::elementAt(config.document(), {"GlobalConfig", "ServiceRepository", "Services"});
    // A missing section is an error here, unlike a missing root group in
    // AvcStreamInTree::getStreamsForGroup, which counts as an empty list.
    if (section == nullptr)
        return returnError(AVC_CONFIG_MALFORMED, "ServiceRepository section invalid or missing");
    services = collectElements<AvcService>(section, "Service");
    return AVC_SUCCESS;
}
