/*
 * Checks a WorkflowConfig node that the caller has already parsed and takes the workflow's id from
 * its first child. Bad arguments and an empty id throw, while a different first child gives null.
 */
#include "ConfigParserV8.h"

#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

#include <stdexcept>

namespace arvolt {

std::unique_ptr<WorkflowV8> ConfigParserV8::parseWorkflow(Poco::XML::Node* node,
                                                          core::streamcore::StreamTypeRepository* types) const
{
    if (node == nullptr) {
        throw std::invalid_argument("ConfigParserV8::parseWorkflow: xml node must not be a nullptr!");
    }
    if (types == nullptr) {
        throw std::invalid_argument("ConfigParserV8::parseWorkflow: type repository must not be a nullptr!");
    }
    std::string const rootName = "WorkflowConfig";
    if (node->nodeType() != Poco::XML::Node::ELEMENT_NODE || node->nodeName() != rootName) {
        throw std::invalid_argument("ConfigParserV8::parseWorkflow: node expected as element with name '" +
                                    rootName + "'!");
    }
    // Only the very first child is considered. Whitespace text or a comment before the Workflow
    // element therefore gives null, so the caller's DOM should be built without whitespace nodes.
    Poco::XML::Node* first = node->firstChild();
    if (first == nullptr || first->nodeName() != "Workflow") {
        return nullptr;
    }
    auto workflow = std::make_unique<WorkflowV8>();
    if (auto* element = dynamic_cast<Poco::XML::Element*>(first)) {
        // A missing id is accepted and leaves the field empty; only an attribute that is present
        // but empty is an error.
        if (element->hasAttribute("id")) {
            std::string const id = element->getAttribute("id");
            if (id.empty()) {
                throw std::runtime_error("workflow id is empty!");
            }
            workflow->id = id;
        }
    }
    for (Poco::XML::Node* child = first->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeName() == "Subscriptions") {
            workflow->subscriptions.clear();
        }
    }
    return workflow;
}

} // namespace arvolt
