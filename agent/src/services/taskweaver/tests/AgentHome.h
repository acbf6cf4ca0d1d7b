/*
 * Gives one agent a temporary directory, starts the agent on it and reads its log back. A test
 * first puts bundle archives in place with provide, then hands start the matching bundleElement
 * strings, which go into global.xml before the agent is initialised. Bundles, code cache,
 * configuration and log all sit under the one temporary directory, which is deleted with this
 * object, so the object has to outlive the agent it started.
 */
#pragma once

#include <arvolt/core/Arvolt.h>
#include <arvolt/core/ArvoltInitParams.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/StreamCopier.h>
#include <Poco/TemporaryFile.h>
#include <Poco/UUIDGenerator.h>

#include <memory>
#include <string>

namespace taskweaver_test {

// A private folder for one running agent: its bundle folder, code cache, configuration and log.
class AgentHome
{
public:
    AgentHome()
    {
        // TemporaryFile only supplies a unique path and creates nothing on disk.
        dir.createDirectories();
        Poco::File(bundles()).createDirectories();
        Poco::File(path("codeCache")).createDirectories();
    }

    std::string path(std::string const& name) const { return Poco::Path(dir.path()).append(name).toString(); }
    std::string bundles() const { return path("bundles"); }
    std::string log() const { return path("agent.log"); }

    // Puts the archive where the agent looks a configured bundle up.
    void provide(std::string const& archive, std::string const& symbolicName,
                 std::string const& version) const
    {
        // Folder and file share this stem: "a" at "1.0" ends up as bundles/a_1.0/a_1.0.bndl.
        std::string const name = symbolicName + "_" + version;
        Poco::File(bundles() + "/" + name).createDirectories();
        Poco::File(archive).copyTo(bundles() + "/" + name + "/" + name + ".bndl");
    }

    static std::string bundleElement(std::string const& name, std::string const& version)
    {
        return "<Bundle><Name>" + name + "</Name><Version>" + version + "</Version></Bundle>";
    }

    std::unique_ptr<arvolt::core::Arvolt> start(std::string const& bundleElements,
                                                std::string const& serviceElements) const
    {
        std::string const config = path("global.xml");
        {
            // The inner scope closes the stream, so the file is complete before Init is given its
            // path. Truncating lets a second start replace the earlier configuration.
            Poco::FileOutputStream out(config, std::ios::out | std::ios::trunc);
            out << "<GlobalConfig><BundleRepository><Bundles>" << bundleElements
                << "</Bundles></BundleRepository><StreamTypeRepository/><StreamRepository/>"
                << "<ServiceRepository><Services>" << serviceElements << "</Services></ServiceRepository>"
                << "</GlobalConfig>";
        }
        arvolt::core::ArvoltInitParams params;
        std::string const uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
        params.clientName = "AV_" + uuid;
        params.clientId = uuid;
        params.ospInfo.BundleDirectory = {bundles()};
        params.ospInfo.CodeCacheDirectory = path("codeCache");
        params.globalConfigFile = config;
        params.logLevel = 7;
        params.logType = arvolt::LogType::File;
        params.logProperties = {{"path", log()}};
        // Owned before Init runs, so an exception from Init still frees the agent.
        std::unique_ptr<arvolt::core::Arvolt> agent(new arvolt::core::Arvolt);
        agent->Init(params);
        return agent;
    }

    std::string logText() const
    {
        // Opening throws when the log does not exist yet.
        Poco::FileInputStream in(log());
        std::string text;
        Poco::StreamCopier::copyToString(in, text);
        return text;
    }

private:
    Poco::TemporaryFile dir;
};

} // namespace taskweaver_test
