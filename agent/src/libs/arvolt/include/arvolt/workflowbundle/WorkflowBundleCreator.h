#pragma once

#include <string>

namespace arvolt {

class WorkflowBndlspecCreator;
class WorkflowBundleFileManager;
class WorkflowBundleCreatorInvoker;

// Prepares the files of a workflow bundle in the file manager's directory and has the invoker pack
// them into the output directory. It owns none of its collaborators.
class WorkflowBundleCreator
{
public:
    WorkflowBundleCreator(std::string outputDir, WorkflowBndlspecCreator* specCreator,
                          WorkflowBundleFileManager* fileManager, WorkflowBundleCreatorInvoker* invoker);

    // Returns the file name of the archive the packing program writes.
    virtual std::string create(std::string const& workflowFile, std::string const& name,
                               std::string const& version);
    // After the operation, which keeps the first slot of the table.
    virtual ~WorkflowBundleCreator();

private:
    std::string _outputDir;
    WorkflowBndlspecCreator* _specCreator;
    WorkflowBundleFileManager* _fileManager;
    WorkflowBundleCreatorInvoker* _invoker;
};

} // namespace arvolt
