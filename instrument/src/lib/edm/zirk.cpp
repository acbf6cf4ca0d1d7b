/*
 * Drives the encoder hardware through registers mapped from /dev/mem and takes its interrupts from
 * a UIO device. All functions share one state for the process, and zirk_init must have succeeded
 * before any function that touches a register, since the block pointers are null until then. For
 * data, a caller starts the trigger, arms the interrupt, polls and takes it, and then empties the
 * FIFO. zirk_close gives up only the UIO descriptor; the mappings stay, so register access still
 * works afterwards.
 */
#include "edm/zirk.h"

#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

using Word = volatile std::uint32_t;

// Physical addresses of the blocks.
constexpr std::uint32_t c_fifoBase = 0xFF21C0E0;
constexpr std::uint32_t c_triggerBase = 0xFF21D000;
constexpr std::uint32_t c_adapterBase = 0xFF220000;
constexpr std::uint32_t c_calibrationBase = 0xFF200000;
constexpr std::uint32_t c_tableBase = 0xFF204000;
constexpr std::uint32_t c_pixmemBase = 0xFF222000;
// With 4096-byte pages this block, the flash block and the FIFO block lie in the same page,
// 0xFF21C000; each still gets a mapping of its own.
constexpr std::uint32_t c_ad7276Base = 0xFF21C020;
constexpr std::uint32_t c_flashBase = 0xFF21C000;

// Word offsets inside the blocks.
constexpr unsigned c_fifoIrqEnable = 0x00 / 4;
constexpr unsigned c_fifoData0 = 0x08 / 4;
constexpr unsigned c_fifoData1 = 0x0C / 4;
constexpr unsigned c_fifoStatus = 0x10 / 4;
constexpr unsigned c_fifoControl = 0x18 / 4;
constexpr unsigned c_triggerControl = 0x00 / 4;
constexpr unsigned c_timeStampLow = 0x28 / 4;
constexpr unsigned c_timeStampHigh = 0x2C / 4;
constexpr unsigned c_adapterCtrl = 0x04 / 4;
constexpr unsigned c_adapterStatus = 0x08 / 4;
constexpr unsigned c_adapterAngle = 0x0C / 4;
constexpr unsigned c_adapterAngleStatus = 0x10 / 4;
constexpr unsigned c_wordA = 0x00 / 4;
constexpr unsigned c_wordB = 0x04 / 4;
constexpr unsigned c_wordC = 0x08 / 4;
constexpr unsigned c_wordD = 0x0C / 4;
// The calibration registers of the second channel start 0x20 bytes, or 8 words, after those of the
// first.
constexpr unsigned c_groupWords = 0x20 / 4;

// Starting sets bits 0 and 5; stopping clears bit 5 only, so bit 0 stays set after the first
// start.
constexpr std::uint32_t c_triggerStart = (1u << 0) | (1u << 5);
constexpr std::uint32_t c_triggerRun = 1u << 5;
// Both poll limits count register reads, not time.
constexpr unsigned c_resetPolls = 128;
constexpr unsigned c_pixelPolls = 300000;
constexpr unsigned c_pixmemSize = 4096;
constexpr unsigned c_maxIncrements = 127;
// Words per channel in a calibration record: 4 single values and a table of 256.
constexpr unsigned c_channelRecord = 260;
constexpr unsigned c_tableWords = 256;
constexpr std::uint32_t c_initialWordA = 700;
constexpr std::uint32_t c_wordCValue = 322122;

// The descriptor and the interrupt counter are atomic because different threads may use them. The
// pointers are plain, so zirk_init has to finish before another thread touches a register.
struct Driver
{
    std::atomic<int> uioFd{-1};
    int memFd = -1;
    std::atomic<unsigned> interrupts{0};
    Word* fifo = nullptr;
    Word* trigger = nullptr;
    Word* adapter = nullptr;
    Word* calibration = nullptr;
    Word* tables = nullptr;
    volatile std::uint8_t* pixmem = nullptr;
    Word* ad7276 = nullptr;
    Word* flash = nullptr;
};

Driver g_zirk;

// One page at the page boundary below the address; the pointer is to the address itself. A block
// already mapped keeps its mapping: /dev/mem stays open, so it would map the same page again.
template <typename T> bool mapBlock(T*& pointer, std::uint32_t physical)
{
    if (pointer != nullptr) {
        return true;
    }
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) {
        return false;
    }
    // mmap needs a page boundary: with 4096-byte pages 0xFF21C0E0 gives the base 0xFF21C000, and
    // the remaining 0xE0 is added to the pointer below.
    const std::uint32_t base = physical & ~static_cast<std::uint32_t>(page - 1);
    void* mapped = tgx::devio::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                                    MAP_SHARED, g_zirk.memFd, static_cast<off_t>(base));
    // The pointer stays null, so a later zirk_init tries this block again.
    if (mapped == MAP_FAILED) {
        return false;
    }
    pointer = reinterpret_cast<T*>(static_cast<std::uint8_t*>(mapped) + (physical - base));
    return true;
}

// Maps the blocks one after another and stops at the first failure; those mapped by then are kept
// for the next attempt.
bool mapBlocks()
{
    if (!mapBlock(g_zirk.fifo, c_fifoBase) || !mapBlock(g_zirk.trigger, c_triggerBase) ||
        !mapBlock(g_zirk.adapter, c_adapterBase) || !mapBlock(g_zirk.calibration, c_calibrationBase)) {
        return false;
    }
    // Written on every init, also when the block was mapped long before. A calibration must
    // therefore be set after zirk_init, or its first word is replaced by 700.
    g_zirk.calibration[c_wordA] = c_initialWordA;
    g_zirk.calibration[c_groupWords + c_wordA] = c_initialWordA;
    if (!mapBlock(g_zirk.tables, c_tableBase)) {
        return false;
    }
    // zirk_pixmem_read goes through all 4096 bytes, and mapBlock maps a single page, so a smaller
    // page would not cover them.
    if (sysconf(_SC_PAGESIZE) < static_cast<long>(c_pixmemSize) || !mapBlock(g_zirk.pixmem, c_pixmemBase)) {
        return false;
    }
    return mapBlock(g_zirk.ad7276, c_ad7276Base) && mapBlock(g_zirk.flash, c_flashBase);
}

int writeUio(std::uint32_t value)
{
    // Loaded once, so that the check and the write use the same descriptor. Without one there is
    // nothing to tell the device, which counts as success.
    const int fd = g_zirk.uioFd.load();
    if (fd < 0) {
        return 0;
    }
    return tgx::devio::write(fd, &value, sizeof(value)) < static_cast<ssize_t>(sizeof(value)) ? -1 : 0;
}

std::uint64_t readTimeStamp()
{
    const std::uint32_t high = g_zirk.trigger[c_timeStampHigh];
    const std::uint32_t low = g_zirk.trigger[c_timeStampLow];
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

} // namespace

// Opens the UIO device anew on each call but /dev/mem only once. After a failure past the first
// open, the UIO descriptor stays in place until the next zirk_init or zirk_close.
int zirk_init(const char* uioPath)
{
    // Taken out of the state before it is closed, so a call starting meanwhile finds -1 and not a
    // closed descriptor.
    const int earlier = g_zirk.uioFd.exchange(-1);
    if (earlier >= 0) {
        tgx::devio::close(earlier);
    }
    const int fd = tgx::devio::open(uioPath, O_RDWR);
    if (fd < 0) {
        return -1;
    }
    g_zirk.uioFd.store(fd);
    if (g_zirk.memFd < 0) {
        g_zirk.memFd = tgx::devio::open("/dev/mem", O_RDWR);
        if (g_zirk.memFd < 0) {
            return -1;
        }
    }
    if (!mapBlocks()) {
        return -1;
    }
    // Two separate read-modify-writes, bit 2 before bit 1; other bits are kept: 0x1 becomes 0x5,
    // then 0x7.
    g_zirk.ad7276[0] = g_zirk.ad7276[0] | (1u << 2);
    g_zirk.ad7276[0] = g_zirk.ad7276[0] | (1u << 1);
    return 0;
}

int zirk_close()
{
    const int fd = g_zirk.uioFd.exchange(-1);
    if (fd >= 0) {
        tgx::devio::close(fd);
    }
    return 0;
}

// Sets the enable bit in the FIFO block, then writes 1 to the UIO device, which unmasks the
// interrupt there. With no descriptor open only the register is written.
int zirk_irq_enable()
{
    g_zirk.fifo[c_fifoIrqEnable] = 1;
    return writeUio(1);
}

// Masks the interrupt at the UIO device only; the enable register of the FIFO block keeps its
// value.
int zirk_irq_disable()
{
    return writeUio(0);
}

// Gives 1 when an interrupt is ready, 0 on a timeout and -1 on an error. It does not take the
// interrupt; zirk_irq_wait does that.
int zirk_irq_poll(int timeoutMs)
{
    pollfd entry{g_zirk.uioFd.load(), POLLIN, 0};
    if (entry.fd < 0) {
        return -1;
    }
    const int ready = tgx::devio::poll(&entry, 1, timeoutMs);
    if (ready < 0) {
        // A signal that breaks the wait is treated like a timeout, so the caller just polls again.
        return errno == EINTR ? 0 : -1;
    }
    if (ready == 0) {
        return 0;
    }
    return (entry.revents & POLLIN) ? 1 : -1;
}

// Reads the 4-byte count a UIO device delivers, blocking until there is an interrupt unless the
// descriptor is non-blocking. The value is dropped: the driver counts successful reads, so several
// interrupts before one read add 1.
int zirk_irq_wait()
{
    std::uint32_t count = 0;
    const int fd = g_zirk.uioFd.load();
    if (fd < 0 || tgx::devio::read(fd, &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count))) {
        return -1;
    }
    g_zirk.interrupts.fetch_add(1);
    return 0;
}

unsigned zirk_irq_count()
{
    return g_zirk.interrupts.load();
}

int zirk_fifo_reset()
{
    g_zirk.fifo[c_fifoControl] = g_zirk.fifo[c_fifoControl] | 1u;
    // Bit 0 of the status reports the end of the reset; after 128 reads without it the call gives
    // up.
    for (unsigned i = 0; i < c_resetPolls; ++i) {
        if (g_zirk.fifo[c_fifoStatus] & 1u) {
            return 0;
        }
    }
    return -1;
}

// The count is in entries of two words, so buf needs count * 8 bytes: 64 entries fill 512. The
// FIFO's fill is not checked here; the caller must know that the entries are there.
int zirk_fifo_read(void* buf, int count)
{
    auto* out = static_cast<std::uint32_t*>(buf);
    for (int i = 0; i < count; ++i) {
        out[2 * i] = g_zirk.fifo[c_fifoData0];
        out[2 * i + 1] = g_zirk.fifo[c_fifoData1];
    }
    return count * 8;
}

unsigned zirk_fifo_full()
{
    // The result is the bare status bit, 2 or 0, so compare it with 0 and not with 1.
    return g_zirk.fifo[c_fifoStatus] & 2u;
}

std::uint64_t zirk_trigger_enable()
{
    // The control word is shared with the other drivers of the timer block: read, modify, write.
    g_zirk.trigger[c_triggerControl] = g_zirk.trigger[c_triggerControl] | c_triggerStart;
    // Read after the start, so it is the timer's value just after the trigger was enabled.
    return readTimeStamp();
}

void zirk_trigger_disable()
{
    g_zirk.trigger[c_triggerControl] = g_zirk.trigger[c_triggerControl] & ~c_triggerRun;
}

void zirk_testmode(int on)
{
    if (on) {
        g_zirk.ad7276[0] = g_zirk.ad7276[0] | 1u;
    } else {
        g_zirk.ad7276[0] = g_zirk.ad7276[0] & ~1u;
    }
}

void zirk_pw_set(unsigned a, unsigned b)
{
    // Both widths share one word and are written together. The limit of 127 also keeps the first
    // from running into the upper half.
    g_zirk.flash[0] = std::min(a, c_maxIncrements) | (std::min(b, c_maxIncrements) << 16);
}

unsigned zirk_pw_ns_to_increment(unsigned ns)
{
    // The factor is 0.05 increments per ns, and adding 0.5 before the cut rounds to nearest: 100
    // ns gives 5.5 and so 5, 30 ns gives 2.
    return static_cast<unsigned>(static_cast<double>(ns) * 1e8 * 0.5 / 1e9 + 0.5);
}

// Expects 520 words, one record of 260 for each of the two channels, and mapped registers.
int zirk_set_calibration(const unsigned* rec)
{
    for (unsigned c = 0; c < 2; ++c) {
        const unsigned* r = rec + c_channelRecord * c;
        Word* group = g_zirk.calibration + c_groupWords * c;
        group[c_wordA] = r[0];
        // The register's top byte is kept. r[1] is not masked, so it must fit in 24 bits or it
        // would change that byte.
        group[c_wordB] = (group[c_wordB] & 0xFF000000u) | r[1];
        group[c_wordD] = r[2];
        // Done once for both channels, because zirk_pw_set replaces the whole word.
        if (c == 0) {
            zirk_pw_set(zirk_pw_ns_to_increment(rec[3]), zirk_pw_ns_to_increment(rec[c_channelRecord + 3]));
        }
    }
    g_zirk.calibration[c_wordC] = c_wordCValue;
    g_zirk.calibration[c_groupWords + c_wordC] = c_wordCValue;
    for (unsigned i = 0; i < c_tableWords; ++i) {
        g_zirk.tables[i] = rec[4 + i];
        g_zirk.tables[c_tableWords + i] = rec[c_channelRecord + 4 + i];
    }
    return 0;
}

// Captures an image and copies up to 4096 bytes of it: start the trigger, pulse the capture bit,
// wait until the busy bit clears, stop the trigger, copy. The trigger is stopped at the end even
// if it was running before the call.
int zirk_pixmem_read(void* dst, unsigned len)
{
    g_zirk.trigger[c_triggerControl] = g_zirk.trigger[c_triggerControl] | c_triggerStart;
    readTimeStamp();
    g_zirk.adapter[c_adapterCtrl] = g_zirk.adapter[c_adapterCtrl] | 1u;
    g_zirk.adapter[c_adapterCtrl] = g_zirk.adapter[c_adapterCtrl] & ~1u;
    bool captured = true;
    if (g_zirk.adapter[c_adapterStatus] & 1u) {
        unsigned polls = c_pixelPolls;
        // The count falls only while the block is busy, so it reaches 0 only when the polls run
        // out; a block that becomes free at the last poll still leaves 1.
        while ((g_zirk.adapter[c_adapterStatus] & 1u) && --polls > 0) {
        }
        captured = polls > 0;
    }
    // Comes before the check so that a failed capture stops the trigger too.
    zirk_trigger_disable();
    if (!captured) {
        return -1;
    }
    const unsigned n = std::min(len, c_pixmemSize);
    auto* out = static_cast<std::uint8_t*>(dst);
    for (unsigned i = 0; i < n; ++i) {
        out[i] = g_zirk.pixmem[i];
    }
    return static_cast<int>(n);
}

unsigned zirk_enc_angle()
{
    return g_zirk.adapter[c_adapterAngle];
}

// Takes a printf-like function, so the caller chooses where the text goes. The casts match the
// arguments to %x.
void zirk_print_adapter_regs(int (*print)(const char* format, ...))
{
    print("zirk_adapter_regs->ctrl 0x%x\n", static_cast<unsigned>(g_zirk.adapter[c_adapterCtrl]));
    print("zirk_adapter_regs->status 0x%x\n", static_cast<unsigned>(g_zirk.adapter[c_adapterStatus]));
    print("zirk_adapter_regs->enc_angle 0x%x\n", static_cast<unsigned>(g_zirk.adapter[c_adapterAngle]));
    print("zirk_adapter_regs->enc_angle_status 0x%x\n",
          static_cast<unsigned>(g_zirk.adapter[c_adapterAngleStatus]));
}
