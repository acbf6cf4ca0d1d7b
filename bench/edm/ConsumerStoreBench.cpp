/*
 * Times the storing of 200 measurement chunks in two ways: through the consumer and its data
 * directory, and by plain writes to one file that stays open. The first benchmark fills the scan's
 * queue and then runs the consumer on the same thread; the second uses neither queue nor consumer.
 * Both count the same chunks and bytes per iteration, so their rates can be compared directly.
 */
#include "MeasurementConsumer.h"

#include "datadirectory/DataDirectory.h"
#include "edm/EdmScan.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int c_chunks = 200;
constexpr std::size_t c_recordsPerChunk = 1024;
// Six bytes a record: 6 * 1024 = 6144 bytes a chunk, or 6152 with the 8-byte header that the byte
// rates add.
constexpr std::size_t c_chunkBytes = 6 * c_recordsPerChunk;

std::string tempDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable string; on failure the function
    // returns an empty one.
    std::string pattern = (std::filesystem::temp_directory_path() / "consumerbench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

std::shared_ptr<std::vector<char>> chunk()
{
    // Every queued chunk points to this one buffer, so queueing neither allocates nor copies the
    // 6144 bytes.
    static const auto shared = std::make_shared<std::vector<char>>(c_chunkBytes, '\x11');
    return shared;
}

// The consumer with "-s": per chunk the data directory opens the payload, seeks, writes and closes it,
// twice (header and data).
void BM_ConsumerStoresChunks(benchmark::State& state)
{
    state.SetLabel(
        "report: chunks/s of the consumer with -s (open, seek, write, close per header and chunk); "
        "beside BM_AppendChunksToOneOpenFile, whose ratio to this is the cost of that form");
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope(board);
    tgx::TavrinoLogger logger("consumerbench");
    tgx::EdmScan scan(logger);
    const std::string dir = tempDir();
    {
        tgx::DataDirectory directory(dir, logger, true);
        TestToolParams params;
        params.quiet = true;
        params.saveData = true;
        params.dataMode = tgx::Edm::DistanceOnly;
        // 200 * 1024 = 204 800, exactly the records queued in each iteration.
        params.maxMeasurements = static_cast<int>(c_chunks * c_recordsPerChunk);
        for (auto _ : state) {
            // The queue is filled before the consumer starts, on the same thread, and this filling
            // is part of the measured time.
            for (int i = 0; i < c_chunks; ++i) {
                scan.enqueueChunkDataBuffer(tgx::EdmScan::DataDistance, chunk());
            }
            int result = 0;
            int missing = 0;
            GainCounters gains{};
            measurementDataConsumer(ConsumerContext{scan, &directory, params, result, gains, missing});
        }
        state.SetItemsProcessed(state.iterations() * c_chunks);
        state.SetBytesProcessed(state.iterations() * c_chunks * static_cast<std::int64_t>(c_chunkBytes + 8));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ConsumerStoresChunks)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same headers and chunks appended to one file that stays open.
void BM_AppendChunksToOneOpenFile(benchmark::State& state)
{
    state.SetLabel("report: the same headers and chunks appended to one open file, beside "
                   "BM_ConsumerStoresChunks");
    const std::string dir = tempDir();
    const std::string path = dir + "/payload";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char header[8] = {1, 8, 1, 1, 0, 0x18, 0, 0};
    for (auto _ : state) {
        for (int i = 0; i < c_chunks; ++i) {
            // A short write counts as a failure as well, because the byte rate assumes complete
            // headers and chunks.
            if (::write(fd, header, sizeof header) != 8 ||
                ::write(fd, chunk()->data(), c_chunkBytes) != static_cast<ssize_t>(c_chunkBytes)) {
                state.SkipWithError("write failed");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * c_chunks);
    state.SetBytesProcessed(state.iterations() * c_chunks * static_cast<std::int64_t>(c_chunkBytes + 8));
    ::close(fd);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AppendChunksToOneOpenFile)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
