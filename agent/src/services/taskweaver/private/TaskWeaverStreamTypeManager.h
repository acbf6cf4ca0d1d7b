#pragma once

#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

// The parameter types of the workflow engine's methods, in version 1.0.0: "ValidateWorkflowParams"
// ("workflowFilename") and "AddRemoveWorkflow" ("DataString").
class TaskWeaverStreamTypeManager : public StreamTypeManager
{
public:
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;
};

} // namespace arvolt
