/*
 * Hands the base class a table of two types with one String entry each; TaskWeaver reads these
 * entries by name, so a renamed entry must be changed there too.
 */
#include "TaskWeaverStreamTypeManager.h"

namespace arvolt {

namespace {

utils::Version const typeVersion(1, 0, 0);

} // namespace

TaskWeaverStreamTypeManager::TaskWeaverStreamTypeManager()
    : StreamTypeTableManager({
          {"ValidateWorkflowParams", typeVersion, {{"workflowFilename", BaseType::String}}},
          {"AddRemoveWorkflow", typeVersion, {{"DataString", BaseType::String}}},
      })
{
}

} // namespace arvolt
