#pragma once

#include <arvolt/service/StreamTypeTable.h>

namespace arvolt {

// The parameter types of the workflow engine's methods, in version 1.0.0: "ValidateWorkflowParams"
// ("workflowFilename") and "AddRemoveWorkflow" ("DataString").
class TaskWeaverStreamTypeManager : public StreamTypeTableManager
{
public:
    TaskWeaverStreamTypeManager();
};

} // namespace arvolt
