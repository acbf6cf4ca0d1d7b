/*
 * Collects the fields of a bundle specification and writes them as an XML document. The setters
 * replace a value, the add methods append to a list, and nothing is checked until or during
 * output. dump builds a fresh DOM tree from the stored values and leaves them unchanged, so it can
 * be called again.
 */
#include <arvolt/workflowbundle/WorkflowBndlspecCreator.h>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Text.h>
#include <Poco/XML/XMLWriter.h>

namespace arvolt {

namespace {

using Poco::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;

// The parent takes its own reference to the child, so the returned raw pointer stays valid after
// the AutoPtr here lets go, as long as the element remains in the tree.
Element* appendElement(Document& document, Element& parent, std::string const& name)
{
    AutoPtr<Element> element = document.createElement(name);
    parent.appendChild(element);
    return element.get();
}

// The text child is written also when empty, so the packing program sees every field.
void appendTextElement(Document& document, Element& parent, std::string const& name, std::string const& text)
{
    Element* element = appendElement(document, parent, name);
    AutoPtr<Poco::XML::Text> content = document.createTextNode(text);
    element->appendChild(content);
}

} // namespace

WorkflowBndlspecCreator::WorkflowBndlspecCreator() = default;
WorkflowBndlspecCreator::~WorkflowBndlspecCreator() = default;

void WorkflowBndlspecCreator::setName(std::string name)
{
    _name = std::move(name);
}
void WorkflowBndlspecCreator::setSymbolicName(std::string symbolicName)
{
    _symbolicName = std::move(symbolicName);
}
void WorkflowBndlspecCreator::setVersion(std::string version)
{
    _version = std::move(version);
}
void WorkflowBndlspecCreator::setVendor(std::string vendor)
{
    _vendor = std::move(vendor);
}
void WorkflowBndlspecCreator::setCopyright(std::string copyright)
{
    _copyright = std::move(copyright);
}

// Order and duplicates are kept: two calls with the same name give two dependency elements.
void WorkflowBndlspecCreator::addDependency(std::string symbolicName, std::string version)
{
    _dependencies.emplace_back(std::move(symbolicName), std::move(version));
}

void WorkflowBndlspecCreator::addFile(std::string name)
{
    _files.push_back(std::move(name));
}

void WorkflowBndlspecCreator::dump(std::ostream& out) const
{
    AutoPtr<Document> document = new Document;
    AutoPtr<Element> root = document->createElement("bundlespec");
    document->appendChild(root);

    Element* manifest = appendElement(*document, *root, "manifest");
    appendTextElement(*document, *manifest, "name", _name);
    appendTextElement(*document, *manifest, "symbolicName", _symbolicName);
    appendTextElement(*document, *manifest, "version", _version);
    appendTextElement(*document, *manifest, "vendor", _vendor);
    appendTextElement(*document, *manifest, "copyright", _copyright);
    // Dependencies are children of the manifest, beside its own symbolicName and version, and each
    // wraps its pair in an element to keep the two apart.
    for (auto const& dependency : _dependencies) {
        Element* element = appendElement(*document, *manifest, "dependency");
        appendTextElement(*document, *element, "symbolicName", dependency.first);
        appendTextElement(*document, *element, "version", dependency.second);
    }

    // The file names share one element, joined by commas: "job.xml" and "extensions.xml" become
    // "job.xml,extensions.xml". With no files the element is written empty.
    std::string files;
    for (auto const& file : _files) {
        if (!files.empty()) {
            files += ',';
        }
        files += file;
    }
    appendTextElement(*document, *root, "files", files);

    Poco::XML::DOMWriter writer;
    writer.setNewLine("\n");
    // This replaces the writer's options as a whole; without WRITE_XML_DECLARATION among them the
    // output starts directly with the bundlespec element.
    writer.setOptions(Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.writeNode(out, document);
}

} // namespace arvolt
