// The configuration writer's update: the text of the source stream's latest sample is stored only
// when it parses as XML, exactly as it came, and each sample is taken once; the built-in stream it
// refreshes first keeps a document that parses. The repositories are the agent's own kinds (an
// empty bundle framework, no services); the store keeps the text in memory.
#include "AgentFuzz.h"

#include <ConfigStore.h>
#include <GlobalConfigWriter.h>
#include <reflect/Reflect.h>

#include <arvolt/plugbay/BundleParams.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/File.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::utils::Version;

// Stands in for the real store. Counting the calls tells a repeated write from no write: storing
// the same text twice leaves text unchanged but moves writes from 1 to 2.
struct MemoryStore : arvolt::IConfigStore
{
    std::string text;
    int writes = 0;
    void write(std::string const& written) override
    {
        text = written;
        ++writes;
    }
};

// The yardstick for the writer: a text parses when the XmlArchive constructor accepts it, and any
// std::exception counts as a no.
bool parses(std::string const& text)
{
    std::istringstream in(text);
    try {
        arvolt::core::serialization::XmlArchive archive(in);
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

// Declaration order is also lifetime order. The writer is given the store, the source and reflect,
// and reflect is given the repositories, so each is declared after what it uses and destroyed
// before it.
struct Rig
{
    Poco::Logger& logger = agent_fuzz::quietLogger("config_writer_update_fuzz");
    arvolt::testsupport::TempDir dir;
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    arvolt::core::streamcore::StreamRepository streams{logger, '.'};
    arvolt::ServiceRepository services{logger};
    // Held by pointer because it can be made only in the constructor body, once the folders exist.
    std::unique_ptr<arvolt::BundleRepository> bundles;
    std::unique_ptr<arvolt::Reflect> reflect;
    // Not owned by the rig: it points at the stream handed to the streams repository.
    arvolt::HistoryStream* source = nullptr;
    MemoryStore store;
    std::unique_ptr<arvolt::GlobalConfigWriter> writer;

    Rig()
    {
        // The bundle repository below is given these three paths, so the folders are created
        // first.
        for (char const* folder : {"bundles", "codeCache", "data"}) {
            Poco::File(dir.path(folder)).createDirectories();
        }
        bundles = std::make_unique<arvolt::BundleRepository>(
            logger, OSPInfo{{dir.path("bundles")}, dir.path("codeCache"), dir.path("data"), "", ""}, "1.0.0");
        std::string const id = "0f8fad5b-d9cb-469f-a165-70867728950e";
        StreamType* base = types.Add("BaseClientInfo")->Add(Version(1, 0, 0));
        base->Add("ClientId", arvolt::BaseType::String, 1);
        StreamType* document = types.Add("GlobalConfig")->Add(Version(1, 0, 0));
        document->Add("Content", arvolt::BaseType::String, 1);
        // The identity sample and the "GlobalConfig" stream named after the same id are in place
        // before Reflect receives the repositories.
        Sample identity(base);
        identity.Set(identity.EntryId("ClientId"), id);
        streams.add("BaseClientInfo", new arvolt::HistoryStream(base, 1))
            ->pushNew(identity, arvolt::CallerId());
        streams.add(id + ".GlobalConfig", new arvolt::HistoryStream(document, 1));
        // The object is created as a HistoryStream in this very expression, which makes the
        // downcast from the returned IStream valid. It shares the document type with the built-in
        // stream, so both have a "Content" entry.
        source = static_cast<arvolt::HistoryStream*>(
            streams.add("plant.source", new arvolt::HistoryStream(document, 1)));
        reflect = std::make_unique<arvolt::Reflect>(&types, &streams, bundles.get(), &services, &logger);
        writer = std::make_unique<arvolt::GlobalConfigWriter>(store, *source, "Content", *reflect);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Kept between inputs, so the stored text and the write count carry over. The checks below
    // therefore compare with the state just before the update, not with fixed values.
    static Rig rig;
    std::string const text(reinterpret_cast<char const*>(data), size);
    Sample sample(rig.source->streamType());
    sample.Set(sample.EntryId("Content"), text);
    // Must come before Update, which works on the latest sample of this stream.
    rig.source->pushNew(sample, arvolt::CallerId());

    // A copy, not a reference, because a successful update changes the store's own string.
    std::string const before = rig.store.text;
    int const writes = rig.store.writes;
    bool refused = false;
    try {
        // Only GlobalConfigWriterUpdateException is a valid refusal. Any other exception escapes
        // and ends the run.
        if (!rig.writer->Update(true)) {
            std::abort(); // a forced update always takes the sample
        }
    } catch (arvolt::GlobalConfigWriterUpdateException const&) {
        refused = true;
    }
    // Equality is the error: refused and parses both true means a good document was turned down,
    // both false means a broken one was accepted.
    if (refused == parses(text)) {
        std::abort(); // stored exactly what parses, refused the rest
    }
    // After a refusal neither the count nor the text may move. After success the count must go up
    // by exactly one, say from 5 to 6, and the text must match the input byte for byte.
    if (refused ? (rig.store.writes != writes || rig.store.text != before)
                : (rig.store.writes != writes + 1 || rig.store.text != text)) {
        std::abort();
    }
    try {
        // Without force the same sample must be reported as nothing new, also when it was refused
        // a moment ago. An exception here would mean the refused text was tried a second time.
        if (rig.writer->Update(false)) {
            std::abort(); // the sample was taken already
        }
    } catch (arvolt::GlobalConfigWriterUpdateException const&) {
        std::abort();
    }
    // Checked after refusals too: input that does not parse must not leave a broken document in
    // the built-in stream.
    Sample const shown = rig.reflect->builtInStream().getLatest();
    if (!parses(shown.GetString(shown.EntryId("Content")))) {
        std::abort();
    }
    return 0;
}
