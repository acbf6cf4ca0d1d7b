/*
 * Reads INI text line by line into the document tree as root, sections and keys, and writes such a
 * tree back. Parsing keeps a current section that starts as the root, so keys before the first
 * header become children of the root. Sections are created with a flag that saving later uses to
 * tell them from plain keys.
 */
#include <arvolt/serialization/IniArchive.h>

#include "Tree.h"

#include <Poco/Exception.h>
#include <Poco/String.h>

#include <istream>
#include <ostream>

namespace arvolt {
namespace core {
namespace serialization {

namespace {

constexpr NodeFlags SectionFlags = NodeFlag::Element | NodeFlag::ListHint;

// A repeated key overwrites in place: LogLevel=info followed by LogLevel=debug leaves one node
// holding debug, at the position of the first.
void setKey(detail::TreeElement& section, std::string const& key, std::string const& value)
{
    detail::TreeElement* entry = section.findElement(key);
    if (entry == nullptr) {
        entry = section.addElement(key);
    }
    entry->value = value;
}

// The flag is what identifies a section without keys; by its children alone it would look like a
// key with an empty value.
bool isSection(detail::TreeElement const& element)
{
    return !element.elements.empty() || (element.flags & NodeFlag::ListHint) != 0;
}

void writeKey(std::ostream& out, detail::TreeElement const& key)
{
    if (!key.elements.empty() || !key.attributes.empty()) {
        throw Poco::NotImplementedException("INI cannot hold the nested node " + key.name);
    }
    out << key.name << '=' << key.value << '\n';
}

} // namespace

IniArchive::IniArchive(std::istream& in, std::string const& rootName) : Archive(rootName)
{
    detail::TreeElement* section = &document_->root;
    std::string line;
    while (std::getline(in, line)) {
        std::string const text = Poco::trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        if (text[0] == '[') {
            // For "[A]" close is 2, so one character is taken from index 1; without a closing
            // bracket the rest of the line is the name.
            std::string::size_type const close = text.find(']');
            std::string const name =
                Poco::trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            section = document_->root.findElement(name);
            if (section == nullptr) {
                section = document_->root.addElement(name, SectionFlags);
            }
            continue;
        }
        // The first equals sign splits the line, so key=a=b has the value a=b.
        std::string::size_type const equals = text.find('=');
        if (equals == std::string::npos) {
            setKey(*section, text, std::string());
        } else {
            setKey(*section, Poco::trim(text.substr(0, equals)), Poco::trim(text.substr(equals + 1)));
        }
    }
}

IniArchive::~IniArchive() = default;

void IniArchive::Save(std::ostream& out) const
{
    // Root keys must come before the first header, or reading the output would put them into a
    // section.
    for (auto const& child : document_->root.elements) {
        if (!isSection(*child)) {
            writeKey(out, *child);
        }
    }
    for (auto const& child : document_->root.elements) {
        if (isSection(*child)) {
            out << '[' << child->name << "]\n";
            for (auto const& key : child->elements) {
                writeKey(out, *key);
            }
        }
    }
}

} // namespace serialization
} // namespace core
} // namespace arvolt
