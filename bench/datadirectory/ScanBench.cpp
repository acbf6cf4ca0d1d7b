// The start-up scan of a data directory of 10 000 entries in 1 000 sequences beside a raw loop that
// lists the same directory and parses the same records with protobuf. Goal: the scan, with its checks
// and index, within 2x of the raw loop.
#include "datadirectory/DataDirectory.h"
#include "datadirectory/DataFilesHandler.h"
#include "tavrinolog/TavrinoLogger.h"

#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr int kSequences = 1000;
constexpr int kEntriesPerSequence = 10;

// Both benchmarks call this before their timed loop, so the 10 000 entries are written outside the
// measurement and both sides read the very same files.
const std::string& directory()
{
    static testsupport::TempDir dir;
    // The initialiser of a function-local static runs once, whichever benchmark comes first; later
    // calls and repetitions find the directory already filled.
    static const bool filled = [] {
        tgx::DataFilesHandler files(dir.path().string());
        // The uuid runs on across sequences instead of restarting: sequence 1 holds 1 to 10,
        // sequence 2 starts at 11, and the last entry gets 10 000.
        std::uint64_t uuid = 0;
        for (int s = 1; s <= kSequences; ++s) {
            tavrino::app::SeqInfoMessage sequence;
            sequence.set_sequence_number(static_cast<std::uint64_t>(s));
            sequence.set_name("Bench" + std::to_string(s));
            files.serializeSequence(sequence);
            for (int e = 0; e < kEntriesPerSequence; ++e) {
                tavrino::app::DataEntryReply entry;
                entry.set_uuid(++uuid);
                entry.set_sequence_number(static_cast<std::uint64_t>(s));
                entry.set_type(tavrino::app::DataEntryReply::SCAN);
                entry.set_timestamp(1797520000u + uuid);
                files.serializeDataEntry(entry);
            }
        }
        return true;
    }();
    (void)filled;
    // Kept static because the function returns a reference, which must outlive the call.
    static const std::string path = dir.path().string();
    return path;
}

tgx::TavrinoLogger& quietLogger()
{
    static tgx::TavrinoLogger logger("bench");
    logger.setConfigMask(0);
    return logger;
}

void BM_DataDirectoryScan(benchmark::State& state)
{
    state.SetLabel("baseline=BM_RawListAndParse goal=2");
    const std::string& path = directory();
    tgx::TavrinoLogger& logger = quietLogger();
    for (auto _ : state) {
        // Built anew in each iteration, since the constructor does the scan; the destructor runs
        // inside the timed loop too.
        tgx::DataDirectory dir(path, logger, true);
        benchmark::DoNotOptimize(dir.size());
        // A scan that dropped files would look fast, so any size other than 1000 * 10 = 10 000
        // fails the benchmark instead of giving a time.
        if (dir.size() != kSequences * kEntriesPerSequence) {
            state.SkipWithError("the scan lost entries");
            break;
        }
    }
}
BENCHMARK(BM_DataDirectoryScan)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

void BM_RawListAndParse(benchmark::State& state)
{
    const std::string& path = directory();
    for (auto _ : state) {
        std::size_t entries = 0;
        for (const auto& item : std::filesystem::directory_iterator(path)) {
            const std::string name = item.path().filename().string();
            std::ifstream in(item.path(), std::ios::binary);
            // rfind with position 0 can match only at the start of the name, which makes it a
            // prefix test; all other files are parsed as sequences.
            if (name.rfind("dataentry_", 0) == 0) {
                tavrino::app::DataEntryReply entry;
                // An entry that does not parse adds 0 and raises no error.
                entries += entry.ParseFromIstream(&in) ? 1 : 0;
            } else {
                tavrino::app::SeqInfoMessage sequence;
                benchmark::DoNotOptimize(sequence.ParseFromIstream(&in));
            }
        }
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_RawListAndParse)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

} // namespace
