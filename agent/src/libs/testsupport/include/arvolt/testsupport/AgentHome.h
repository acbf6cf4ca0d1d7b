#pragma once

#include <arvolt/core/Arvolt.h>
#include <arvolt/testsupport/TempDir.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {
namespace testsupport {

// A private folder for one running agent: bundle lookup folder, code cache, global configuration,
// log file and a work folder for bundles packed by the tests.
class AgentHome
{
public:
    AgentHome();

    std::string path(std::string const& name) const;
    std::string bundles() const;
    std::string log() const;
    std::string logText() const;

    // Puts the archive where the agent looks a configured bundle up.
    void provide(std::string const& archive, std::string const& symbolicName,
                 std::string const& version = "2.7.1") const;

    static std::string bundleElement(std::string const& name, std::string const& version = "2.7.1");

    // Starts an agent whose global configuration holds the given bundle and service elements.
    std::unique_ptr<core::Arvolt> start(std::string const& bundleElements, std::string const& serviceElements,
                                        int logLevel = 7) const;

    // Packs a bundle (version 2.7.1) of the given files with the project's bundle creator; the
    // archive's bytes, or the exit code as text after "exit " when it fails.
    std::string pack(std::string const& symbolicName,
                     std::vector<std::pair<std::string, std::string>> const& files,
                     std::string const& signKey, std::string const& extraManifest = std::string()) const;

private:
    TempDir dir_;
    mutable int packed_ = 0;
};

} // namespace testsupport
} // namespace arvolt
