#pragma once

#include <string>

namespace arvolt {

// Runs the packing program on one ".bndlspec" file.
class WorkflowBundleCreatorInvoker
{
public:
    explicit WorkflowBundleCreatorInvoker(std::string programPath);

    // Runs the program in the .bndlspec file's directory and waits for it. Throws std::logic_error
    // when the program is missing or not executable, std::runtime_error when it exits non-zero.
    virtual void create(std::string const& specPath, std::string const& outputDir);
    // After the operation, which keeps the first slot of the table.
    virtual ~WorkflowBundleCreatorInvoker();

    // "--<key>=<value>"
    std::string createArgument(std::string const& key, std::string const& value) const;

private:
    std::string _programPath;
};

} // namespace arvolt
