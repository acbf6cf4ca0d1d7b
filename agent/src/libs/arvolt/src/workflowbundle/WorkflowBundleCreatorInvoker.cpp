/*
 * Runs the external packing program on a specification file and waits for it to end. A missing or
 * non-executable program and a non-zero exit code are both reported as exceptions, so a normal
 * return means exit code 0.
 */
#include <arvolt/workflowbundle/WorkflowBundleCreatorInvoker.h>

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/Process.h>

#include <stdexcept>
#include <vector>

namespace arvolt {

WorkflowBundleCreatorInvoker::WorkflowBundleCreatorInvoker(std::string programPath)
    : _programPath(std::move(programPath))
{
}

WorkflowBundleCreatorInvoker::~WorkflowBundleCreatorInvoker() = default;

void WorkflowBundleCreatorInvoker::create(std::string const& specPath, std::string const& outputDir)
{
    Poco::File const program(_programPath);
    if (!program.exists() || !program.canExecute()) {
        throw std::logic_error("BundleCreator binary path invalid");
    }

    std::vector<std::string> arguments{specPath};
    // Without an output directory the option is left out altogether, and the choice is the
    // program's.
    if (!outputDir.empty()) {
        arguments.push_back(createArgument("output-dir", outputDir));
    }

    // Arguments go straight to the program, no shell in between.
    std::string const workingDir = Poco::Path(specPath).parent().toString();
    // The program starts in the specification's directory, where the files listed by bare name lie
    // as well.
    Poco::ProcessHandle handle = Poco::Process::launch(_programPath, arguments, workingDir);
    int const code = handle.wait();
    if (code != 0) {
        // This text serves the error message alone; the launch above used the separate arguments.
        std::string commandLine = _programPath;
        for (auto const& argument : arguments) {
            commandLine += " " + argument;
        }
        throw std::runtime_error(commandLine + " exited. Error code: " + std::to_string(code));
    }
}

std::string WorkflowBundleCreatorInvoker::createArgument(std::string const& key,
                                                         std::string const& value) const
{
    // Key and value form one argument, such as "--output-dir=/out", so a space in the path does
    // not split it.
    return "--" + key + "=" + value;
}

} // namespace arvolt
