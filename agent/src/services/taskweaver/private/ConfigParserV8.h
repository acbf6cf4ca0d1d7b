#pragma once

#include "Subscription.h"

#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>
#include <vector>

namespace Poco {
namespace XML {
class Node;
}
} // namespace Poco

namespace arvolt {

// A workflow's id and subscriptions as the DOM-node reader gives them.
struct WorkflowV8
{
    std::string id;
    std::vector<Subscription> subscriptions;
};

// The DOM-node entry of the workflow reader: only the id, and an empty subscription list when the
// workflow has a "Subscriptions" child.
class ConfigParserV8
{
public:
    // Null when the node's first child is not a "Workflow".
    std::unique_ptr<WorkflowV8> parseWorkflow(Poco::XML::Node* node,
                                              core::streamcore::StreamTypeRepository* types) const;
};

} // namespace arvolt
