/*
 * Gives out handles over one service element: the options handle gets that element itself, while
 * resource handles get the children of its first Resources section. The handles are new objects
 * that the caller has to destroy.
 */
#include <arvolt/brokerbook/AvcBrokerLink.h>
#include <arvolt/brokerbook/AvcMqttConnectionOptions.h>
#include <arvolt/brokerbook/AvcMqttResource.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/setupbook.h>

using Poco::XML::Element;
using Poco::XML::Node;

int AvcBrokerLink::fromElement(AvcBrokerLink** mqtt, Element* element)
{
    *mqtt = new AvcBrokerLink(element);
    return AVC_SUCCESS;
}

int AvcBrokerLink::connectionOptions(AvcMqttConnectionOptions** options) const
{
    *options = new AvcMqttConnectionOptions(element_);
    return AVC_SUCCESS;
}

int AvcBrokerLink::getResources(AvcMqttResource*** resources) const
{
    // Stays null when there is no such child; the caller then still gets an array, with no
    // entries.
    Element* section = nullptr;
    for (Node* node = element_->firstChild(); node != nullptr && section == nullptr;
         node = node->nextSibling()) {
        // Text and comments are children too, so the type test has to pass before the cast is
        // valid.
        if (node->nodeType() == Node::ELEMENT_NODE && node->nodeName() == "Resources")
            section = static_cast<Element*>(node);
    }
    toNullTerminatedArray(collectElements<AvcMqttResource>(section, "Resource"), resources);
    return AVC_SUCCESS;
}
