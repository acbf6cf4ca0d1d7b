/*
 * Attaches a named counter to a buffered stream by hooking it into the statistics of that stream's
 * storage. A stream that is not a BufferedStream ends in std::bad_cast, and one without storage or
 * with the name already taken is refused before anything is changed. The whole call holds one
 * mutex, so the name check, the fan-out lookup and the final add act as one step against other
 * calls.
 */
#include "AddDowncounter.h"

#include "BufferedStream.h"
#include "NotifiedDowncounterFactory.h"
#include "TeeBufferedStreamStats.h"

#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace arvolt {

namespace {

// Two calls for one stream must not both install a fan-out or both take one name.
std::mutex installing;

} // namespace

void addDowncounter(Poco::Logger& logger, core::streamcore::StreamRepository const& streams,
                    core::streamcore::StreamTypeRepository const& types,
                    core::streamcore::StreamGroup& members, std::string const& name,
                    std::string const& stream, std::string const& initial, std::string const& streamClass)
{
    std::lock_guard<std::mutex> lock(installing);
    auto& buffered = dynamic_cast<BufferedStream&>(streams.get(stream));
    std::shared_ptr<StreamStorage> storage = buffered.streamStorage();
    if (!storage)
        throw std::logic_error("`Downcounter` stat not supported by `" + stream + "`");

    // A second event stream of the same name would be dropped by the group, leaving the new
    // downcounter without one.
    if (auto statsGroup = members.FindGroup("Stats").lock()) {
        if (auto streamGroup = statsGroup->FindGroup(stream).lock()) {
            if (streamGroup->FindItem(name) != nullptr)
                throw std::invalid_argument("Downcounter name '" + name + "' is already used by stream '" +
                                            stream + "'");
        }
    }

    auto* tee = dynamic_cast<TeeBufferedStreamStats*>(storage->stats());
    if (tee == nullptr) {
        // The unique_ptr keeps ownership until setStats has returned: MemoryStreamStorage throws
        // there, and the fan-out is then freed instead of leaked.
        auto installed = std::make_unique<TeeBufferedStreamStats>(stream + "TeeStats");
        storage->setStats(installed.get());
        tee = installed.release();
    }

    NotifiedDowncounterFactory factory(logger, name, initial, streamClass);
    core::streamcore::StreamGroup* group = members.FindOrCreateGroup("Stats")->FindOrCreateGroup(stream);
    std::unique_ptr<BufferedStreamStats> downcounter(factory.create(storage));
    // The event stream is set up before the fan-out gets the counter, so the fan-out cannot signal
    // a counter that is only half prepared.
    downcounter->setupStream(*group, types);
    tee->add(std::move(downcounter));
}

} // namespace arvolt
