/*
 * Moves configuration text from a stream into a store, after checking that it is well-formed XML.
 * The constructor makes sure the stream's type offers a suitable entry, so Update can read it
 * without further checks. Update remembers the time stamp of the last sample taken and has no lock
 * of its own, so callers must not run it at the same time on one writer.
 */
#include "GlobalConfigWriter.h"
#include "ConfigStore.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/Exception.h>

#include <sstream>
#include <stdexcept>

namespace arvolt {

namespace {

// For Poco exceptions what() gives just the general kind of error; displayText adds the message
// with the details, such as the path.
std::string reasonOf(std::exception const& e)
{
    if (auto const* poco = dynamic_cast<Poco::Exception const*>(&e)) {
        return poco->displayText();
    }
    return e.what();
}

} // namespace

GlobalConfigWriterUpdateException::GlobalConfigWriterUpdateException(std::string const& text)
    : BaseException(text)
{
}

GlobalConfigWriterUpdateException::~GlobalConfigWriterUpdateException() = default;

GlobalConfigWriter::GlobalConfigWriter(IConfigStore& store, HistoryStream& stream,
                                       std::string const& contentEntry, Reflect const& reflect)
    : store_(store), stream_(stream), lastTaken_(0), contentEntry_(contentEntry), reflect_(reflect)
{
    auto const* type = stream.streamType();
    std::uint16_t const entry = type->tryEntryId(contentEntry);
    if (entry == core::streamcore::StreamType::invalidEntryId) {
        throw std::invalid_argument(
            "GlobalConfigWriter::GlobalConfigWriter: Stream does not contain entry '" + contentEntry + "'.");
    }
    if (type->GetType(entry) != BaseType::String) {
        throw std::invalid_argument(
            "GlobalConfigWriter::GlobalConfigWriter: Stream entry is not of type string.");
    }
}

bool GlobalConfigWriter::Update(bool force)
{
    // Has to come before getLatest: when the built-in stream is the source, the sample read next
    // then belongs to this build.
    std::string const real = reflect_.fillGlobalConfigBuiltInStream();
    core::streamcore::Sample const latest = stream_.getLatest();
    if (!force && latest.GetTimeStamp() == lastTaken_) {
        return false;
    }
    // The built-in stream shows the document masked; the file gets the real values of the same build.
    std::string const text =
        &stream_ == &reflect_.builtInStream() ? real : latest.GetString(latest.EntryId(contentEntry_));
    // Marked before the parsing and writing, so a text that fails is reported once and then left
    // alone until a newer sample comes or force is set.
    lastTaken_ = latest.GetTimeStamp();
    try {
        // The parsed archive is thrown away. Parsing serves to stop malformed text before it
        // replaces the stored document.
        std::istringstream in(text);
        core::serialization::XmlArchive check(in);
    } catch (std::exception const& e) {
        throw GlobalConfigWriterUpdateException("Could not parse input xml. Reason: " + reasonOf(e));
    }
    try {
        store_.write(text);
    } catch (std::exception const& e) {
        throw GlobalConfigWriterUpdateException("Could not write to config store. Reason: " + reasonOf(e));
    }
    return true;
}

} // namespace arvolt
