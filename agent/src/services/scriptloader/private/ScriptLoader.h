#pragma once

#include <arvolt/service/Service.h>

#include <memory>

namespace arvolt {

class ScriptLoaderPrivate;

// Brings the workflows that bundles ship into the configured workflow engine while those
// bundles run, through the extension point "com.brantel.arvolt.workflow-engine".
class ScriptLoader : public Service
{
public:
    explicit ScriptLoader(Poco::Logger& logger);
    ~ScriptLoader() override;

    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;
    void serialize(INode& node) const override;

private:
    ScriptLoaderPrivate* d;
};

} // namespace arvolt
