/*
 * Parses XML into the document tree and writes the tree back as indented XML. Parser events pass
 * through a filter that limits the depth, then build a DOM, which is copied into the tree. The
 * copy and the writer are matched: layout added on saving is removed on loading, and characters
 * that a parser would alter are escaped. Poco's exceptions, excess depth and a missing root are
 * reported as parse errors.
 */
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>

#include "Tree.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Attr.h>
#include <Poco/DOM/DOMBuilder.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Text.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLFilterImpl.h>
#include <Poco/SAX/XMLReader.h>

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace arvolt {
namespace core {
namespace serialization {

namespace {

std::string trimmed(std::string const& text)
{
    std::string::size_type const first = text.find_first_not_of(" \t\r\n");
    // For "  ab " first is 2 and the last kept index is 3, which gives a length of 2. Blank text
    // has to return early, since substr() throws for a start of npos.
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Passes on only the elements up to the bound, and their content, and notes whether the document went
// deeper; the parse itself runs to its end, so no exception has to cross the C parser's frames. The
// tree built stays within the bound, and so does every recursion over it.
class DepthBound : public Poco::XML::XMLFilterImpl
{
public:
    explicit DepthBound(Poco::XML::XMLReader& parent) : XMLFilterImpl(&parent) {}

    bool exceeded() const { return exceeded_; }

    void startElement(Poco::XML::XMLString const& uri, Poco::XML::XMLString const& localName,
                      Poco::XML::XMLString const& qname, Poco::XML::Attributes const& attributes) override
    {
        // Counting comes first, so the root has depth 1 and an element exactly at the bound is
        // still passed on.
        if (++depth_ > XmlArchive::maximumDepth) {
            exceeded_ = true;
            return;
        }
        XMLFilterImpl::startElement(uri, localName, qname, attributes);
    }

    void endElement(Poco::XML::XMLString const& uri, Poco::XML::XMLString const& localName,
                    Poco::XML::XMLString const& qname) override
    {
        // The test uses the depth before the decrement, the same number startElement() saw. With a
        // bound of 3, an element at depth 4 is dropped at both ends, and the builder gets matching
        // pairs.
        if (depth_-- > XmlArchive::maximumDepth) {
            return;
        }
        XMLFilterImpl::endElement(uri, localName, qname);
    }

    void characters(Poco::XML::XMLChar const ch[], int start, int length) override
    {
        // Text of a dropped element would otherwise be added to the deepest element that was kept.
        if (depth_ <= XmlArchive::maximumDepth) {
            XMLFilterImpl::characters(ch, start, length);
        }
    }

private:
    unsigned depth_ = 0;
    bool exceeded_ = false;
};

void copyElement(Poco::XML::Element const& from, detail::TreeElement& to)
{
    // The map returned by attributes() belongs to the caller, and the AutoPtr releases it.
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = from.attributes();
    for (unsigned long i = 0; i < attributes->length(); ++i) {
        Poco::XML::Node const* attribute = attributes->item(i);
        to.addAttribute(attribute->nodeName())->value = attribute->nodeValue();
    }
    // Texts are collected first, because whether the element has child elements is known only
    // after the loop.
    std::vector<std::string> texts;
    for (Poco::XML::Node const* child = from.firstChild(); child != nullptr; child = child->nextSibling()) {
        switch (child->nodeType()) {
        case Poco::XML::Node::ELEMENT_NODE:
            copyElement(static_cast<Poco::XML::Element const&>(*child), *to.addElement(child->nodeName()));
            break;
        case Poco::XML::Node::TEXT_NODE:
        case Poco::XML::Node::CDATA_SECTION_NODE:
            texts.push_back(child->nodeValue());
            break;
        // Comments and processing instructions are not carried into the tree, so saving loses
        // them.
        default:
            break;
        }
    }
    // Beside child elements the line breaks and indentation around each text are layout, not
    // value: kept, they would grow with every save and load.
    for (std::string const& text : texts) {
        // With child elements, "\n  head " and " middle\n  " join to "headmiddle"; without any,
        // the text is kept exactly, spaces included.
        to.value += to.elements.empty() ? text : trimmed(text);
    }
}

// Characters XML 1.0 cannot carry become "?", so whatever a node holds the output parses again.
void writeEscaped(std::ostream& out, std::string const& text, bool inAttribute)
{
    for (char const c : text) {
        // Where char is signed, the bytes of UTF-8 sequences are negative and would pass for
        // control characters in the comparison below.
        auto const byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out << "&amp;";
            break;
        case '<':
            out << "&lt;";
            break;
        case '>':
            out << "&gt;";
            break;
        case '"':
            out << "&quot;";
            break;
        case '\r':
            // A parser turns a bare carriage return into a line feed, but leaves a character
            // reference alone.
            out << "&#13;";
            break;
        case '\n':
            // In an attribute a parser replaces plain line breaks and tabs with spaces, so both
            // are written as references there.
            inAttribute ? out << "&#10;" : out << '\n';
            break;
        case '\t':
            inAttribute ? out << "&#9;" : out << '\t';
            break;
        default:
            out << (byte < 0x20 ? '?' : c);
        }
    }
}

void writeElement(std::ostream& out, detail::TreeElement const& element, unsigned depth)
{
    std::string const indent(depth * 2, ' ');
    out << indent << '<' << element.name;
    for (auto const& attribute : element.attributes) {
        out << ' ' << attribute->name << "=\"";
        writeEscaped(out, attribute->value, true);
        out << '"';
    }
    if (element.elements.empty()) {
        if (element.value.empty()) {
            out << "/>\n";
        } else {
            // No layout is added around the text of a leaf, because reading would keep it as part
            // of the value.
            out << '>';
            writeEscaped(out, element.value, false);
            out << "</" << element.name << ">\n";
        }
        return;
    }
    out << '>';
    // The text goes in front of the children, wherever it stood between them when read. The line
    // break and indentation after it are trimmed off on the next load.
    writeEscaped(out, element.value, false);
    out << '\n';
    for (auto const& child : element.elements) {
        writeElement(out, *child, depth + 1);
    }
    out << indent << "</" << element.name << ">\n";
}

} // namespace

XmlArchive::XmlArchive(std::istream& in) : Archive(std::string())
{
    Poco::XML::SAXParser parser;
    // With namespace processing off, a prefixed name such as a:b reaches the tree as written.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
    // Together these two settings keep the parser from loading external entities that a document
    // refers to.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    // The builder listens to the filter and the filter to the parser, so the DOM receives just the
    // events the filter passes on.
    DepthBound bound(parser);
    Poco::XML::DOMBuilder builder(bound);
    Poco::AutoPtr<Poco::XML::Document> dom;
    try {
        Poco::XML::InputSource source(in);
        dom = builder.parse(&source);
    } catch (Poco::Exception const& e) {
        throw ArchiveParserException("XML", e.displayText());
    }
    // Checked after the parse, since the filter only takes note. A document that is both too deep
    // and malformed has already failed with the parser's own message.
    if (bound.exceeded()) {
        throw ArchiveParserException("XML", "elements nested deeper than " + std::to_string(maximumDepth));
    }
    Poco::XML::Element const* root = dom->documentElement();
    if (root == nullptr) {
        throw ArchiveParserException("XML", "no root element");
    }
    // The root's name comes from the document, which is why the base class was given an empty one.
    document_->root.name = root->nodeName();
    copyElement(*root, document_->root);
}

XmlArchive::XmlArchive(std::string const& rootName) : Archive(rootName) {}

XmlArchive::~XmlArchive() = default;

void XmlArchive::Save(std::ostream& out) const
{
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeElement(out, document_->root, 0);
}

} // namespace serialization
} // namespace core
} // namespace arvolt
