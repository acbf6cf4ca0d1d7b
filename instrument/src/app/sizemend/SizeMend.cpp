/*
 * Goes through the stored sequences and rewrites the scan counters of those that are finished but
 * whose done and total values disagree. The size comes from unpackedScanSize, which reads the scan
 * entry piece by piece through a function bound to the directory. Both counters are set only once
 * that size is known, so a failure on the way stores nothing and the loop moves on.
 */
#include "sizemend/SizeMend.h"

#include "datadirectory/DataDirectory.h"
#include "sizemend/ScanSize.h"

#include <stdexcept>

namespace tgx::sizemend {

namespace {

std::uint64_t scanSizeOfSequence(DataDirectory& directory, std::uint64_t number)
{
    for (auto const& [uuid, entry] : directory.getEntriesForSequenceNumber(number)) {
        if (entry.type() != DataEntry::SCAN) {
            continue;
        }
        // A lambda cannot capture a structured binding before C++20, so the id is copied to a
        // variable of its own.
        const std::uint64_t id = uuid;
        return unpackedScanSize(entry.size(), [&directory, id](std::uint64_t offset, std::uint32_t count) {
            auto bytes = directory.getDataForUuid(id, count, offset);
            if (!bytes) {
                throw std::runtime_error("no data read for entry " + std::to_string(id));
            }
            return *bytes;
        });
    }
    // Without a scan entry the size is 0, and the caller then sets both counters to 0.
    return 0;
}

} // namespace

void repairScanSizes(DataDirectory& directory, std::ostream& err)
{
    for (const std::uint64_t number : directory.getSequenceNumbers(0)) {
        DataSequence sequence = directory.getSequenceForId(number);
        auto& info = sequence.getProto();
        if (info.state() != tavrino::app::SeqInfoMessage::FINISHED ||
            info.scanning_done() == info.scanning_total()) {
            continue;
        }
        try {
            err << "Checking sequence " << number << std::endl;
            const std::uint64_t size = scanSizeOfSequence(directory, number);
            if (size != info.scanning_done()) {
                err << "Found erroneous sequence " << number << ". Correcting scan data size from "
                    << info.scanning_done() << " to " << size << std::endl;
            }
            // Stored even when no error was announced: with 900 done of 1000 and a size of 900,
            // only the total changes.
            info.set_scanning_done(size);
            info.set_scanning_total(size);
            directory.writeSequence(sequence);
        } catch (const std::exception& error) {
            err << "Exception occurred: " << error.what() << std::endl;
        }
    }
}

} // namespace tgx::sizemend
