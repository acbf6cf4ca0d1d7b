#include "../common/FuzzInput.h"
#include "edm/EdmScan.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Fuzz bytes as captured data, cut into pieces at points the input chooses, through the raw and the
// mixed parsing with the checks the input switches on. Each piece lies in a buffer of its own size, so
// a read past it shows under the sanitizers; every chunk holds whole records, no more than the piece
// can give.
namespace {

using fuzzsupport::Input;
using tgx::Edm;
using tgx::EdmScan;

struct Parser : EdmScan
{
    using EdmScan::EdmScan;
    void prepare(Edm::DataMode mode, bool testMode, bool check, bool abortOn)
    {
        resetMeasureState(mode);
        m_testMode = testMode;
        setDoConsistencyCheck(check, abortOn);
        m_testCounter[0] = m_testCounter[1] = -1;
        m_rawData.clear();
    }
    // Every chunk of the piece: whole records, and no more than the piece holds.
    void checkChunks(unsigned int len)
    {
        while (hasData()) {
            const auto chunk = waitForData();
            if (!chunk.second) {
                continue;
            }
            const std::size_t size = chunk.second->size();
            if (chunk.first == DataRaw && (size % 24 != 0 || size / 24 > len / 8 / 13 + 1)) {
                std::abort();
            }
            if (chunk.first == DataDistance && (size % 6 != 0 || size / 6 > len / 8 + 2)) {
                std::abort();
            }
        }
    }
};

struct Bench
{
    Bench() { logger.setConfigMask(0); }
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"edmfuzz"};
    Parser parser{logger};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Bench bench;
    Input input(data, size);
    const std::uint8_t flags = input.next();
    const unsigned cuts = input.next() % 8;
    std::vector<unsigned> lengths;
    for (unsigned i = 0; i < cuts; ++i) {
        // Mostly whole items, now and then not.
        const std::uint8_t cut = input.next();
        lengths.push_back((flags & 0x10) ? cut * 4u : cut * 8u);
    }
    const std::size_t header = 2 + cuts;
    if (size < header) {
        return 0;
    }
    Parser& parser = bench.parser;
    parser.prepare((flags & 1) ? Edm::RawAndDistance : Edm::RawOnly, (flags & 2) != 0, (flags & 4) != 0,
                   (flags & 8) != 0);
    std::size_t at = header;
    lengths.push_back(static_cast<unsigned>(size));
    for (unsigned length : lengths) {
        const std::size_t n = std::min<std::size_t>(length, size - at);
        std::vector<std::uint8_t> piece(data + at, data + at + n);
        at += n;
        parser.onRawScanDataAvailable(piece.data(), static_cast<unsigned>(n));
        parser.checkChunks(static_cast<unsigned>(n));
        if (at == size) {
            break;
        }
    }
    return 0;
}
