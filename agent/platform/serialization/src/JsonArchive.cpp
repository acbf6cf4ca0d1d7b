/*
 * Parses JSON into the document tree and writes the tree back as JSON. On reading, object members
 * become child elements, and an array becomes several children of the same name; on writing,
 * elements that share a name are gathered into an array again. Copying and writing each recurse
 * through a pair of functions, one for objects and one for single values. Member order is kept in
 * both directions.
 */
#include <arvolt/serialization/JsonArchive.h>
#include <arvolt/serialization/SerializationException.h>

#include "Tree.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSONString.h>

#include <istream>
#include <ostream>

namespace arvolt {
namespace core {
namespace serialization {

namespace {

void copyValue(Poco::Dynamic::Var const& value, detail::TreeElement& to);

// An array adds no level of its own: "list": [1, 2] gives two children named list with the values
// 1 and 2, and an empty array leaves no child at all.
void copyObject(Poco::JSON::Object const& object, detail::TreeElement& to)
{
    for (std::string const& key : object.getNames()) {
        Poco::Dynamic::Var const value = object.get(key);
        if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
            for (Poco::Dynamic::Var const& item : *value.extract<Poco::JSON::Array::Ptr>()) {
                copyValue(item, *to.addElement(key));
            }
        } else {
            copyValue(value, *to.addElement(key));
        }
    }
}

// A JSON null arrives as an empty Var, so its node exists but its value stays empty.
void copyValue(Poco::Dynamic::Var const& value, detail::TreeElement& to)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        copyObject(*value.extract<Poco::JSON::Object::Ptr>(), to);
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        // An array inside an array: its items are children of the same name.
        for (Poco::Dynamic::Var const& item : *value.extract<Poco::JSON::Array::Ptr>()) {
            copyValue(item, *to.addElement(to.name));
        }
    } else if (!value.isEmpty()) {
        to.value = value.toString();
    }
}

Poco::Dynamic::Var toJson(detail::TreeElement const& element);

Poco::JSON::Object::Ptr toObject(detail::TreeElement const& element)
{
    // Without this option Poco sorts the members by name when writing.
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    for (auto const& attribute : element.attributes) {
        object->set(attribute->name, attribute->value);
    }
    for (std::size_t i = 0; i < element.elements.size(); ++i) {
        std::string const& name = element.elements[i]->name;
        if (object->has(name)) {
            continue; // already written with its first namesake
        }
        std::vector<detail::TreeElement const*> namesakes;
        // The search can start at i, because an earlier element of this name would already have
        // put the name into the object.
        for (std::size_t j = i; j < element.elements.size(); ++j) {
            if (element.elements[j]->name == name) {
                namesakes.push_back(element.elements[j].get());
            }
        }
        if (namesakes.size() == 1) {
            object->set(name, toJson(*namesakes.front()));
        } else {
            // The array stands where the first namesake stood: children A, B, A are written as A
            // with two items, then B.
            Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
            for (auto const* namesake : namesakes) {
                array->add(toJson(*namesake));
            }
            object->set(name, array);
        }
    }
    return object;
}

// A leaf is written as a JSON string, so a number 3 that was read comes back out as "3".
Poco::Dynamic::Var toJson(detail::TreeElement const& element)
{
    if (element.attributes.empty() && element.elements.empty()) {
        return element.value;
    }
    return toObject(element);
}

} // namespace

JsonArchive::JsonArchive(std::istream& in, std::string const& rootName) : Archive(rootName)
{
    Poco::Dynamic::Var parsed;
    try {
        // The argument true makes the parser keep members in document order, which getNames() then
        // returns; the parser takes over the handler.
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(true));
        parsed = parser.parse(in);
    } catch (Poco::Exception const& e) {
        throw ArchiveParserException("JSON", e.displayText());
    }
    // An array or scalar at the top has no member names to give to children, so it is reported as
    // a parse error too.
    if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
        throw ArchiveParserException("JSON", "the document is not an object");
    }
    copyObject(*parsed.extract<Poco::JSON::Object::Ptr>(), document_->root);
}

JsonArchive::JsonArchive(std::string const& rootName) : Archive(rootName) {}

JsonArchive::~JsonArchive() = default;

void JsonArchive::Save(std::ostream& out) const
{
    toObject(document_->root)->stringify(out, 2);
}

} // namespace serialization
} // namespace core
} // namespace arvolt
