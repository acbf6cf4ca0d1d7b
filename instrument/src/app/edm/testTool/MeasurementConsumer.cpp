/*
 * Takes chunks of distance or raw records from the scan until the data ends, a stop is requested,
 * the scan fails or the wanted count is reached. measurementDataConsumer prints the records,
 * checks them and appends the chunk to a scan entry, each as the parameters ask. The three checks
 * keep global state from chunk to chunk; the consumer marks it for reset while nothing is counted
 * yet, and each check resets its own state when it next runs. A failed check sets the exit code
 * but does not end the loop.
 */
#include "MeasurementConsumer.h"

#include "datadirectory/DataDirectory.h"
#include "edm/ChunkDataNimbra.h"
#include "edm/EdmScan.h"
#include "edm/NimbraRawData.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

using Chunk = std::vector<char>;
using RawRecord = tgx::NimbraRawData::ChunkData;

constexpr std::size_t c_distanceRecordSize = 6;
constexpr std::size_t c_rawRecordSize = sizeof(RawRecord);

using DistanceRecord = tgx::EDM::ChunkDataNimbra;
// Records are copied and stepped over by this size, so padding in the struct would shift every
// record after the first.
static_assert(sizeof(DistanceRecord) == c_distanceRecordSize);

// Copies the record out, since a 6-byte step gives offsets such as 6 or 18 that need not suit the
// alignment of its fields. The caller keeps i below chunk.size() / 6; bytes left over at the end
// are ignored.
DistanceRecord distanceAt(const Chunk& chunk, std::size_t i)
{
    DistanceRecord record;
    std::memcpy(&record, chunk.data() + i * c_distanceRecordSize, c_distanceRecordSize);
    return record;
}

// Bits 32-46 of an absolute-time record.
std::uint32_t absHigh(const DistanceRecord& r)
{
    return r.highWord() & 0x7FFFu;
}

RawRecord rawAt(const Chunk& chunk, std::size_t i)
{
    RawRecord record;
    std::memcpy(&record, chunk.data() + i * c_rawRecordSize, c_rawRecordSize);
    return record;
}

std::uint64_t highWord(std::uint64_t v)
{
    return v & 0xFFFFFFFF00000000ull;
}

// The state of the three checks: process-wide, reset at the first chunk of each cycle.
struct DistanceCheck
{
    bool resetPending = true;
    std::uint64_t lastAbs = 0;
    // Grows by 2^32 with each wrap found in the absolute times.
    std::uint64_t extension = 0;
    std::uint64_t time = 0;
    unsigned lastRel = 0;
    // 0 stands for no earlier step, and then no speeds are compared.
    std::uint64_t lastStep = 0;
    int lastFrontEnd = -1;
};

// The limits smallest and largest take in only accepted steps. index is the number of the current
// value, counted from 1 across chunks, for the messages.
struct RawCheck
{
    bool resetPending = true;
    bool started = false;
    RawRecord last{};
    std::int32_t lastStep = 0;
    std::int32_t smallest = 0;
    std::int32_t largest = 0;
    std::size_t index = 0;
};

// count holds the records of each front end since the reset. largestDifference is the last
// imbalance reported, so only a greater one is reported again.
struct PatternCheck
{
    bool resetPending = true;
    int count[2] = {0, 0};
    int largestDifference = 0;
};

DistanceCheck g_distanceCheck;
RawCheck g_rawCheck;
PatternCheck g_patternCheck;

bool checkDistance(const Chunk& chunk, tgx::Edm::NimbraChannel channel, int& missingOut)
{
    DistanceCheck& s = g_distanceCheck;
    if (s.resetPending) {
        s = DistanceCheck{};
        // A fresh state has the flag set; without clearing it, each chunk would start over.
        s.resetPending = false;
    }
    bool ok = true;
    int missing = 0;
    const std::size_t n = chunk.size() / c_distanceRecordSize;
    for (std::size_t i = 0; i < n; ++i) {
        const DistanceRecord r = distanceAt(chunk, i);
        if (r.isAbsTime()) {
            std::uint64_t a = ((static_cast<std::uint64_t>(absHigh(r)) << 32) | highWord(s.extension)) |
                              (r.lowWord() | (s.extension & 0xFFFFFFFFull));
            // A time that falls back by more than 2^31 is taken as a wrap of the low word, a
            // smaller fall or an equal time as an error. After 0xFFFFFFF0 a time of 0x10 lies
            // 0xFFFFFFE0 lower, so it becomes 0x100000010.
            if (a <= s.lastAbs) {
                if (s.lastAbs - a <= (1ull << 31)) {
                    std::fprintf(stderr, "Inconsistent WFD ABS timestamp -> lower than last abs TS!\n");
                    ok = false;
                } else {
                    a += 1ull << 32;
                    s.extension += 1ull << 32;
                }
            }
            if (a <= s.time) {
                std::fprintf(stderr, "Inconsistent WFD ABS timestamp -> lower than last rel. TS!\n");
                ok = false;
            }
            s.lastAbs = s.time = a;
        } else {
            const int f = r.frontEnd() != 0 ? 1 : 2;
            // A relative record carries only the low 12 bits; a value below the last one means
            // they wrapped. From time 0x1FF0 with lastRel 0xFF0, a relTime of 0x010 gives 0x2010,
            // a step of 32.
            const std::uint64_t newTime =
                ((s.time & ~0xFFFull) + (r.relTime() < s.lastRel ? 4096u : 0u)) | r.relTime();
            std::uint64_t step = 0;
            if (s.time != 0) {
                step = newTime - s.time;
                if (s.lastStep != 0 && step != 0) {
                    // One tick is 1e-8 s, as in Printer, so 1e8 / step is a rate in Hz: 100 ticks
                    // are 1 MHz. Rates up to 15000 Hz apart count as equal.
                    double r1 = 1e8 / static_cast<double>(s.lastStep);
                    double r2 = 1e8 / static_cast<double>(step);
                    if (std::fabs(r2 - r1) > 15000) {
                        bool recovered = false;
                        if (channel == tgx::Edm::NimbraBoth) {
                            // With both front ends in use, one record dropped between two of the
                            // same front end doubles the step. After a step of 100, a step of 200
                            // gives 500 kHz, which doubled matches 1 MHz again, so it goes into
                            // the missing count and no message is printed.
                            if (f == s.lastFrontEnd) {
                                r2 *= 2;
                            } else {
                                r1 *= 2;
                            }
                            recovered = std::fabs(r2 - r1) <= 15000;
                        }
                        if (recovered) {
                            ++missing;
                        } else {
                            std::fprintf(stderr, "Inconsistent WFD speed (delta speed = %1.1fkHz)!\n",
                                         (r2 - r1) / 1000);
                        }
                    }
                }
            }
            s.lastStep = step;
            s.time = newTime;
            s.lastFrontEnd = f;
        }
        // Set by absolute records too, so the next relative one is compared with the record
        // directly before it.
        s.lastRel = r.relTime();
    }
    missingOut += missing;
    return ok;
}

bool checkRaw(const Chunk& chunk)
{
    RawCheck& s = g_rawCheck;
    if (s.resetPending) {
        s = RawCheck{};
        s.resetPending = false;
    }
    const std::size_t n = chunk.size() / c_rawRecordSize;
    // The starting step needs two records, so a shorter chunk counts as failed.
    if (n < 2) {
        return false;
    }
    // Later chunks start at record 0 and compare it with the last record of the chunk before, so
    // the gap between chunks is tested too.
    std::size_t first = 0;
    if (!s.started) {
        const RawRecord r0 = rawAt(chunk, 0);
        const RawRecord r1 = rawAt(chunk, 1);
        if (r0.timeStamp == 0 || r1.timeStamp == 0) {
            std::fprintf(stderr, "Found 0 timestamps at start!\n");
            // started is still false here, so the next chunk is tried as the start again.
            return false;
        }
        s.lastStep = s.smallest = s.largest = static_cast<std::int32_t>(r1.timeStamp - r0.timeStamp);
        // Keeping the first record as last lets the loop put the second one through all the tests,
        // as value number 2.
        s.last = r0;
        s.index = 1;
        s.started = true;
        first = 1;
    }
    bool ok = true;
    for (std::size_t i = first; i < n; ++i) {
        const RawRecord r = rawAt(chunk, i);
        ++s.index;
        if ((r.index & 1u) != 0) {
            std::fprintf(stderr, "Found not even pos index value %6.6zu!\n", s.index);
            ok = false;
        }
        if (r.timeStamp == 0) {
            std::fprintf(stderr, "Found 0 timestamp for value %6.6zu!\n", s.index);
            ok = false;
        }
        const auto dt = static_cast<std::int32_t>(r.timeStamp - s.last.timeStamp);
        if (dt < 0) {
            std::fprintf(stderr, "Found decreasing timestamp for value %6.6zu (current: %u; last: %u)!\n",
                         s.index, static_cast<unsigned>(r.timeStamp),
                         static_cast<unsigned>(s.last.timeStamp));
            ok = false;
        }
        // The step may differ from the last accepted one by a tenth of smallest plus largest. With
        // both at 100 that is 20, so after a step of 100 a step of 120 passes and 121 fails. The
        // sums are done in long long so that they cannot overflow.
        if (std::abs(static_cast<long long>(dt) - s.lastStep) >
            (static_cast<long long>(s.smallest) + s.largest) / 10) {
            std::fprintf(
                stderr, "Found timer inconsistency: value %6.6zu with dt=%d (OK: min dt=%d; max dt=%d)\n",
                s.index, static_cast<int>(dt), static_cast<int>(s.smallest), static_cast<int>(s.largest));
            ok = false;
        } else {
            s.lastStep = dt;
            s.smallest = dt < s.smallest ? dt : s.smallest;
            s.largest = dt > s.largest ? dt : s.largest;
        }
        // Moves on even after a bad step, while lastStep and the limits keep their values, so an
        // outlier does not widen the tolerance.
        s.last = r;
    }
    return ok;
}

// The counter-difference threshold of the data test; a text that is no decimal int gives the default.
int patternThreshold(const std::string& text)
{
    if (text.empty()) {
        return static_cast<int>(c_defaultDataTestThreshold);
    }
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Text after the digits rejects the whole value: "12x" gives the default, not 12.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || value > INT_MAX || value < INT_MIN) {
        std::cerr << "Invalid threshold value '" << text << "'. Default value is used." << std::endl;
        return static_cast<int>(c_defaultDataTestThreshold);
    }
    // Zero ends up here as well and gives the default.
    if (value < 1) {
        std::cerr << "Negative threshold values are not allowed. Default value is used." << std::endl;
        return static_cast<int>(c_defaultDataTestThreshold);
    }
    return static_cast<int>(value);
}

bool checkTestPattern(const Chunk& chunk, const std::string& thresholdText)
{
    PatternCheck& s = g_patternCheck;
    if (s.resetPending) {
        s = PatternCheck{};
        s.resetPending = false;
    }
    const std::size_t n = chunk.size() / c_rawRecordSize;
    if (n < 1) {
        return false;
    }
    bool bad = false;
    for (std::size_t i = 0; i < n && !bad; ++i) {
        const RawRecord r = rawAt(chunk, i);
        // A good record has the index 'S' and the samples 0, 2, 4 up to 16. The loop ends at the
        // first bad record, so a chunk prints at most one of them.
        bool good = r.index == 'S';
        for (unsigned k = 0; k < 9; ++k) {
            good = good && r.samples[k] == 2 * k;
        }
        if (!good) {
            std::fprintf(stderr, "Nimbra test data pattern is NOT OK!\nNimbra:%d; Idx:%3d;\t", r.frontEnd + 1,
                         r.index);
            for (std::size_t k = 0; k < 9; ++k) {
                std::fprintf(stderr, "%zu:%2.2X; ", k, r.samples[k]);
            }
            std::fprintf(stderr, "\n");
            bad = true;
        }
        ++s.count[r.frontEnd == 0 ? 0 : 1];
    }
    const int threshold = patternThreshold(thresholdText);
    const int d = std::abs(s.count[0] - s.count[1]);
    // With a threshold of 10, counts of 30 and 18 differ by 12 and fail the chunk; a later chunk
    // that still differs by 12 passes, and one that differs by 13 fails again.
    if (!bad && d > threshold && d > s.largestDifference) {
        s.largestDifference = d;
        std::fprintf(stderr, "Nimbra test data not equally distributed! Nimbra1: %d; Nimbra2: %d\n",
                     s.count[0], s.count[1]);
        return false;
    }
    return !bad;
}

// Prints the records and keeps the reconstructed time of the run's previous distance record.
class Printer
{
public:
    void distance(const Chunk& chunk, std::size_t i, const DistanceRecord& r)
    {
        const std::uint64_t previous = m_time;
        if (r.isAbsTime()) {
            // Only the low word comes from the record. The upper half is counted here: a low word
            // smaller than the previous one adds 2^32.
            m_time = highWord(m_time) | r.lowWord();
            if (r.lowWord() < static_cast<std::uint32_t>(previous)) {
                m_time += 1ull << 32;
            }
        } else {
            // From 0x1FF0 a relTime of 0x010 is below 0xFF0, so the time becomes 0x2010. The delta
            // of 32 ticks then prints as 3125.0kHz.
            m_time = (m_time & ~0xFFFull) + r.relTime() + (r.relTime() < (previous & 0xFFF) ? 4096u : 0u);
        }
        std::printf("%12.12llX; ", static_cast<unsigned long long>(r.value()));
        for (std::size_t b = 0; b < c_distanceRecordSize; ++b) {
            std::printf("%2.2X ", static_cast<unsigned char>(chunk[i * c_distanceRecordSize + b]));
        }
        if (!r.isAbsTime()) {
            const double tau = r.tau() / 2048.0;
            // A tau of 0 prints as 0 m instead of the bare offset of -21.8. A tau of 204800 gives
            // 100.000 and 25.029 m.
            const double metres = r.tau() == 0 ? 0.0 : tau * 0.468291640625 - 21.8;
            const double delta = m_time > previous ? static_cast<double>(m_time - previous) : 0.0;
            const double kHz = delta > 0 ? 1 / (delta * 1e-8) / 1000 : 0.0;
            std::printf("; tau=%5.5X (%0.3f, %0.3fm); int.=%3.3X (%4d); V=%d; G=%d; F=%1.1fkHz", r.tau(), tau,
                        metres, r.intensity(), static_cast<int>(r.intensity()),
                        static_cast<int>(r.frontEnd()), static_cast<int>(r.gain()), kHz);
        }
        std::printf("\n");
    }

    static void raw(const RawRecord& r, const RawRecord* previous, int count)
    {
        std::printf("%6.6d -> ID:%d; TS:%6.6X; Idx:%3d;\t", count + 1, r.frontEnd,
                    static_cast<unsigned>(r.timeStamp), r.index);
        for (std::size_t k = 0; k < 9; ++k) {
            std::printf("%zu:%3.3X; ", k, r.samples[k]);
        }
        // The first record of a chunk has no previous one, so its line shows no rate.
        if (previous != nullptr && previous->timeStamp != 0) {
            const double delta = static_cast<double>(r.timeStamp - previous->timeStamp);
            std::printf("F=%1.1fkHz", 1 / (delta * 1e-8) / 1000);
        }
        std::printf("\n");
    }

private:
    std::uint64_t m_time = 0;
};

// Makes a new sequence with a single scan entry and answers the uuid under which storeChunk
// appends the data.
std::uint64_t createScanEntry(tgx::DataDirectory& directory)
{
    tgx::DataEntry entry{tavrino::app::DataEntryReply()};
    entry.setType(tgx::DataEntry::SCAN);
    tgx::DataSequence& sequence = directory.createSequence();
    // Marked finished before any data is written; its scanning counters stay unset.
    sequence.getProto().set_state(tavrino::app::SeqInfoMessage::FINISHED);
    directory.writeSequence(sequence);
    entry.setSeq(sequence);
    return directory.addEntry(entry);
}

void storeChunk(tgx::DataDirectory& directory, std::uint64_t uuid, unsigned char type, const Chunk& chunk)
{
    const auto length = static_cast<std::uint32_t>(chunk.size());
    // The length counts the chunk without this header and is stored lowest byte first, whatever
    // the host's byte order: 600 bytes give 58 02 00 00.
    const char header[c_chunkHeaderSize] = {static_cast<char>(type),
                                            static_cast<char>(c_chunkHeaderSize),
                                            1,
                                            1,
                                            static_cast<char>(length & 0xFF),
                                            static_cast<char>((length >> 8) & 0xFF),
                                            static_cast<char>((length >> 16) & 0xFF),
                                            static_cast<char>((length >> 24) & 0xFF)};
    directory.appendDataForUuid(uuid, header, c_chunkHeaderSize);
    directory.appendDataForUuid(uuid, chunk.data(), length);
}

} // namespace

void measurementDataConsumer(ConsumerContext c)
{
    const TestToolParams& p = c.params;
    Printer printer;
    int count = 0;
    std::uint64_t uuid = 0;
    bool created = false;
    // A maximum of 0 means no limit.
    const auto reached = [&] { return p.maxMeasurements != 0 && count >= p.maxMeasurements; };
    tgx::EdmScan::QueueElement element = c.scan.waitForData();
    while (element.second) {
        // Tested with a chunk already in hand, which is then dropped: it is not printed, checked
        // or stored.
        if (g_stopRangeprobe.load() || reached() || c.scan.getRunState() == tgx::EdmScan::Failed) {
            break;
        }
        // Waits for the first chunk, so a run that gets no data leaves no empty sequence behind.
        if (p.saveData && !created && c.dataDirectory != nullptr) {
            uuid = createScanEntry(*c.dataDirectory);
            created = true;
        }
        // count stays 0 until a record of the counted kind arrives, so each chunk before that also
        // starts the checks afresh.
        if (count == 0) {
            g_distanceCheck.resetPending = g_rawCheck.resetPending = g_patternCheck.resetPending = true;
        }
        const Chunk& chunk = *element.second;
        if (element.first == tgx::EdmScan::DataDistance) {
            if (!p.quiet) {
                std::printf("WFD data:\n");
            }
            const std::size_t n = chunk.size() / c_distanceRecordSize;
            for (std::size_t i = 0; i < n; ++i) {
                const DistanceRecord r = distanceAt(chunk, i);
                // Just one kind of record counts towards the limit: distance records in this mode,
                // raw records in the others.
                if (p.dataMode == tgx::Edm::DistanceOnly) {
                    ++count;
                }
                if (!p.quiet) {
                    printer.distance(chunk, i, r);
                }
                if (p.operation == Operation::GainSwitchTest && !r.isAbsTime()) {
                    // Four slots for each front end: gain 2 of front end 1 goes to slot 6.
                    ++c.gains[r.gain() + 4 * r.frontEnd()];
                }
            }
            if (p.consistencyCheck && !checkDistance(chunk, p.nimbraChannel, c.missing)) {
                c.result = ExitDataInconsistent;
            }
        } else if (element.first == tgx::EdmScan::DataRaw) {
            const std::size_t n = chunk.size() / c_rawRecordSize;
            for (std::size_t i = 0; i < n; ++i) {
                if (!p.quiet) {
                    const RawRecord r = rawAt(chunk, i);
                    const RawRecord previous = i > 0 ? rawAt(chunk, i - 1) : RawRecord{};
                    Printer::raw(r, i > 0 ? &previous : nullptr, count);
                }
                if (p.dataMode != tgx::Edm::DistanceOnly) {
                    ++count;
                }
            }
            if (p.consistencyCheck && !checkRaw(chunk)) {
                c.result = ExitDataInconsistent;
            }
            // Comes after the consistency check, so for a chunk that fails both, the pattern's
            // exit code replaces the other.
            if (p.operation == Operation::DataTest && !checkTestPattern(chunk, p.dataTestThreshold)) {
                c.result = ExitTestPattern;
            }
        }
        if (created) {
            const bool distance = element.first == tgx::EdmScan::DataDistance;
            // The chunk is stored whole, even when the limit was reached inside it: with a maximum
            // of 100 and chunks of 64 counted records, 128 are kept.
            storeChunk(*c.dataDirectory, uuid, distance ? c_chunkTypeDistance : c_chunkTypeRaw, chunk);
        }
        // Goes back to the top, where the same test ends the loop, instead of blocking in
        // waitForData for a chunk that is no longer wanted.
        if (reached()) {
            continue;
        }
        element = c.scan.waitForData();
    }
    // Only a stop request aborts the measurement here; after the other ways out of the loop the
    // scan is left as it is.
    if (g_stopRangeprobe.load()) {
        c.scan.abortMeasure();
    }
}
