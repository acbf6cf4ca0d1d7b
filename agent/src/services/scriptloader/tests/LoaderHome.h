/*
 * Sets up a throwaway folder in which a test can run a real agent. Ready archives are copied into
 * its bundle folder, or new ones are packed from file contents given in memory; start then writes
 * a configuration, runs an agent on it, and the log can be read back as text. Bundles named in the
 * configuration have to be in place before start, and the folder must outlive the agent, which is
 * given paths into it.
 */
#pragma once

#include <arvolt/core/Arvolt.h>
#include <arvolt/core/ArvoltInitParams.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/TemporaryFile.h>
#include <Poco/UUIDGenerator.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace scriptloader_test {

inline std::string readFile(std::string const& path)
{
    Poco::FileInputStream in(path, std::ios::binary);
    std::string text;
    Poco::StreamCopier::copyToString(in, text);
    return text;
}

// Replaces whatever the file held. The folder must exist already; the stream is flushed and closed
// when it goes out of scope, so the content can be read once the call returns.
inline void writeFile(std::string const& path, std::string const& content)
{
    Poco::FileOutputStream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A private folder: bundle folder, code cache, configuration, log and packing work.
class LoaderHome
{
public:
    LoaderHome()
    {
        // Poco::TemporaryFile only picks a unique name, so the folder itself has to be made before
        // anything goes into it.
        dir.createDirectories();
        Poco::File(bundles()).createDirectories();
        Poco::File(path("codeCache")).createDirectories();
        Poco::File(path("work")).createDirectories();
    }

    std::string path(std::string const& name) const { return Poco::Path(dir.path()).append(name).toString(); }
    std::string bundles() const { return path("bundles"); }
    std::string log() const { return path("agent.log"); }
    std::string logText() const { return readFile(log()); }

    // The folder and the file carry the same versioned name: "a.b" ends up as
    // bundles/a.b_2.7.1/a.b_2.7.1.bndl. The version has to agree with the one in bundleElement.
    void provide(std::string const& archive, std::string const& symbolicName) const
    {
        std::string const name = symbolicName + "_2.7.1";
        Poco::File(bundles() + "/" + name).createDirectories();
        Poco::File(archive).copyTo(bundles() + "/" + name + "/" + name + ".bndl");
    }

    // Packs a bundle of the given files with the project's packing program; the archive's bytes,
    // or the exit code as text after "exit " when it fails.
    std::string pack(std::string const& symbolicName,
                     std::vector<std::pair<std::string, std::string>> const& files,
                     std::string const& signKey) const
    {
        // The counter gives each call a folder of its own, so packing one name twice uses work/x1
        // and then work/x2 and leaves no old files in the second archive.
        std::string const work = path("work/" + symbolicName + std::to_string(++packed));
        Poco::File(work).createDirectories();
        std::string list;
        for (auto const& file : files) {
            // No subfolders are made here, so file names must be plain ones.
            writeFile(work + "/" + file.first, file.second);
            list += (list.empty() ? "" : ",") + file.first;
        }
        writeFile(
            work + "/bundle.bndlspec",
            "<bundlespec><manifest><name>" + symbolicName + "</name><symbolicName>" + symbolicName +
                "</symbolicName><version>2.7.1</version><vendor>test</vendor><copyright>test</copyright>"
                "</manifest><files>" +
                list + "</files></bundlespec>");
        std::vector<std::string> args{work + "/bundle.bndlspec", "--output-dir=" + work};
        if (!signKey.empty()) {
            args.push_back("--sign-key=" + signKey);
        }
        Poco::Pipe output;
        Poco::ProcessHandle process =
            Poco::Process::launch(BUNDLECREATOR_PATH, args, nullptr, &output, &output);
        // The output is read to its end before waiting. A packer that fills the pipe would
        // otherwise block on its write while this process blocks in wait.
        Poco::PipeInputStream in(output);
        std::string ignored;
        Poco::StreamCopier::copyToString(in, ignored);
        int const code = process.wait();
        if (code != 0) {
            return "exit " + std::to_string(code);
        }
        return readFile(work + "/" + symbolicName + "_2.7.1.bndl");
    }

    // Both arguments are pasted into the XML as they are, so they must be well-formed elements or
    // empty. If Init throws, the agent is freed and the exception reaches the caller.
    std::unique_ptr<arvolt::core::Arvolt> start(std::string const& bundleElements,
                                                std::string const& serviceElements) const
    {
        std::string const config = path("global.xml");
        writeFile(config, "<GlobalConfig><BundleRepository><Bundles>" + bundleElements +
                              "</Bundles></BundleRepository><StreamTypeRepository/><StreamRepository/>"
                              "<ServiceRepository><Services>" +
                              serviceElements + "</Services></ServiceRepository></GlobalConfig>");
        arvolt::core::ArvoltInitParams params;
        std::string const uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
        // The random id keeps agents of several tests apart, even when they run at the same time.
        params.clientName = "AV_" + uuid;
        params.clientId = uuid;
        params.ospInfo.BundleDirectory = {bundles()};
        params.ospInfo.CodeCacheDirectory = path("codeCache");
        params.globalConfigFile = config;
        params.logLevel = 7;
        params.logType = arvolt::LogType::File;
        params.logProperties = {{"path", log()}};
        std::unique_ptr<arvolt::core::Arvolt> agent(new arvolt::core::Arvolt);
        agent->Init(params);
        return agent;
    }

    static std::string bundleElement(std::string const& name)
    {
        return "<Bundle><Name>" + name + "</Name><Version>2.7.1</Version></Bundle>";
    }

private:
    // Removes the folder with its content when destroyed.
    Poco::TemporaryFile dir;
    mutable int packed = 0;
};

// The condition is tested before the clock, so it runs at least once even with a deadline of zero,
// and a change during the last sleep still counts. The steady clock keeps the wait independent of
// changes to the system time.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::seconds deadline = std::chrono::seconds(30))
{
    auto const until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace scriptloader_test
