/*
 * Reads workflow XML into a DOM and copies the id, execution mode, name, script and subscriptions
 * into a new Workflow. The private parse() does the work step by step and either returns a
 * workflow with a script or throws. parseWorkflow() wraps it with logging, and parseWorkflowFile()
 * only loads the text and goes the same way.
 */
#include "ConfigParser.h"

#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/ISubscriptionRule.h>
#include <arvolt/utils/XmlEscape.h>

#include <utilh/getWhat.h>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace arvolt {

namespace {

using Poco::XML::Element;
using Poco::XML::Node;

// Looks at direct children only and returns the first match in document order, or null. The parent
// must not be null.
Element* firstChildElement(Node const* parent, std::string const& name)
{
    for (Node* child = parent->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() == Node::ELEMENT_NODE && child->nodeName() == name) {
            return static_cast<Element*>(child);
        }
    }
    return nullptr;
}

// Calls f(name, value) for each attribute in document order.
template <class F> void forEachAttribute(Element const* element, F f)
{
    // attributes() hands over a reference that the caller must release, which the AutoPtr does.
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = element->attributes();
    for (unsigned long i = 0; i < attributes->length(); ++i) {
        Node* attribute = attributes->item(i);
        f(attribute->nodeName(), attribute->nodeValue());
    }
}

// Starts with the first child's value, then lets each later sibling that has a child replace it
// with that child's value, so the last one wins. Text "a" followed by an element holding "c" gives
// "c". An element has no value of its own, so a lone child element gives empty text, which parse()
// refuses.
std::string scriptOf(Node const* scriptElement)
{
    if (scriptElement == nullptr || scriptElement->firstChild() == nullptr) {
        return "";
    }
    Node const* node = scriptElement->firstChild();
    std::string script = node->nodeValue();
    for (Node const* sibling = node->nextSibling(); sibling != nullptr; sibling = sibling->nextSibling()) {
        if (sibling->firstChild() != nullptr) {
            script = sibling->firstChild()->nodeValue();
        }
    }
    return script;
}

void readWorkflowAttributes(Element const* element, Workflow& workflow)
{
    forEachAttribute(element, [&](std::string const& name, std::string const& value) {
        if (name == "id") {
            // An id that is present but empty is refused; a missing id attribute passes and leaves
            // the workflow's default.
            if (value.empty()) {
                throw std::runtime_error("workflow id is empty!");
            }
            workflow.setId(value);
        } else if (name == "executionMode") {
            // Only the exact text "Load" switches this on; any other value switches it off, and a
            // missing attribute leaves the default.
            workflow.setExecuteOnLoad(value == "Load");
        }
    });
}

// Finds the node whose children hold the script, and may return null, which scriptOf() accepts.
// Without a Step this is the workflow's Script child and the name is left alone. With a Step the
// name is set too, to empty text if the attribute is missing.
Node const* readScriptElement(Element const* workflowElement, Workflow& workflow)
{
    Element const* step = firstChildElement(workflowElement, "Step");
    if (step == nullptr) {
        return firstChildElement(workflowElement, "Script");
    }
    std::string type;
    std::string name;
    forEachAttribute(step, [&](std::string const& attribute, std::string const& value) {
        if (attribute == "type") {
            type = value;
        } else if (attribute == "name") {
            name = value;
        }
    });
    // A missing or empty type counts as a script step.
    if (!type.empty() && type != "ScriptStep") {
        throw std::runtime_error("Error parsing: not a script type");
    }
    workflow.setName(name);
    // Takes the first child whatever its name. This relies on the parser's whitespace filter:
    // otherwise the line break after the Step tag would be the first child.
    return step->firstChild();
}

Subscriptions readSubscriptions(Element const* workflowElement)
{
    Subscriptions subscriptions;
    Element const* list = firstChildElement(workflowElement, "Subscriptions");
    if (list == nullptr) {
        return subscriptions;
    }
    for (Node* child = list->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() != Node::ELEMENT_NODE || child->nodeName() != "Subscription") {
            continue;
        }
        std::string stream;
        std::string rule;
        forEachAttribute(static_cast<Element*>(child),
                         [&](std::string const& name, std::string const& value) {
                             // Both names mean the stream; if an element has both, the later
                             // attribute wins.
                             if (name == "Stream" || name == "instance") {
                                 stream = value;
                             } else if (name == "Rule") {
                                 rule = value;
                             }
                         });
        // The DOM parser has already decoded the attribute once, so this acts on what is still
        // escaped. It comes before the check so that the rule compiled is the one stored.
        utils::replaceXmlEscapeCharsInPlace(rule);
        // Compiled only to refuse a bad rule now rather than at subscription.
        std::unique_ptr<core::streamcore::ISubscriptionRule> checked(
            core::streamcore::ExpressionAlwaysOnEmpty(rule));
        subscriptions.addSubscription(stream, rule);
    }
    return subscriptions;
}

std::unique_ptr<Workflow> parse(std::string const& xml)
{
    if (xml.empty()) {
        throw std::runtime_error("Error parsing workflow: Empty workflow string!");
    }
    Poco::XML::DOMParser parser;
    // readScriptElement() depends on this when it takes a Step's first child.
    parser.setFeature(Poco::XML::DOMParser::FEATURE_FILTER_WHITESPACE, true);
    // The document owns the nodes, so the element pointers below are valid only while it lives;
    // the workflow receives strings.
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(xml);
    Element const* root = document->documentElement();
    if (root == nullptr || root->nodeName() != "WorkflowConfig") {
        throw std::runtime_error("Error parsing workflow: Workflow string malformed, no <WorkflowConfig..>!");
    }
    Element const* workflowElement = firstChildElement(root, "Workflow");
    if (workflowElement == nullptr) {
        throw std::runtime_error(Poco::format("Error parsing workflow: %s node under %s expected in XML!",
                                              std::string("Workflow"), std::string("WorkflowConfig")));
    }
    auto workflow = std::make_unique<Workflow>();
    readWorkflowAttributes(workflowElement, *workflow);
    // Also sets the workflow's name when there is a Step.
    std::string const script = scriptOf(readScriptElement(workflowElement, *workflow));
    if (script.empty()) {
        throw std::runtime_error("Error parsing: Empty script");
    }
    workflow->setScript(script);
    workflow->setSubscriptions(readSubscriptions(workflowElement));
    return workflow;
}

} // namespace

std::unique_ptr<Workflow> ConfigParser::parseWorkflow(Poco::Logger& logger, std::string const& xml) const
{
    try {
        return parse(xml);
    } catch (std::exception const& e) {
        logger.error(utilh::getWhat(e));
        // Rethrows the same exception, so callers still see its original type.
        throw;
    }
}

std::unique_ptr<Workflow> ConfigParser::parseWorkflowFile(Poco::Logger& logger, std::string const& path) const
{
    // Binary mode keeps line endings as they are. An unreadable path ends in parse()'s check for
    // empty text, so it is logged and thrown as an empty workflow.
    std::ifstream in(path, std::ios::binary);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseWorkflow(logger, text);
}

} // namespace arvolt
