/*
 * Wraps a service element and turns the "Stream" elements of its "Streams" section into a
 * null-terminated array of wrappers.
 */
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/setupbook.h>
#include <arvolt/vaultbook/AvcPersistenceStream.h>
#include <arvolt/vaultbook/AvcStreamVault.h>

using Poco::XML::Element;
using Poco::XML::Node;

int AvcStreamVault::fromElement(AvcStreamVault** persistence, Element* element)
{
    *persistence = new AvcStreamVault(element);
    return AVC_SUCCESS;
}

int AvcStreamVault::getStreams(AvcPersistenceStream*** streams) const
{
    Element* section = nullptr;
    // Stops at the first match. Without a "Streams" child the section stays null, and the
    // collection comes out empty rather than as an error.
    for (Node* node = element_->firstChild(); node != nullptr && section == nullptr;
         node = node->nextSibling()) {
        if (node->nodeType() == Node::ELEMENT_NODE && node->nodeName() == "Streams")
            section = static_cast<Element*>(node);
    }
    toNullTerminatedArray(collectElements<AvcPersistenceStream>(section, "Stream"), streams);
    return AVC_SUCCESS;
}
