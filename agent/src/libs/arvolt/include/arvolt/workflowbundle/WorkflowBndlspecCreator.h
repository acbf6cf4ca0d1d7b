#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {

// Collects the manifest fields and file list of a bundle and writes them as the packing program's
// "bundlespec" document.
class WorkflowBndlspecCreator
{
public:
    WorkflowBndlspecCreator();

    virtual void setName(std::string name);
    virtual void setSymbolicName(std::string symbolicName);
    virtual void setVersion(std::string version);
    virtual void setVendor(std::string vendor);
    virtual void setCopyright(std::string copyright);
    virtual void addDependency(std::string symbolicName, std::string version);
    virtual void addFile(std::string name);
    virtual void dump(std::ostream& out) const;
    // After the operations, which keep the first slots of the table.
    virtual ~WorkflowBndlspecCreator();

private:
    std::string _name;
    std::string _symbolicName;
    std::string _version;
    std::string _vendor;
    std::string _copyright;
    std::vector<std::pair<std::string, std::string>> _dependencies;
    std::vector<std::string> _files;
};

} // namespace arvolt
