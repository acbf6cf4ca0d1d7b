#pragma once

#include <arvolt/service/ForwardingService.h>

#include <memory>

namespace arvolt {

class ScriptLoaderPrivate;

// Brings the workflows that bundles ship into the configured workflow engine while those
// bundles run, through the extension point "com.brantel.arvolt.workflow-engine".
class ScriptLoader : public ForwardingService<ScriptLoaderPrivate>
{
public:
    using ForwardingService::ForwardingService;
    ~ScriptLoader() override;
};

} // namespace arvolt
