/*
 * Gives a test a temporary directory and runs an agent inside it. Constructing the home lays out
 * the folders, and archives that the configuration names must be provided before the start.
 * Starting writes the global configuration, points the init parameters at the same folders and
 * hands back an initialised agent, whose log can then be read as text. The free functions install
 * an archive straight into a repository and count matches in such a text.
 */
#pragma once

#include <arvolt/core/Arvolt.h>
#include <arvolt/core/ArvoltInitParams.h>
#include <arvolt/plugbay/BundleRepository.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/Path.h>
#include <Poco/StreamCopier.h>
#include <Poco/TemporaryFile.h>
#include <Poco/UUIDGenerator.h>

#include <memory>
#include <string>

namespace arvolt {
namespace sample {

// A private folder for one running agent: bundle lookup folder, code cache, global configuration
// and log file.
class AgentHome
{
public:
    AgentHome()
    {
        // The temporary file object supplies just a unique path; the directory itself is made
        // here, before the folders below it.
        dir_.createDirectories();
        Poco::File(bundles()).createDirectories();
        Poco::File(path("codeCache")).createDirectories();
    }

    std::string path(std::string const& name) const
    {
        return Poco::Path(dir_.path()).append(name).toString();
    }
    std::string bundles() const { return path("bundles"); }
    std::string log() const { return path("agent.log"); }

    // Puts the archive where the agent looks a configured bundle up.
    void provide(std::string const& archive, std::string const& symbolicName,
                 std::string const& version) const
    {
        // For "arvolt.sample" and "2.7.1" the copy ends up as
        // bundles/arvolt.sample_2.7.1/arvolt.sample_2.7.1.bndl.
        std::string const name = symbolicName + "_" + version;
        Poco::File(bundles() + "/" + name).createDirectories();
        Poco::File(archive).copyTo(bundles() + "/" + name + "/" + name + ".bndl");
    }

    // Starts an agent whose global configuration holds the given bundle and service elements.
    std::unique_ptr<core::Arvolt> start(std::string const& bundleElements, std::string const& serviceElements,
                                        int logLevel = 7) const
    {
        std::string const config = path("global.xml");
        {
            // The inner scope closes the stream, so the whole file is on disk before the agent
            // opens it.
            Poco::FileOutputStream out(config, std::ios::out | std::ios::trunc);
            out << "<GlobalConfig><BundleRepository><Bundles>" << bundleElements
                << "</Bundles></BundleRepository><StreamTypeRepository/><StreamRepository/>"
                << "<ServiceRepository><Services>" << serviceElements << "</Services></ServiceRepository>"
                << "</GlobalConfig>";
        }
        core::ArvoltInitParams params;
        // A random id for each start keeps the client names of several agents apart.
        std::string const uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
        params.clientName = "AV_" + uuid;
        params.clientId = uuid;
        params.ospInfo.BundleDirectory = {bundles()};
        params.ospInfo.CodeCacheDirectory = path("codeCache");
        params.globalConfigFile = config;
        params.logLevel = logLevel;
        params.logType = LogType::File;
        params.logProperties = {{"path", log()}};
        std::unique_ptr<core::Arvolt> agent(new core::Arvolt);
        agent->Init(params);
        return agent;
    }

    std::string logText() const
    {
        Poco::FileInputStream in(log());
        std::string text;
        Poco::StreamCopier::copyToString(in, text);
        return text;
    }

private:
    // Deletes the directory and its content when destroyed, so the home must outlive an agent
    // started in it.
    Poco::TemporaryFile dir_;
};

inline Poco::OSP::Bundle::Ptr install(BundleRepository& bundles, std::string const& archive)
{
    Poco::FileInputStream in(archive);
    return bundles.installBundle(in);
}

inline std::size_t count(std::string const& text, std::string const& part)
{
    std::size_t n = 0;
    // The search resumes behind each match, so overlaps do not count: "aa" occurs once in "aaa".
    // The part must hold at least one character for the search to advance.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

} // namespace sample
} // namespace arvolt
