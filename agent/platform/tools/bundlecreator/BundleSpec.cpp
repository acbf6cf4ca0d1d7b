/*
 * Turns the XML of a bundle spec into a BundleSpec: it parses the file, checks the root and
 * manifest elements, then fills in the manifest, the library path and the resource list. The
 * lookup helpers build on each other, child under textOf under required, so a missing element and
 * a blank one are treated alike. Bad content ends in InvalidSpecError, a spec that cannot be
 * opened in FileError. The library and resources are only resolved to paths here; writeBundle
 * reads them.
 */
#include "BundleSpec.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/RegularExpression.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

#include <fstream>

namespace bundlecreator {

namespace {

Poco::XML::Element* child(Poco::XML::Element* parent, std::string const& name)
{
    return parent ? parent->getChildElement(name) : nullptr;
}

// An absent element and one holding only white space both give an empty string, so callers cannot
// tell them apart.
std::string textOf(Poco::XML::Element* parent, std::string const& name)
{
    Poco::XML::Element* element = child(parent, name);
    return element ? Poco::trim(element->innerText()) : std::string();
}

std::string required(Poco::XML::Element* parent, std::string const& name)
{
    std::string text = textOf(parent, name);
    if (text.empty())
        throw InvalidSpecError("missing or empty element '" + name + "'");
    return text;
}

Poco::OSP::Version version(std::string const& text, std::string const& what)
{
    static Poco::RegularExpression const pattern("\\d+\\.\\d+\\.\\d+");
    if (!pattern.match(text) || !Poco::OSP::Version::isValid(text))
        throw InvalidSpecError("invalid " + what + " version '" + text + "'");
    return Poco::OSP::Version(text);
}

// Works on a copy of base because Poco's resolve() changes the path it is called on. With base
// "/a/spec/", "../w.xml" becomes "/a/w.xml".
std::string resolve(Poco::Path const& base, std::string const& path)
{
    Poco::Path p(path);
    return p.isAbsolute() ? p.toString() : Poco::Path(base).resolve(p).toString();
}

} // namespace

BundleSpec BundleSpec::read(std::string const& specPath)
{
    std::ifstream in(specPath, std::ios::binary);
    if (!in)
        throw FileError("cannot read bundle spec '" + specPath + "'");
    // Declared outside the try block because it owns the tree: the element pointers used below are
    // valid only while it lives.
    Poco::AutoPtr<Poco::XML::Document> doc;
    try {
        Poco::XML::DOMParser parser;
        // Without external entities, parsing does not pull in other files that a spec's document
        // type might name. Both features have to be set before parse().
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        Poco::XML::InputSource source(in);
        doc = parser.parse(&source);
    } catch (Poco::Exception& exc) {
        throw InvalidSpecError("bundle spec does not parse: " + exc.displayText());
    }
    Poco::XML::Element* root = doc->documentElement();
    if (!root || root->localName() != "bundlespec")
        throw InvalidSpecError("root element is not 'bundlespec'");
    Poco::XML::Element* manifestElement = child(root, "manifest");
    if (!manifestElement)
        throw InvalidSpecError("missing element 'manifest'");

    // absolute() completes a bare "Demo.bndlspec" from the working directory, so names in the spec
    // are found wherever the tool is started.
    Poco::Path const base = Poco::Path(specPath).absolute().parent();
    BundleSpec spec;
    auto& manifest = spec.manifest;
    manifest.name = required(manifestElement, "name");
    manifest.symbolicName = required(manifestElement, "symbolicName");
    // The symbolic name becomes part of the archive's file name, so one like "../a" has to be
    // refused here.
    if (!Poco::OSP::BundleManifest::isValidSymbolicName(manifest.symbolicName))
        throw InvalidSpecError("invalid symbolic name '" + manifest.symbolicName + "'");
    manifest.version = version(required(manifestElement, "version"), "bundle");
    manifest.vendor = textOf(manifestElement, "vendor");
    manifest.copyright = textOf(manifestElement, "copyright");

    // Walks the siblings by hand since there may be several dependencies. White space between
    // elements forms text nodes, so the node type is tested before the cast.
    for (Poco::XML::Node* node = manifestElement->firstChild(); node; node = node->nextSibling()) {
        if (node->nodeType() != Poco::XML::Node::ELEMENT_NODE || node->localName() != "dependency")
            continue;
        auto* dependency = static_cast<Poco::XML::Element*>(node);
        Poco::OSP::BundleManifest::Requirement requirement;
        requirement.symbolicName = required(dependency, "symbolicName");
        if (!Poco::OSP::BundleManifest::isValidSymbolicName(requirement.symbolicName))
            throw InvalidSpecError("invalid dependency '" + requirement.symbolicName + "'");
        std::string const dependencyVersion = textOf(dependency, "version");
        if (!dependencyVersion.empty())
            requirement.version = version(dependencyVersion, "dependency");
        manifest.requirements.push_back(requirement);
    }

    // The activator is optional, but once present it needs both class and library. Without it
    // libraryPath and manifest.library both stay empty, and writeBundle then stores no library.
    if (Poco::XML::Element* activator = child(manifestElement, "activator")) {
        manifest.activator = required(activator, "class");
        spec.libraryPath = resolve(base, required(activator, "library"));
        manifest.library = "lib/" + Poco::Path(spec.libraryPath).getFileName();
    }

    // "w.xml, , a.js" gives two names, and a missing element gives none. A name cannot itself
    // contain a comma.
    Poco::StringTokenizer names(textOf(root, "files"), ",",
                                Poco::StringTokenizer::TOK_IGNORE_EMPTY | Poco::StringTokenizer::TOK_TRIM);
    for (auto const& name : names)
        spec.files.push_back(resolve(base, name));
    return spec;
}

} // namespace bundlecreator
