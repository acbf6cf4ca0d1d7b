#include "tavdevsim/CaptureDmaModel.h"

#include "tavdevsim/SimBoard.h"

#include <sched.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tavdevsim {

namespace {

constexpr unsigned c_headerItems = 13;
constexpr unsigned c_wakeBatch = 4;
constexpr std::size_t c_regionSize =
    static_cast<std::size_t>(CaptureDmaModel::c_bufferSize) * CaptureDmaModel::c_slots;

// The EDM registers the acquisition is set up in: the page, the control words of both front ends and
// the acquisition control word with its bits.
constexpr off_t c_edmPage = 0xFF21C000;
constexpr std::size_t c_edmPageSize = 0x1000;
constexpr unsigned c_frontEndControl[2] = {0x40, 0x80};
constexpr unsigned c_acquisitionControl = 0xA0;
constexpr std::uint32_t c_acquiring = 1u << 1;
constexpr std::uint32_t c_frontEnd1 = 1u << 2;
constexpr std::uint32_t c_frontEnd2 = 1u << 3;
constexpr std::uint32_t c_mixedData = 1u << 23;
constexpr std::uint32_t c_distanceData = 1u << 24;
constexpr std::uint32_t c_testData = 1u << 1;

std::uint64_t item(std::uint32_t wordA, std::uint32_t wordB)
{
    return static_cast<std::uint64_t>(wordA) | (static_cast<std::uint64_t>(wordB) << 32);
}

// A DMA writes memory past the CPUs' caches: the stores of the model do the same where they can, so
// that the program's copy reads the buffer as it would from a device.
inline void store(std::uint64_t* at, std::uint64_t value)
{
#if defined(__x86_64__)
    _mm_stream_si64(reinterpret_cast<long long*>(at), static_cast<long long>(value));
#else
    *at = value;
#endif
}

#if defined(__x86_64__)
// Both 64-bit words byte-reversed, with SSE2 only.
inline __m128i byteReversed(__m128i value)
{
    value = _mm_shufflehi_epi16(_mm_shufflelo_epi16(value, 0x1B), 0x1B);
    return _mm_or_si128(_mm_slli_epi16(value, 8), _mm_srli_epi16(value, 8));
}
#endif

inline void storesDone()
{
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

} // namespace

CaptureDmaModel::Generator::Generator(const Stream& stream) : m_stream(stream), m_fields(c_period)
{
    for (std::uint64_t k = 0; k < c_period; ++k) {
        // Gain, front end, intensity and tau; bits 48 to 63 carry nothing, the FPGA leaves noise there.
        m_fields[k] = ((k & 3) << 12) | ((k & 1) << 14) | ((k & 0xFFF) << 15) | (((k * 7) & 0x7FFFF) << 27) |
                      (0xA5A5ull << 48);
    }
    restart();
}

void CaptureDmaModel::Generator::restart()
{
    m_time = m_stream.firstTime;
    m_item = 0;
    m_phase = 0;
    m_measurement = 0;
    m_frontEnd = m_stream.frontEnds == 2 ? 1 : 0;
    m_counter[0] = m_counter[1] = m_stream.firstCounter;
}

inline std::uint64_t CaptureDmaModel::Generator::distanceItem(bool absolute)
{
    const std::uint64_t value = absolute ? (1ull << 47) | (m_time & 0xFFFFFFFFFFFull) | (0xA5A5ull << 48)
                                         : m_fields[m_phase] | (m_time & 0xFFF);
    m_phase = m_phase + 1 == c_period ? 0 : m_phase + 1;
    return __builtin_bswap64(value);
}

void CaptureDmaModel::Generator::fill(std::uint64_t* out, std::size_t n)
{
    if (m_stream.content != Content::Distance) {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = next();
        }
        return;
    }
    // The distance stream in one tight loop on locals (the output could alias the members): the model
    // must stay well ahead of the conversion.
    std::uint64_t time = m_time;
    unsigned phase = m_phase;
    const std::uint64_t ticks = m_stream.ticksPerMeasurement;
    const std::uint64_t* fields = m_fields.data();
    auto nextValue = [&] {
        std::uint64_t value;
        if (phase == 0) {
            value = (1ull << 47) | (time & 0xFFFFFFFFFFFull) | (0xA5A5ull << 48);
        } else {
            value = fields[phase] | (time & 0xFFF);
            time += ticks;
        }
        phase = phase + 1 == c_period ? 0 : phase + 1;
        return __builtin_bswap64(value);
    };
    std::size_t i = 0;
    while (i < n) {
#if defined(__x86_64__)
        // A run of measurement items two at a time, each its field and the low 12 bits of its time,
        // byte-reversed in 16-bit lanes: the model's cost per item is a fraction of the conversion's.
        const std::size_t pairs = phase == 0 || (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0
                                      ? 0
                                      : std::min<std::size_t>(n - i, c_period - phase) / 2;
        if (pairs > 0) {
            const __m128i low = _mm_set1_epi64x(0xFFF);
            const __m128i step = _mm_set1_epi64x(static_cast<long long>(2 * ticks));
            __m128i times =
                _mm_set_epi64x(static_cast<long long>(time + ticks), static_cast<long long>(time));
            for (std::size_t p = 0; p < pairs; ++p) {
                const __m128i value =
                    _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fields + phase + 2 * p)),
                                 _mm_and_si128(times, low));
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 2 * p), byteReversed(value));
                times = _mm_add_epi64(times, step);
            }
            i += 2 * pairs;
            time += 2 * pairs * ticks;
            phase += static_cast<unsigned>(2 * pairs);
            phase = phase == c_period ? 0 : phase;
            continue;
        }
#endif
        store(out + i, nextValue());
        ++i;
    }
    m_time = time;
    m_phase = phase;
    storesDone();
}

std::uint64_t CaptureDmaModel::Generator::next()
{
    if (m_stream.content == Content::Distance) {
        const bool absolute = m_phase == 0;
        const std::uint64_t value = distanceItem(absolute);
        if (!absolute) {
            m_time += m_stream.ticksPerMeasurement;
        }
        return value;
    }
    const bool mixed = m_stream.content == Content::Mixed;
    if (m_item == c_headerItems) {
        // The distance item of a mixed measurement.
        m_item = 0;
        const std::uint64_t value = distanceItem(false);
        m_time += m_stream.ticksPerMeasurement;
        m_frontEnd = m_stream.frontEnds == 3 ? 1 - m_frontEnd : m_frontEnd;
        ++m_measurement;
        return value;
    }
    const unsigned j = m_item++;
    const auto frontEnd = static_cast<std::uint32_t>(m_frontEnd);
    const std::uint32_t wordA = (frontEnd << 2) | (j << 8);
    std::uint32_t wordB;
    if (m_stream.testPattern) {
        wordB = m_counter[m_frontEnd]++ & 0xFFF;
    } else if (j <= 8) {
        wordB = (frontEnd * 100 + j * 37 + m_measurement) & 0xFFF;
    } else if (j == 9) {
        // The front ends count their index in even steps.
        wordB = (2 * m_measurement) & 0xFF;
    } else {
        wordB = static_cast<std::uint32_t>(m_time >> (12 * (12 - j))) & 0xFFF;
    }
    if (m_item == c_headerItems && !mixed) {
        m_item = 0;
        m_time += m_stream.ticksPerMeasurement;
        m_frontEnd = m_stream.frontEnds == 3 ? 1 - m_frontEnd : m_frontEnd;
        ++m_measurement;
    }
    return item(wordA, mixed ? __builtin_bswap32(wordB) : wordB);
}

CaptureDmaModel::CaptureDmaModel()
{
    m_ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (m_ready < 0) {
        throw std::runtime_error("capture model: no eventfd");
    }
}

CaptureDmaModel::~CaptureDmaModel()
{
    if (m_region) {
        munmap(const_cast<std::uint8_t*>(m_region), c_regionSize);
    }
    if (m_edmPage) {
        munmap(const_cast<std::uint8_t*>(m_edmPage), c_edmPageSize);
    }
    ::close(m_ready);
}

void CaptureDmaModel::attach(SimBoard& board)
{
    m_memory = board.memoryFd();
    void* region = ::mmap(nullptr, c_regionSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_memory, c_dmaBase);
    if (region == MAP_FAILED) {
        throw std::runtime_error("capture model: DMA region not mapped");
    }
    m_region = static_cast<volatile std::uint8_t*>(region);
    void* page = ::mmap(nullptr, c_edmPageSize, PROT_READ, MAP_SHARED, m_memory, c_edmPage);
    if (page == MAP_FAILED) {
        throw std::runtime_error("capture model: EDM registers not mapped");
    }
    m_edmPage = static_cast<volatile std::uint8_t*>(page);
    board.startThread([this](const std::atomic<bool>& stop) { run(stop); });
}

void CaptureDmaModel::setStream(const Stream& stream)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_stream = stream;
}

void CaptureDmaModel::setStreamFromRegisters(bool follow)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_fromRegisters = follow;
}

bool CaptureDmaModel::acquisitionEnabled() const
{
    return (*reinterpret_cast<volatile const std::uint32_t*>(m_edmPage + c_acquisitionControl) &
            c_acquiring) != 0;
}

CaptureDmaModel::Stream CaptureDmaModel::enabledStream() const
{
    auto word = [this](unsigned offset) {
        return *reinterpret_cast<volatile const std::uint32_t*>(m_edmPage + offset);
    };
    const std::uint32_t control = word(c_acquisitionControl);
    Stream stream = m_stream;
    stream.content = (control & c_distanceData) ? Content::Distance
                     : (control & c_mixedData)  ? Content::Mixed
                                                : Content::Raw;
    const bool first = (control & c_frontEnd1) != 0;
    const bool second = (control & c_frontEnd2) != 0;
    stream.frontEnds = first && !second ? 1 : second && !first ? 2 : 3;
    stream.testPattern = ((word(c_frontEndControl[0]) | word(c_frontEndControl[1])) & c_testData) != 0;
    return stream;
}

void CaptureDmaModel::setItemsPerSecond(double rate)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_rate = rate;
}

void CaptureDmaModel::setBudget(long buffers)
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_budget = buffers;
    }
    m_wake.notify_all();
}

unsigned CaptureDmaModel::completed() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return static_cast<unsigned>(m_filled.size());
}

std::vector<std::uint32_t> CaptureDmaModel::filledAddresses() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_filled;
}

std::vector<std::uint32_t> CaptureDmaModel::allocatedAddresses() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<std::uint32_t> out;
    for (unsigned i = 0; i < c_slots; ++i) {
        if (m_allocated[i]) {
            out.push_back(c_dmaBase + i * c_bufferSize);
        }
    }
    return out;
}

unsigned CaptureDmaModel::refusedCaptures() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_refused;
}

std::size_t CaptureDmaModel::queued() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_queue.size();
}

void CaptureDmaModel::drain()
{
    std::uint64_t count;
    while (::read(m_ready, &count, sizeof count) == sizeof count) {
    }
    m_completions.clear();
}

void CaptureDmaModel::opened()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_queue.clear();
    drain();
    m_filled.clear();
    m_restart = true;
    ++m_epoch;
}

void CaptureDmaModel::closed()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_queue.clear();
    drain();
    std::memset(m_allocated, 0, sizeof m_allocated);
    ++m_epoch;
}

int CaptureDmaModel::mapFile(off_t& offset)
{
    if (offset < static_cast<off_t>(c_dmaBase) || offset >= static_cast<off_t>(c_dmaBase + c_regionSize)) {
        return -1;
    }
    return m_memory;
}

int CaptureDmaModel::ioctl(unsigned long request, unsigned long argument)
{
    switch (request) {
    case c_allocRequest: {
        auto* words = reinterpret_cast<std::uint32_t*>(argument);
        if (!words) {
            return -EFAULT;
        }
        if (words[0] != c_bufferSize) {
            return -ENOMEM;
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        for (unsigned i = 0; i < c_slots; ++i) {
            if (!m_allocated[i]) {
                m_allocated[i] = true;
                const std::uint32_t dma = c_dmaBase + i * c_bufferSize;
                const std::uint32_t mark = 0x12345678u;
                std::memcpy(const_cast<std::uint8_t*>(m_region) + i * c_bufferSize, &mark, 4);
                words[1] = dma;
                words[2] = 0xC0000000u | dma;
                return 0;
            }
        }
        return -ENOMEM;
    }
    case c_captureRequest: {
        const auto dma = static_cast<std::uint32_t>(argument);
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            const std::uint32_t slot = (dma - c_dmaBase) / c_bufferSize;
            if (dma < c_dmaBase || (dma - c_dmaBase) % c_bufferSize != 0 || slot >= c_slots ||
                !m_allocated[slot]) {
                ++m_refused;
                return -EINVAL;
            }
            m_queue.push_back(dma);
            // A DMA engine takes a queued buffer without a CPU waking for it: the model's thread, idle
            // once it has filled every queued buffer, is woken when a few wait (or by its 1 ms poll),
            // so the program's request does not pay a thread wake-up for every buffer.
            unsigned allocated = 0;
            for (const bool used : m_allocated) {
                allocated += used ? 1 : 0;
            }
            wake = m_queue.size() >= std::min(c_wakeBatch, allocated);
        }
        if (wake) {
            m_wake.notify_all();
        }
        return 0;
    }
    case c_countRequest: {
        auto* count = reinterpret_cast<std::uint32_t*>(argument);
        if (!count) {
            return -EFAULT;
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        std::uint64_t taken;
        if (::read(m_ready, &taken, sizeof taken) == sizeof taken && !m_completions.empty()) {
            m_lastCount = m_completions.front();
            m_completions.pop_front();
        }
        *count = m_lastCount;
        return 0;
    }
    case c_physRequest:
        return physicalOf(reinterpret_cast<std::uint32_t*>(argument));
    default:
        return -EINVAL;
    }
}

int CaptureDmaModel::physicalOf(std::uint32_t* words) const
{
    if (!words) {
        return -EFAULT;
    }
    // The board's user addresses have 32 bits; this host's are wider, so the request's address is
    // matched by its low 32 bits against the process's mappings of the memory file.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0, offset = 0;
        char path[256] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %llx %*s %*s %255s", &start, &end, &offset, path) != 4 ||
            std::strstr(path, "tavdevsim-mem") == nullptr || offset < c_dmaBase ||
            offset >= c_dmaBase + c_regionSize) {
            continue;
        }
        // Distance from the mapping's start in 32-bit arithmetic, so a mapping across a 4 GiB line fits.
        const auto distance = static_cast<std::uint32_t>(words[0] - static_cast<std::uint32_t>(start));
        if (distance < end - start) {
            words[1] = static_cast<std::uint32_t>(offset);
            return 0;
        }
    }
    return -EINVAL;
}

void CaptureDmaModel::leaveAcquisitionCpus()
{
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t others;
    CPU_ZERO(&others);
    for (long cpu = cpus > 2 ? 2 : 0; cpu < cpus && cpu < CPU_SETSIZE; ++cpu) {
        CPU_SET(static_cast<int>(cpu), &others);
    }
    sched_setaffinity(0, sizeof others, &others);
}

void CaptureDmaModel::run(const std::atomic<bool>& stop)
{
    // The model stands for the FPGA, not for a thread of the program: it runs on any CPU, whatever
    // binding the thread that placed it had, but off CPUs 0 and 1 where the host has more. Those two
    // carry the producer and the capture thread; woken by the capture thread, the model would
    // otherwise be placed beside it and take its CPU's time, which a DMA does not.
    leaveAcquisitionCpus();
    // Nor does the load of other programs on the host hold up a DMA: where allowed (root), the model's
    // thread gets a larger share of its CPU (a nice value, not real-time scheduling). It runs only
    // while buffers are queued and does the same work.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
    using Clock = std::chrono::steady_clock;
    Clock::time_point due = Clock::now();
    Generator generator{Stream{}};
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!stop.load()) {
        if (m_queue.empty() || m_budget == 0 || (m_fromRegisters && !acquisitionEnabled())) {
            m_wake.wait_for(lock, std::chrono::milliseconds(1));
            due = Clock::now();
            continue;
        }
        if (m_rate > 0 && Clock::now() < due) {
            m_wake.wait_until(lock, std::min(due, Clock::now() + std::chrono::milliseconds(1)));
            continue;
        }
        const std::uint32_t dma = m_queue.front();
        m_queue.pop_front();
        if (m_restart) {
            generator = Generator(m_fromRegisters ? enabledStream() : m_stream);
            m_restart = false;
        }
        const unsigned epoch = m_epoch;
        // Filled without the lock, so the program's requests go on meanwhile, as with a real DMA.
        lock.unlock();
        generator.fill(
            reinterpret_cast<std::uint64_t*>(const_cast<std::uint8_t*>(m_region) + (dma - c_dmaBase)),
            c_bufferSize / 8);
        lock.lock();
        if (epoch != m_epoch) {
            continue;
        }
        m_filled.push_back(dma);
        m_completions.push_back(c_bufferSize);
        if (m_budget > 0) {
            --m_budget;
        }
        if (m_rate > 0) {
            due += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>((c_bufferSize / 8) / m_rate));
        }
        const std::uint64_t one = 1;
        if (::write(m_ready, &one, sizeof one) != sizeof one) {
            break;
        }
    }
}

} // namespace tavdevsim
