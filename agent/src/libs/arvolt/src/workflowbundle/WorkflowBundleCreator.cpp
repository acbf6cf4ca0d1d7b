/*
 * Turns one workflow file into a bundle: it checks the input, gathers the script, an extensions
 * document and the specification in the file manager's working directory, and starts the packing
 * program on the specification. The checks come first, so bad input leaves no files behind. A
 * failure in a later step leaves create as an exception, and the caller then gets no bundle name.
 */
#include <arvolt/workflowbundle/WorkflowBndlspecCreator.h>
#include <arvolt/workflowbundle/WorkflowBundleCreator.h>
#include <arvolt/workflowbundle/WorkflowBundleCreatorInvoker.h>
#include <arvolt/workflowbundle/WorkflowBundleFileManager.h>
#include <arvolt/workflowbundle/WorkflowBundleNames.h>

#include <Poco/Path.h>
#include <Poco/SAX/AttributesImpl.h>
#include <Poco/XML/XMLWriter.h>

#include <sstream>
#include <stdexcept>

namespace arvolt {

namespace {

std::string const EXTENSIONS_FILE = "extensions.xml";

// Written with the XML writer so that a quote or angle bracket in the script's file name stays
// inside its attribute value.
std::string extensionsDocument(std::string const& scriptName)
{
    std::ostringstream out;
    Poco::XML::XMLWriter writer(out, Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.setNewLine("\n");
    writer.setIndent("    ");
    writer.startDocument();
    writer.startElement("", "", "extensions");
    Poco::XML::AttributesImpl attributes;
    // The extension point names where the workflow plugs in, and the script attribute refers to
    // the copied file by its bare name.
    attributes.addAttribute("", "", "point", "CDATA", WORKFLOW_ENGINE_EXTENSION_POINT);
    attributes.addAttribute("", "", "script", "CDATA", scriptName);
    writer.emptyElement("", "", "extension", attributes);
    writer.endElement("", "", "extensions");
    writer.endDocument();
    return out.str();
}

} // namespace

// The three helpers are borrowed, not owned, and must outlive this object.
WorkflowBundleCreator::WorkflowBundleCreator(std::string outputDir, WorkflowBndlspecCreator* specCreator,
                                             WorkflowBundleFileManager* fileManager,
                                             WorkflowBundleCreatorInvoker* invoker)
    : _outputDir(std::move(outputDir)), _specCreator(specCreator), _fileManager(fileManager),
      _invoker(invoker)
{
}

WorkflowBundleCreator::~WorkflowBundleCreator() = default;

std::string WorkflowBundleCreator::create(std::string const& workflowFile, std::string const& name,
                                          std::string const& version)
{
    if (!_fileManager->isFileReadable(workflowFile)) {
        throw std::logic_error("Invalid workflow file" + workflowFile);
    }
    checkNameRegex(name);
    checkVersionRegex(version);

    // The directory part is dropped: "/data/flows/job.xml" becomes "job.xml", the name of the copy
    // and of its entry in the specification.
    std::string const scriptName = Poco::Path(workflowFile).getFileName();
    std::string const specName = name + ".bndlspec";
    // A script of either name would be overwritten below and the bundle would carry no workflow.
    if (scriptName == EXTENSIONS_FILE || scriptName == specName) {
        throw std::logic_error("Invalid workflow file" + workflowFile);
    }

    _specCreator->setName(name);
    _specCreator->setSymbolicName(WORKFLOW_BUNDLE_PREFIX + name);
    // addFile appends, so the specification creator has to be a fresh one for each bundle;
    // otherwise files of the previous bundle would be listed again.
    _specCreator->addFile(scriptName);
    _specCreator->addFile(EXTENSIONS_FILE);
    _specCreator->setVersion(version);

    _fileManager->copyFile(workflowFile, scriptName);

    std::istringstream extensions(extensionsDocument(scriptName));
    _fileManager->createFile(EXTENSIONS_FILE, extensions);

    std::stringstream spec;
    _specCreator->dump(spec);
    // The specification lies beside the files it lists by bare name, and its full path also tells
    // the invoker which working directory to use.
    std::string const specPath = _fileManager->createFile(specName, spec);

    _invoker->create(specPath, _outputDir);
    // The name is put together here, not read back from the program. For name "Demo" and version
    // "1.0.0" it is the prefix followed by "Demo_1.0.0.bndl", without the output directory.
    return WORKFLOW_BUNDLE_PREFIX + name + "_" + version + ".bndl";
}

} // namespace arvolt
