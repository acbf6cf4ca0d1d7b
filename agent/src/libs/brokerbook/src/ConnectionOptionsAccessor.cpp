/*
 * Treats the ConnectionOption elements of a service as a map from attribute name to text. Typed
 * gets find the attribute and parse its text; typed sets turn the value into text and hand it to
 * setOption. Reads search ConnectionOptions sections at any depth, while writes work in the first
 * one that is a direct child and create it if there is none.
 */
#include <arvolt/brokerbook/ConnectionOptionsAccessor.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/Exceptions.h>
#include <arvolt/setupbook/setupbook.h>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Attr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/NumberParser.h>

#include <stdexcept>

using Poco::XML::Attr;
using Poco::XML::Element;
using Poco::XML::Node;

namespace {

Element* firstChildElement(Element* parent, std::string const& name)
{
    for (Node* node = parent->firstChild(); node != nullptr; node = node->nextSibling()) {
        if (node->nodeType() == Node::ELEMENT_NODE && node->nodeName() == name)
            return static_cast<Element*>(node);
    }
    return nullptr;
}

} // namespace

Attr* ConnectionOptionsAccessor::getAttr(std::string const& key) const
{
    // Poco hands this list to the caller, so without the AutoPtr it would leak. The attribute
    // returned below belongs to its element and must not be released.
    Poco::AutoPtr<Poco::XML::NodeList> sections = service_->getElementsByTagName("ConnectionOptions");
    for (unsigned long i = 0; i < sections->length(); ++i) {
        for (Node* node = sections->item(i)->firstChild(); node != nullptr; node = node->nextSibling()) {
            if (node->nodeType() != Node::ELEMENT_NODE || node->nodeName() != "ConnectionOption")
                continue;
            if (Attr* attr = static_cast<Element*>(node)->getAttributeNode(key))
                return attr;
        }
    }
    return nullptr;
}

// The comma is passed as thousands separator, so "1,883" gives 1883. Text that isn't a number
// throws before value is assigned.
int ConnectionOptionsAccessor::get(std::string const& key, int* value) const
{
    Attr* attr = getAttr(key);
    if (attr == nullptr)
        return AVC_OPTION_NOT_SET;
    *value = Poco::NumberParser::parse(attr->getValue(), ',');
    return AVC_SUCCESS;
}

int ConnectionOptionsAccessor::get(std::string const& key, bool* value) const
{
    Attr* attr = getAttr(key);
    if (attr == nullptr)
        return AVC_OPTION_NOT_SET;
    *value = Poco::NumberParser::parseBool(attr->getValue());
    return AVC_SUCCESS;
}

int ConnectionOptionsAccessor::get(std::string const& key, char** value) const
{
    Attr* attr = getAttr(key);
    if (attr == nullptr)
        return AVC_OPTION_NOT_SET;
    duplicateString(attr->getValue(), value);
    return AVC_SUCCESS;
}

int ConnectionOptionsAccessor::set(std::string const& key, int value)
{
    return setOption(key, std::to_string(value));
}

int ConnectionOptionsAccessor::set(std::string const& key, bool value)
{
    return setOption(key, value ? "true" : "false");
}

// Without this overload a char pointer would convert to bool, and text would be stored as "true".
int ConnectionOptionsAccessor::set(std::string const& key, char const* value)
{
    if (value == nullptr)
        throw std::logic_error("basic_string: construction from null is not valid");
    return setOption(key, value);
}

int ConnectionOptionsAccessor::setOption(std::string const& key, std::string const& text)
{
    Poco::XML::Document* document = service_->ownerDocument();
    Element* options = firstChildElement(service_, "ConnectionOptions");
    if (options == nullptr) {
        // createElement gives the caller a reference to drop. The AutoPtr drops it at the end of
        // the block, while the tree holds its own from appendChild, so options stays valid.
        Poco::AutoPtr<Element> created = document->createElement("ConnectionOptions");
        options = dynamic_cast<Element*>(service_->appendChild(created));
        if (options == nullptr)
            throw UnknownErrorException("Yyy? o_X");
    }
    Poco::AutoPtr<Poco::XML::NodeList> existing = options->getElementsByTagName("ConnectionOption");
    for (unsigned long i = 0; i < existing->length(); ++i) {
        auto* option = static_cast<Element*>(existing->item(i));
        // Updating the element that already holds the key keeps its other attributes and avoids a
        // second entry: with ServerURI and KeepAliveInterval="20" in one element, setting 5
        // changes only the latter.
        if (option->hasAttribute(key)) {
            option->setAttribute(key, text);
            return AVC_SUCCESS;
        }
    }
    Poco::AutoPtr<Element> option = document->createElement("ConnectionOption");
    option->setAttribute(key, text);
    options->appendChild(option);
    return AVC_SUCCESS;
}
