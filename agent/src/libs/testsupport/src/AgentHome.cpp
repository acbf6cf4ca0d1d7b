/*
 * Gives a test a working directory with a bundle repository, a code cache and a log, and starts an
 * agent in it. provide() copies an archive file into the repository, while pack() runs the bundle
 * creator on given files and hands back the archive's bytes. start() then writes the global
 * configuration that names the bundles and services, points the agent at the directory's paths and
 * returns it initialised. The bundles named there should be in the repository before start() is
 * called, and logText() reads what the agent logged.
 */
#include <arvolt/testsupport/AgentHome.h>

#include <arvolt/core/ArvoltInitParams.h>
#include <arvolt/testsupport/Files.h>

#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/UUIDGenerator.h>

namespace arvolt {
namespace testsupport {

AgentHome::AgentHome()
{
    Poco::File(bundles()).createDirectories();
    Poco::File(path("codeCache")).createDirectories();
}

std::string AgentHome::path(std::string const& name) const
{
    return dir_.path(name);
}

std::string AgentHome::bundles() const
{
    return path("bundles");
}

std::string AgentHome::log() const
{
    return path("agent.log");
}

std::string AgentHome::logText() const
{
    return readFile(log());
}

void AgentHome::provide(std::string const& archive, std::string const& symbolicName,
                        std::string const& version) const
{
    // Folder and file share this name: "a.b" with version "1.0.0" lands in
    // bundles/a.b_1.0.0/a.b_1.0.0.bndl.
    std::string const name = symbolicName + "_" + version;
    copyFile(archive, bundles() + "/" + name + "/" + name + ".bndl");
}

std::string AgentHome::bundleElement(std::string const& name, std::string const& version)
{
    return "<Bundle><Name>" + name + "</Name><Version>" + version + "</Version></Bundle>";
}

std::unique_ptr<core::Arvolt> AgentHome::start(std::string const& bundleElements,
                                               std::string const& serviceElements, int logLevel) const
{
    // Written anew by each start(), under the same name. The element strings go in unescaped, so
    // they must be well-formed XML, such as bundleElement() returns; an empty string leaves that
    // list empty.
    std::string const config = path("global.xml");
    writeFile(config, "<GlobalConfig><BundleRepository><Bundles>" + bundleElements +
                          "</Bundles></BundleRepository><StreamTypeRepository/><StreamRepository/>"
                          "<ServiceRepository><Services>" +
                          serviceElements + "</Services></ServiceRepository></GlobalConfig>");
    core::ArvoltInitParams params;
    // A fresh UUID per start keeps two agents apart even when they come from the same home.
    std::string const uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    params.clientName = "AV_" + uuid;
    params.clientId = uuid;
    params.ospInfo.BundleDirectory = {bundles()};
    params.ospInfo.CodeCacheDirectory = path("codeCache");
    params.globalConfigFile = config;
    params.logLevel = logLevel;
    params.logType = LogType::File;
    params.logProperties = {{"path", log()}};
    auto agent = std::make_unique<core::Arvolt>();
    agent->Init(params);
    return agent;
}

std::string AgentHome::pack(std::string const& symbolicName,
                            std::vector<std::pair<std::string, std::string>> const& files,
                            std::string const& signKey, std::string const& extraManifest) const
{
    // The counter gives every call a folder of its own, so packing one symbolic name twice does
    // not mix the files of the two.
    std::string const work = path("work/" + symbolicName + std::to_string(++packed_));
    std::string list;
    for (auto const& file : files) {
        writeFile(work + "/" + file.first, file.second);
        list += (list.empty() ? "" : ",") + file.first;
    }
    writeFile(work + "/bundle.bndlspec",
              "<bundlespec><manifest><name>" + symbolicName + "</name><symbolicName>" + symbolicName +
                  "</symbolicName><version>2.7.1</version><vendor>test</vendor><copyright>test</copyright>" +
                  extraManifest + "</manifest><files>" + list + "</files></bundlespec>");
    std::vector<std::string> args{work + "/bundle.bndlspec", "--output-dir=" + work};
    if (!signKey.empty())
        args.push_back("--sign-key=" + signKey);
    Poco::Pipe output;
    Poco::ProcessHandle process = Poco::Process::launch(BUNDLECREATOR_PATH, args, nullptr, &output, &output);
    Poco::PipeInputStream in(output);
    std::string ignored;
    // The output is drained before wait(): a child that fills the pipe blocks until someone reads,
    // and would then not exit. Standard output and error share the pipe, so one reader is enough.
    Poco::StreamCopier::copyToString(in, ignored);
    int const code = process.wait();
    // A failure comes back as text such as "exit 1" in place of the archive, so a caller has to
    // look at the result.
    if (code != 0)
        return "exit " + std::to_string(code);
    // The file name repeats the version written into the specification above; the two must change
    // together.
    return readFile(work + "/" + symbolicName + "_2.7.1.bndl");
}

} // namespace testsupport
} // namespace arvolt
