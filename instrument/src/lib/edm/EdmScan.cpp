/*
 * Runs a measurement as a chain of three threads. The caller of startMeasure copies captured
 * buffers into the ring m_scanBuffer, the producer thread converts them piece by piece into
 * chunks, and a consumer takes the chunks from m_dataQueue with waitForData. initTransfer must
 * succeed first, since it starts the producer, and terminate ends it. m_stop ends the producer,
 * while m_abort and m_inconsistent end the capture and make the producer drop what it reads. Run
 * and error state lie under m_stateMutex, and the first error is normally kept.
 */
#include "edm/EdmScan.h"

#include "edm/EdmCapture.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/TavUtil.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// A non-zero value makes startMeasure log both states and the ring's debug information after the
// capture.
int edm_debug_flg = 0;

namespace tgx {

// Set by the EdmScan constructor, so the latest object built decides where the free logging
// functions write.
std::atomic<TavrinoLogger*> g_logger{nullptr};

namespace {

const char* const c_source = "src/lib/edm/EdmScan";
const auto c_error = tavrinoLogger::ERROR;
const auto c_warn = tavrinoLogger::WARN;
const auto c_info = tavrinoLogger::INFO;
const auto c_debug = tavrinoLogger::DEBUG;

constexpr unsigned int c_headerSize = NimbraRawData::c_headerSize;
constexpr unsigned int c_recordSize = NimbraRawData::c_recordSize;
constexpr unsigned int c_distanceSize = 6;
// In a captured item, bit 47 says that the low 32 bits are an absolute time. timeRecord sets the
// same bit in the records it builds.
constexpr std::uint64_t c_absolute = 1ull << 47;

// The last accepted raw header, kept only for the report of a rejected time stamp.
std::uint8_t g_lastAcceptedHeader[c_headerSize];

// Throws when no EdmScan has registered a logger; line only goes into that exception's text.
void logThrough(tavrinoLogger::Category category, const char* function, int line, const char* format,
                va_list arguments)
{
    TavrinoLogger* logger = g_logger.load();
    if (logger == nullptr) {
        throw std::logic_error(assertion::shortText("g_logger != nullptr", c_source, line));
    }
    logger->log(category, function, format, arguments);
}

// The swap assumes a little-endian host: bytes ending in 01 02 with zeros before them give 0x102.
std::uint64_t bigEndian64(const std::uint8_t* bytes)
{
    std::uint64_t value;
    std::memcpy(&value, bytes, 8);
    return __builtin_bswap64(value);
}

// A 6-byte record: the low 32 bits, then the 16 bits above them, little-endian.
void putRecord(char* at, std::uint64_t value)
{
    // 0x800100000002 is stored as 02 00 00 00 01 80.
    const auto low = static_cast<std::uint32_t>(value);
    const auto high = static_cast<std::uint16_t>(value >> 32);
    std::memcpy(at, &low, 4);
    std::memcpy(at + 4, &high, 2);
}

// A record's 6 bytes stored as one word; the 2 bytes above it are overwritten by the next record or
// lie in the room past the end.
inline void putWord(char* at, std::uint64_t record)
{
    std::memcpy(at, &record, 8);
}

// Keeps 32 low bits, adds the higher ones that highMask lets through, and marks the record with
// bit 47. Time 0x100000005 with mask 0xF becomes 0x800100000005.
std::uint64_t timeRecord(std::uint64_t time, std::uint64_t highMask)
{
    return (time & 0xFFFFFFFFull) | ((((time >> 32) & highMask) | 0x8000ull) << 32);
}

// Reads one half of an 8-byte item, word being 0 or 1, in the host's byte order.
std::uint32_t wordOf(const std::uint8_t* bytes, unsigned int item, unsigned int word)
{
    std::uint32_t value;
    std::memcpy(&value, bytes + 8 * item + 4 * word, 4);
    return value;
}

// A last stamp of 0 means none yet, so the next is accepted whatever it is. Otherwise the step
// must be 1 to 8192, or the counter must have wrapped: last 0xFFFFFFF0 and current 0x10 differ by
// 0xFFFFFFE0, which passes. A repeated stamp is rejected.
bool timeStampAccepted(std::uint32_t last, std::uint32_t current)
{
    return last == 0 || (last < current && current - last <= 8192) ||
           (static_cast<std::uint32_t>(last - current) > 0xFFFF0000u && current < 0x10000u);
}

} // namespace

} // namespace tgx

extern "C" {

void edm_error(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // logThrough can throw, and va_end must run on that path too before the exception goes on. The
    // three functions below follow the same pattern.
    try {
        tgx::logThrough(tgx::c_error, "edm_error", 71, format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

void edm_dbg(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    try {
        tgx::logThrough(tgx::c_debug, "edm_dbg", 79, format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

// The raw conversion prints its header dumps through this function, so they go to g_logger and not
// straight to m_logger.
void edm_pr_info(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    try {
        tgx::logThrough(tgx::c_info, "edm_pr_info", 87, format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

void edm_warn(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    try {
        tgx::logThrough(tgx::c_warn, "edm_warn", 95, format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}
}

namespace tgx {

EdmScan::EdmScan(TavrinoLogger& logger) : m_logger(logger), m_edm(logger), m_scanBuffer(logger)
{
    g_logger.store(&logger);
}

// terminate does the normal shutdown. A producer can still be joinable afterwards if the wait
// timed out or if initTransfer failed after starting it, and destroying a joinable std::thread
// would end the program.
EdmScan::~EdmScan()
{
    bool timerOff = true;
    try {
        terminate();
    } catch (const std::exception& error) {
        m_logger.log(c_warn, "~EdmScan", "Caught exception: %s", error.what());
        timerOff = false;
    } catch (...) {
        m_logger.log(c_warn, "~EdmScan", "Caught unknown exception");
        timerOff = false;
    }
    if (m_dataProducerThread.joinable()) {
        // Joined, not detached: the producer works in this object. It ends once the stop flag is set
        // and the ring is empty, and it empties the ring without converting once aborted.
        m_stop.store(true);
        m_abort.store(true);
        m_dataProducerThread.join();
    }
    if (timerOff) {
        m_edm.disableTimerCore();
    }
    // The free logging functions must not reach this logger after this object.
    TavrinoLogger* own = &m_logger;
    // Clears the pointer only while it still names this object's logger, so a different logger
    // registered by a later EdmScan stays in place.
    g_logger.compare_exchange_strong(own, nullptr);
}

// ---- set-up

bool EdmScan::initTransfer(bool testMode)
{
    // Held through the whole set-up, so it cannot overlap with terminate. Where both are needed,
    // m_initMutex is taken before m_stateMutex.
    std::lock_guard<std::mutex> hold(m_initMutex);
    try {
        // Thrown inside the try, so a second call ends in the handler below: it returns false and
        // the running transfer stays initialized.
        if (m_initialized) {
            throw std::logic_error(
                assertion::text("not (m_initialized)", "EdmScan is already initialized", c_source, 182));
        }
        m_testMode = testMode;
        if (sysconf(_SC_MEMLOCK) <= 0) {
            throw std::runtime_error(
                assertion::text("sysconf(_POSIX_MEMLOCK)", "_POSIX_MEMLOCK is not available", c_source, 186));
        }
        // MCL_FUTURE also covers memory mapped later, such as new buffers and thread stacks, so
        // their pages stay in RAM while data is captured and converted.
        if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
            throw std::runtime_error(assertion::text("mlockall(MCL_CURRENT | MCL_FUTURE) == 0",
                                                     std::string("mlockall: ") + std::strerror(errno),
                                                     c_source, 189));
        }
        m_scanBuffer.initBuffer();
        setRunState(Initialized);
        // Must be cleared before the thread starts: with the flag set and an empty ring,
        // dataProducer would return at once.
        m_stop.store(false);
        // Assigning a new thread over a joinable one would end the program.
        if (m_dataProducerThread.joinable()) {
            throw std::logic_error(assertion::text("not (m_dataProducerThread.joinable())",
                                                   "Data producer thread is running", c_source, 198));
        }
        // The packaged task makes the future ready when dataProducer returns. That lets terminate
        // wait with a time limit, which join does not offer.
        std::packaged_task<void()> task([this] {
            TavUtil::setCurrentThreadName("EdmDataProducer");
            dataProducer();
        });
        m_producerFuture = task.get_future();
        m_dataProducerThread = std::thread(std::move(task));
        if (!TavUtil::setSchedulingParams(m_dataProducerThread, 1, {0})) {
            throw std::runtime_error(
                assertion::text("TavUtil::setSchedulingParams(m_dataProducerThread, 1, {0})",
                                "Setting scheduling params for data producer thread failed", c_source, 208));
        }
        // Applies to the thread that calls initTransfer, so that thread should also be the one
        // that calls startMeasure and captures.
        if (!TavUtil::setCurrentThreadAffinity({1})) {
            throw std::runtime_error(assertion::text("TavUtil::setCurrentThreadAffinity({1})",
                                                     "Setting affinity for current thread failed", c_source,
                                                     212));
        }
        m_inconsistent = false;
        m_edm.setGain(0, -1, -1);
        m_initialized = true;
        // Forced, because setErrorState otherwise keeps an error left from earlier.
        setErrorState(ERR_NONE, true);
        m_producerFailed.store(false);
        m_abort.store(false);
        m_isMeasuring.store(false);
        // A consumer started for this transfer takes none of an earlier one's chunks.
        clearDataQueue();
        return true;
    } catch (const std::exception& error) {
        m_logger.log(c_error, "initTransfer", "Exception occurred during edm initialization: %s",
                     error.what());
        // Not forced, so an error recorded earlier remains the reported cause.
        setErrorState(ERR_TRANSFER_INIT, false);
        return false;
    }
}

bool EdmScan::initWfd(Edm::NimbraChannel, TriggerTimingMode mode)
{
    // Timing0 and Timing1 keep -1 for both levels, the pair initTransfer also passes to setGain.
    int levelA = -1;
    int levelB = -1;
    switch (mode) {
    case Timing0:
    case Timing1:
        break;
    case Timing2:
        levelA = 100;
        levelB = 750;
        break;
    case Timing3:
    case Timing4:
        levelA = 70;
        levelB = 160;
        break;
    default:
        throw std::logic_error(assertion::shortText("false", c_source, 1044));
    }
    m_edm.setGain(10, levelA, levelB);
    // Keeps the three tables from being replaced by a setter while they are handed over.
    std::lock_guard<std::mutex> hold(m_templateMutex);
    m_edm.initWfd(m_dsv, m_noise1, m_noise2);
    return true;
}

// With the second flag off, a rejected raw time stamp is logged and its record kept. A counter
// mismatch in test mode fails the measurement either way.
void EdmScan::setDoConsistencyCheck(bool check, bool abortOnInconsistency)
{
    m_doConsistencyCheck = check;
    m_abortOnInconsistency = abortOnInconsistency;
}

// Takes one front end at a time: NimbraBoth returns false and changes nothing. The true stored
// beside the table is what isNoiseDsvDefined reports.
bool EdmScan::setNoiseDsv(NimbraSelection selection, std::array<int, 256> const& table)
{
    std::lock_guard<std::mutex> hold(m_templateMutex);
    if (selection == Nimbra1) {
        m_noise1 = {table, true};
    } else if (selection == Nimbra2) {
        m_noise2 = {table, true};
    } else {
        return false;
    }
    return true;
}

// Only stores the table; it reaches m_edm with the next initWfd call.
void EdmScan::setTemplateDsv(std::array<int, 256> const& table)
{
    std::lock_guard<std::mutex> hold(m_templateMutex);
    m_dsv = {table, true};
}

bool EdmScan::isNoiseDsvDefined(NimbraSelection selection)
{
    std::lock_guard<std::mutex> hold(m_templateMutex);
    switch (selection) {
    case Nimbra1:
        return m_noise1.second;
    case Nimbra2:
        return m_noise2.second;
    case NimbraBoth:
        return m_noise1.second && m_noise2.second;
    default:
        throw std::logic_error(assertion::shortText("false", c_source, 1014));
    }
}

// ---- measurement

void EdmScan::resetMeasureState(Edm::DataMode mode)
{
    // Starts the time at zero. In the conversion of distance items it then grows from item to item
    // and carries over from one piece to the next.
    m_extendedTimeStamp = 0;
    m_inconsistent = false;
    // Zero makes timeStampAccepted take the first stamp of the new measurement.
    m_lastRawTimeStamp = 0;
    setErrorState(ERR_NONE, true);
    m_distanceItem = false;
    m_dataMode = mode;
    m_lastRawChunkTimeStamp = 0;
    // Allows one report of a rejected time stamp per measurement, so a long run of them does not
    // flood the log.
    m_reportOnce = true;
}

// Blocks until the capture has ended and the ring has been given time to drain. A count of zero or
// less captures until abort or failure. False means inconsistent data, a failed producer or no
// initialized transfer; getErrorState holds the recorded cause, also for capture errors.
bool EdmScan::startMeasure(int count, Edm::NimbraChannel channel, Edm::DataMode mode)
{
    {
        std::lock_guard<std::mutex> hold(m_initMutex);
        if (!m_initialized) {
            std::lock_guard<std::mutex> state(m_stateMutex);
            m_runState = Failed;
            m_errorState = ERR_GENERAL;
            return false;
        }
    }
    // A call during a running measurement throws and leaves the states of that measurement
    // untouched.
    if (m_isMeasuring.load()) {
        throw std::logic_error(
            assertion::text("not (m_isMeasuring)", "Cannot start a measure while measuring", c_source, 445));
    }
    if (m_producerFailed.load()) {
        // Nothing would convert what is captured: the measurement fails rather than end with no chunk.
        m_logger.log(c_error, "startMeasure",
                     "The data producer ended after an exception, no measure possible");
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_runState = Failed;
        m_errorState = ERR_GENERAL;
        return false;
    }
    resetMeasureState(mode);
    const auto n = static_cast<unsigned int>(count < 0 ? 0 : count);
    // Counts are in 8-byte items: 100 points take 1300 items as raw data, 1400 as raw data with
    // distances and 101 as distances alone.
    unsigned int items = n;
    if (mode == Edm::RawOnly) {
        items = n * 13;
    } else if (mode == Edm::RawAndDistance) {
        items = n * 14;
    } else if (mode == Edm::DistanceOnly) {
        // Zero must stay zero, because doCapturing reads it as "until stopped"; adding one would
        // turn an endless run into a single item.
        items = n == 0 ? 0 : n + 1;
    }
    clearDataQueue();
    m_isMeasuring.store(true);
    try {
        setRunState(Measuring);
        const bool ok = doScan(items, channel);
        if (edm_debug_flg != 0) {
            m_logger.log(c_debug, "startMeasure", "do scan done: run state %d, error state %d",
                         static_cast<int>(getRunState()), static_cast<int>(getErrorState()));
            m_scanBuffer.logDebugInfo();
        }
        // The producer can still find an inconsistency or an error in the last pieces, so the ring
        // gets a chance to empty before the outcome is judged.
        m_scanBuffer.waitUntilEmpty(1000);
        if (ok && !m_inconsistent && getErrorState() == ERR_NONE && getRunState() != Failed) {
            m_logger.log(c_info, "startMeasure", "Edm scan was successful");
            // An abort without any error still counts as a proper end, told apart by its own
            // state.
            setRunState(m_abort.load() ? FinishedAfterAbort : Finished);
            m_logger.log(c_debug, "startMeasure", "sending cmd_done_cv");
        } else {
            m_logger.log(c_info, "startMeasure", "Edm scan was NOT successful");
            // Set directly and not through setErrorState, so inconsistent data replaces an error
            // recorded before it.
            if (m_inconsistent) {
                std::lock_guard<std::mutex> state(m_stateMutex);
                m_errorState = ERR_DATA_INCONSISTENT;
                m_runState = Failed;
            }
            m_logger.log(c_debug, "startMeasure", "sending cmd_done_cv");
        }
    } catch (const std::exception& error) {
        m_logger.log(c_error, "startMeasure", "Exception occurrred during measurment: %s", error.what());
        setRunState(Failed);
    }
    m_scanBuffer.reset();
    if (m_abort.load()) {
        // An aborted measurement's consumer takes no more chunks; none may reach the next one's.
        clearDataQueue();
    }
    m_isMeasuring.store(false);
    return !m_inconsistent && !m_producerFailed.load();
}

// Turns an exception from the capture into a false result, and runs the clean-up below on both
// paths.
bool EdmScan::doScan(unsigned int items, Edm::NimbraChannel channel)
{
    m_edm.enableTimer();
    bool ok = true;
    try {
        doCapturing(items, channel);
    } catch (const std::exception& error) {
        m_logger.log(c_error, "doScan", "Exception occurred during capturing: %s", error.what());
        // Not forced: doCapturing records a more exact cause, such as a timeout, before it throws,
        // and that one is kept.
        setErrorState(ERR_GENERAL, false);
        ok = false;
    }
    logLostData();
    m_edm.disableDataAcquisition();
    if (m_testMode) {
        m_edm.disableTestMode();
    }
    if (m_logger.getConfigMask() & c_debug) {
        m_logger.log(c_debug, "doScan", "EDM_STAT after scan: %s, %s",
                     m_edm.getStatusAsString(Edm::Nimbra1).c_str(),
                     m_edm.getStatusAsString(Edm::Nimbra2).c_str());
    }
    return ok;
}

// frontEnd is 1 or 2 and indexes the counters as 0 or 1. One status can raise both counters; the
// reset and the clearing then follow once.
void EdmScan::checkFrontEnd(int frontEnd)
{
    const auto which = static_cast<Edm::NimbraChannel>(frontEnd);
    const std::uint32_t status = m_edm.getStatus(which);
    if ((status & (Edm::FRAME_ERROR | Edm::FIFO_OVERFLOW)) == 0) {
        return;
    }
    // Counted, so that the run's end can tell of the lost samples.
    if (status & Edm::FRAME_ERROR) {
        ++m_frameErrors[frontEnd - 1];
    }
    if (status & Edm::FIFO_OVERFLOW) {
        ++m_fifoOverflows[frontEnd - 1];
    }
    m_edm.reset();
    m_edm.clearStatus(which);
}

// The numbers are status readings with the flag set, taken once per captured buffer, and not
// numbers of lost samples.
void EdmScan::logLostData()
{
    for (int i = 0; i < 2; ++i) {
        if (m_frameErrors[i] != 0 || m_fifoOverflows[i] != 0) {
            m_logger.log(c_error, "doScan",
                         "Front end %d lost data in this run: %u frame errors, %u FIFO overflows", i + 1,
                         m_frameErrors[i], m_fifoOverflows[i]);
        }
    }
}

// Cycles through the capture buffers: wait for one, check the front ends in use, copy it to the
// ring and hand it back. Runs until the items are reached, or without limit when items is 0.
void EdmScan::doCapturing(unsigned int items, Edm::NimbraChannel channel)
{
    m_frameErrors[0] = m_frameErrors[1] = 0;
    m_fifoOverflows[0] = m_fifoOverflows[1] = 0;
    std::unique_ptr<EdmCapture> capture;
    try {
        capture = std::make_unique<EdmCapture>(m_logger);
        capture->initialize(c_captureBuffers);
        m_edm.reInit();
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_errorState = ERR_CAPTURE_INIT;
        throw;
    }
    if (m_testMode) {
        m_edm.enableTestMode();
        // -1 means that no counter has been seen yet; the conversion takes the first one from the
        // data.
        m_testCounter[0] = m_testCounter[1] = -1;
    }
    m_edm.enableDataAcquisition(channel, m_dataMode);
    const auto start = std::chrono::steady_clock::now();
    // The status texts are built only when the record is kept.
    if (m_logger.getConfigMask() & c_debug) {
        m_logger.log(c_debug, "doCapturing", "EDM_STAT after edm_data_enable: %s, %s",
                     m_edm.getStatusAsString(Edm::Nimbra1).c_str(),
                     m_edm.getStatusAsString(Edm::Nimbra2).c_str());
    }
    // Drops a partly gathered record of the previous run, whose remaining bytes will not come.
    m_rawData.clear();
    m_irqCount = 0;
    unsigned int remaining = items;
    const bool untilStopped = items == 0;
    unsigned int h = 0;
    unsigned long long copied = 0;
    // Looked at once per buffer, so an abort takes effect when the next buffer arrives or the 5
    // second wait fails.
    while (!m_inconsistent && !m_abort.load()) {
        const int r = capture->waitTimeout(std::chrono::seconds(5));
        // copied is zero only until the first buffer has been handled, so this is logged once per
        // run.
        if (copied == 0 && r == 0) {
            m_logger.log(
                c_debug, "doCapturing", "EDM: time from enable to first data: %lluus",
                static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                    std::chrono::steady_clock::now() - start)
                                                    .count()));
        }
        if (r < 0) {
            {
                std::lock_guard<std::mutex> state(m_stateMutex);
                m_errorState = ERR_CAPTURE_TIMEOUT;
            }
            throw std::runtime_error("capture failed, got timeout @[src/lib/edm/EdmScan:375]");
        }
        ++m_irqCount;
        // True for front end 1 alone and for both together; the test below does the same for front
        // end 2.
        if (channel != Edm::Nimbra2) {
            checkFrontEnd(1);
        }
        if (channel != Edm::Nimbra1) {
            checkFrontEnd(2);
        }
        // The last buffer may be used in part: if a buffer held 1000 items, 1300 would be taken as
        // 1000 and then 300.
        const unsigned int n = untilStopped || remaining >= c_itemsPerBuffer ? c_itemsPerBuffer : remaining;
        m_scanBuffer.writeData(capture->getVAddrAt(h), n, 100, false);
        // The status texts are built only when the record is kept: this runs once per buffer.
        if (m_logger.getConfigMask() & c_debug) {
            m_logger.log(c_debug, "doCapturing", "EDM_STAT after ScanBuffer::writeData: %s, %s",
                         m_edm.getStatusAsString(Edm::Nimbra1).c_str(),
                         m_edm.getStatusAsString(Edm::Nimbra2).c_str());
        }
        try {
            // Must follow the copy into the ring, because it lets new data overwrite this buffer.
            capture->startCaptureAt(h);
        } catch (const std::exception&) {
            {
                std::lock_guard<std::mutex> state(m_stateMutex);
                m_errorState = ERR_CAPTURE_START;
            }
            m_logger.log(c_error, "doCapturing", "cannot start capture, nhandle %i, m_irqCount %lu",
                         static_cast<int>(h), static_cast<unsigned long>(m_irqCount.load()));
            throw;
        }
        // n equals remaining only on the last buffer of a counted run, so the loop ends here
        // before another wait.
        if (!untilStopped && remaining == n) {
            break;
        }
        h = (h + 1) % c_captureBuffers;
        copied += n;
        // Stays at zero in an endless run, where n is a full buffer every time.
        remaining -= untilStopped ? 0 : n;
    }
}

// ---- producer

void EdmScan::dataProducer()
{
    m_logger.log(c_info, "dataProducer", "dataProducer started");
    try {
        for (;;) {
            // Data still in the ring is worked off before the thread ends, which is why the stop
            // flag alone is not enough.
            if (m_stop.load() && !m_scanBuffer.isDataAvailable()) {
                m_logger.log(c_info, "dataProducer", "dataProducer ending");
                return;
            }
            unsigned int a = m_scanBuffer.waitUntilDataIsAvailable(250);
            bool convert = true;
            // Waits out an error state: while one stands and the ring is empty, each round sends
            // the consumer a DataError and polls again. New data or the stop flag ends it. Without
            // an error the first pass leaves at once, and a == 0 simply converts nothing.
            while (true) {
                if (a > 0) {
                    m_logger.log(c_debug, "dataProducer", "Data is available");
                }
                if (m_stop.load()) {
                    convert = a > 0;
                    break;
                }
                if (getErrorState() != ERR_NONE) {
                    m_logger.log(c_info, "dataProducer", "Got scan error");
                    onScanDataError();
                    if (a == 0) {
                        a = m_scanBuffer.waitUntilDataIsAvailable(250);
                        continue;
                    }
                }
                break;
            }
            if (!convert) {
                continue;
            }
            const auto started = std::chrono::steady_clock::now();
            unsigned int left = a;
            while (left > 0) {
                const unsigned int piece = left < c_pieceSize ? left : c_pieceSize;
                char* data = m_scanBuffer.getBufferToRead();
                // After an abort or an inconsistency the pieces are still committed but not
                // converted, so the ring empties and startMeasure's wait can end.
                if (!m_inconsistent && !m_abort.load()) {
                    const bool ok = isInRawMode() ? onRawScanDataAvailable(data, piece)
                                                  : onScanDataAvailable(data, piece);
                    if (!ok) {
                        onScanDataInconsistent();
                    }
                }
                // Only after the conversion, which reads the piece in place and in raw mode also
                // changes its bytes; afterwards the space can be written again.
                m_scanBuffer.commitRead(piece);
                left -= piece;
            }
            if (!m_stop.load() && !m_abort.load()) {
                const std::chrono::duration<double, std::micro> spent =
                    std::chrono::steady_clock::now() - started;
                m_logger.log(c_debug, "dataProducer", "%lfus for %zu bytes", spent.count(),
                             static_cast<std::size_t>(a));
            }
        }
    } catch (const std::exception& error) {
        m_logger.log(c_error, "dataProducer", "Exception occurred in data producer: %s", error.what());
    } catch (...) {
        m_logger.log(c_error, "dataProducer", "Unknown exception occurred in data producer");
    }
    // The measurement it served has failed: its cause stays unless an earlier one was recorded.
    m_producerFailed.store(true);
    setErrorState(ERR_GENERAL, false);
    setRunState(Failed);
    {
        // Taken so that a consumer in waitForData cannot test m_abort and then fall asleep between
        // this store and the wake-up. The flag also ends the capture loop.
        std::lock_guard<std::mutex> hold(m_queueMutex);
        m_abort.store(true);
    }
    wakeAllWaiters();
    m_logger.log(c_info, "dataProducer", "dataProducer ended after exceptions happend");
}

// The queue is bounded. When the consumer falls behind until it is full, the exception ends
// dataProducer and with it the measurement.
void EdmScan::enqueueChunkDataBuffer(DataType type, Chunk chunk)
{
    {
        std::lock_guard<std::mutex> hold(m_queueMutex);
        if (m_dataQueue.size() >= MAX_DATA_QUEUE_SIZE) {
            throw std::runtime_error(
                assertion::text("m_dataQueue.size() < MAX_DATA_QUEUE_SIZE",
                                "Data queue size reached its maximum, abort the measurement", c_source, 924));
        }
        m_dataQueue.emplace_back(type, std::move(chunk));
    }
    m_queueCv.notify_one();
}

// ---- conversions

bool EdmScan::onScanDataAvailable(void const* data, unsigned int len)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Bytes beyond the last whole 8-byte item are ignored.
    const unsigned int n = len / 8;
    // Two bytes of room beyond the records, so that each is stored as one 8-byte word.
    auto out = std::make_shared<std::vector<char>>(static_cast<std::size_t>(n) * c_distanceSize +
                                                   c_distanceSize + 2);
    char* at = out->data();
    // The extended time stamp E kept as its 12-bit relative part and the count above it: a wrap of the
    // relative time compares with the previous item only, so the items do not wait for each other.
    std::uint64_t above = m_extendedTimeStamp >> 12;
    std::uint64_t relative = m_extendedTimeStamp & 0xFFF;
    for (unsigned int i = 0; i < n; ++i) {
        if ((i & 7) == 0) {
            // The capture thread wrote the piece on another CPU: ask for its lines early.
            __builtin_prefetch(bytes + 8 * static_cast<std::size_t>(i) + 1024);
        }
        const std::uint64_t v = bigEndian64(bytes + 8 * static_cast<std::size_t>(i));
        if (__builtin_expect((v & c_absolute) != 0, 0)) {
            // The absolute time replaces the low 32 bits, and a smaller value than before counts
            // as a wrap: from 0x1FFFFFFF0, a new 0x10 gives 0x200000010.
            const std::uint64_t e = (above << 12) | relative;
            const std::uint64_t carry = static_cast<std::uint32_t>(v) < static_cast<std::uint32_t>(e) ? 1 : 0;
            const std::uint64_t next = (((e >> 32) + carry) << 32) | static_cast<std::uint32_t>(v);
            above = next >> 12;
            relative = next & 0xFFF;
        } else {
            // Ordinary items carry the time modulo 4096, so a smaller value means one wrap: after
            // 0xFFE, 0x003 gives above 1 and relative 3, which is 0x1003. This holds while
            // neighbouring items lie less than 4096 ticks apart.
            const std::uint64_t t = v & 0xFFF;
            above += t < relative ? 1 : 0;
            relative = t;
            // Puts a time record in front, so that a chunk can be read without the one before it.
            // It is not needed when the first item is itself an absolute time.
            if (i == 0) {
                putWord(at, timeRecord((above << 12) | relative, 0xFFFF));
                at += c_distanceSize;
            }
        }
        // Drops the top 16 bits. Bit 47 stays, so absolute items remain recognizable in the
        // output.
        putWord(at, v & 0xFFFFFFFFFFFFull);
        at += c_distanceSize;
    }
    m_extendedTimeStamp = (above << 12) | relative;
    // Cuts the buffer to what was written, which is n records or n + 1 with the leading time.
    out->resize(static_cast<std::size_t>(at - out->data()));
    enqueueChunkDataBuffer(DataDistance, std::move(out));
    return true;
}

bool EdmScan::onRawScanDataAvailable(void const* data, unsigned int len)
{
    // The piece is changed in place, so it must be writable memory that nobody else reads before
    // commitRead.
    auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(data));
    // In this mode a distance item of 8 bytes follows each raw record. m_distanceItem remembers
    // that one is due and m_rawData holds a partial record, so both may continue in the next
    // piece.
    const bool mixed = m_dataMode == Edm::RawAndDistance;
    const unsigned int c = len / (mixed ? c_headerSize + 8 : c_headerSize);
    auto raw = std::make_shared<std::vector<char>>((static_cast<std::size_t>(c) + 1) * c_recordSize, 0);
    auto distance = std::make_shared<std::vector<char>>(static_cast<std::size_t>(c) * c_distanceSize + 12, 0);
    // Swaps the second word of every item, because the raw records are read in that order. The
    // loop below swaps it back for distance items.
    if (mixed && len >= 8) {
        for (unsigned int at = 0; at + 8 <= len; at += 8) {
            std::uint32_t word;
            std::memcpy(&word, bytes + at + 4, 4);
            word = __builtin_bswap32(word);
            std::memcpy(bytes + at + 4, &word, 4);
        }
    }
    // Writes record number index and grows the buffer when needed: index 4 needs 30 bytes, and a
    // shorter buffer becomes 60.
    auto place = [&distance](std::size_t index, std::uint64_t value) {
        if ((index + 1) * c_distanceSize > distance->size()) {
            distance->resize((index + 1) * c_distanceSize * 2);
        }
        putRecord(distance->data() + index * c_distanceSize, value);
    };
    // Reads the time back from record 0 without its marker bit.
    auto recordTime = [&distance]() {
        std::uint32_t low;
        std::uint16_t high;
        std::memcpy(&low, distance->data(), 4);
        std::memcpy(&high, distance->data() + 4, 2);
        return static_cast<std::uint64_t>(low) + (static_cast<std::uint64_t>(high & 0x7FFF) << 32);
    };
    unsigned int pos = 0;
    std::size_t i = 0;
    // k counts the 6-byte distance records, the leading time included, and i counts the raw
    // records.
    std::size_t k = 0;
    bool error = false;
    while (!error && pos < len) {
        if (m_distanceItem) {
            if (len - pos < 8) {
                break;
            }
            m_distanceItem = false;
            std::uint8_t* item = bytes + pos;
            std::uint32_t word;
            // Undoes the swap made above, since bigEndian64 needs the bytes as they were captured.
            std::memcpy(&word, item + 4, 4);
            word = __builtin_bswap32(word);
            std::memcpy(item + 4, &word, 4);
            const std::uint64_t v = bigEndian64(item);
            std::memcpy(item, &v, 8);
            // A distance item belongs to the raw record just before it and takes its time from
            // there.
            const std::uint64_t t = m_lastRawChunkTimeStamp;
            if (k == 0) {
                place(0, timeRecord(t, 0xF));
                place(1, v);
                k = 2;
            } else if (k == 2) {
                // The second item checks the first: if its time lies before record 0, both records
                // are rewritten from the second item. k stays 2, so the next item is checked in
                // the same way.
                if (t >= recordTime()) {
                    place(2, v);
                    k = 3;
                } else {
                    m_logger.log(c_warn, "onRawScanDataAvailable",
                                 "EDM time stamp first-value inconsistency detected and fixed!");
                    i = 0;
                    place(0, timeRecord(t, 0xF));
                    place(1, v);
                }
            } else {
                place(k, v);
                ++k;
            }
            pos += 8;
            continue;
        }
        // Returns how many bytes it used, which may be less than a record at the end of a piece.
        // The loop goes on until isInit reports a full record or nothing more is taken.
        const unsigned int taken = m_rawData.initFromDmaBuffer(bytes + pos, len - pos);
        if (m_testMode && m_doConsistencyCheck && taken >= 8) {
            const int frontEnd = m_rawData.getChunkData()->frontEnd;
            std::int64_t& counter = m_testCounter[frontEnd];
            const std::uint8_t* first = bytes + pos;
            // The first item sets the start value. The counter has 64 bits, so it counts on past
            // the 12 bits compared below: after 4095 comes 4096, which is compared as 0.
            if (counter == -1) {
                counter = wordOf(first, 0, 1);
            }
            for (unsigned int j = 0; j < taken / 8; ++j) {
                // Bit 2 of the first word names the front end, and every item of a record must
                // come from the same one.
                const bool sameFrontEnd = static_cast<int>((wordOf(first, j, 0) >> 2) & 1) == frontEnd;
                bool matches = false;
                if (sameFrontEnd) {
                    matches = wordOf(first, j, 1) == (static_cast<std::uint32_t>(counter) & 0xFFF);
                    ++counter;
                }
                if (!sameFrontEnd || !matches) {
                    m_logger.log(
                        c_error, "onRawScanDataAvailable",
                        "Inconsistent EDM data! - len: %zu; remaining: %zu; counter: %lld; m_irqCount: %lu",
                        static_cast<std::size_t>(len), static_cast<std::size_t>(len - pos - taken),
                        static_cast<long long>(counter), static_cast<unsigned long>(m_irqCount.load()));
                    for (unsigned int w = 0; w < taken / 4; ++w) {
                        std::uint32_t value;
                        std::memcpy(&value, first + 4 * w, 4);
                        std::printf("%4.4X ", value);
                    }
                    std::printf("\n");
                    std::fflush(stdout);
                    // Ends the outer loop at its next test; the piece is then dropped as a whole.
                    error = true;
                    break;
                }
            }
        }
        pos += taken;
        if (taken == 0 && !m_rawData.isInit()) {
            break;
        }
        if (!m_rawData.isInit()) {
            continue;
        }
        if (!m_testMode && m_doConsistencyCheck) {
            const std::uint32_t last = m_lastRawTimeStamp;
            const std::uint32_t current = m_rawData.getChunkData()->timeStamp;
            if (timeStampAccepted(last, current)) {
                // Moved on for accepted stamps only, so the records after a rejected one are
                // compared with the last good stamp.
                m_lastRawTimeStamp = current;
                std::memcpy(g_lastAcceptedHeader, m_rawData.getInitBuffer(), c_headerSize);
            } else {
                if (m_reportOnce) {
                    m_reportOnce = false;
                    m_logger.log(
                        c_error, "onRawScanDataAvailable",
                        "Inconsistent EDM raw data timestamp! - current TS: 0x%8.8X; last TS: 0x%8.8X; "
                        "counter: %zu; m_irqCount: %lu",
                        current, last, i, static_cast<unsigned long>(m_irqCount.load()));
                    const std::uint8_t* headers[2] = {g_lastAcceptedHeader, m_rawData.getInitBuffer()};
                    const char* heads[2] = {"Last value   : ", "Current value: "};
                    for (int line = 0; line < 2; ++line) {
                        // Large enough: 15 characters of heading and 13 words of at most 9
                        // characters make 132.
                        char text[214];
                        int used = std::snprintf(text, sizeof text, "%s", heads[line]);
                        for (unsigned int j = 0; j < 13; ++j) {
                            used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                                                  "%4.4X ", wordOf(headers[line], j, 1));
                        }
                        edm_pr_info("%s", text);
                    }
                }
                // Without this flag the record with the rejected stamp is stored like the others.
                if (m_abortOnInconsistency) {
                    error = true;
                    break;
                }
            }
        }
        if ((i + 1) * c_recordSize > raw->size()) {
            raw->resize((i + 1) * c_recordSize * 2);
        }
        std::memcpy(raw->data() + i * c_recordSize, m_rawData.getChunkData(), c_recordSize);
        ++i;
        // Kept for the distance item that follows, which may only come with the next piece.
        m_lastRawChunkTimeStamp = m_rawData.getTimeStamp();
        m_distanceItem = mixed;
        // Must come last, since the record and its time have been read from m_rawData just above.
        m_rawData.clear();
    }
    raw->resize(i * c_recordSize);
    distance->resize(k * c_distanceSize);
    // Nothing from this piece is queued except the DataError. The false result makes dataProducer
    // mark the measurement as inconsistent.
    if (error) {
        onScanDataError();
        return false;
    }
    // Distances go into the queue before the raw chunk of the same piece, and an empty distance
    // chunk is left out.
    if (mixed && !distance->empty()) {
        enqueueChunkDataBuffer(DataDistance, std::move(distance));
    }
    enqueueChunkDataBuffer(DataRaw, std::move(raw));
    return true;
}

// ---- consumer side

EdmScan::QueueElement EdmScan::waitForData()
{
    // DataError with a null chunk stands for stop, abort and "nothing yet" as well as for a scan
    // error, so a consumer must look at the states to tell them apart.
    if (m_stop.load() || m_abort.load()) {
        return {DataError, nullptr};
    }
    // One fixed deadline for the whole call, so wake-ups that bring no element do not lengthen the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    std::unique_lock<std::mutex> lock(m_queueMutex);
    while (m_dataQueue.empty()) {
        if (m_abort.load()) {
            return {DataError, nullptr};
        }
        // The queue is tested again after a timeout, so an element that arrived at the last moment
        // is still returned.
        if (m_queueCv.wait_until(lock, deadline) == std::cv_status::timeout && m_dataQueue.empty()) {
            return {DataError, nullptr};
        }
    }
    QueueElement front = std::move(m_dataQueue.front());
    m_dataQueue.pop_front();
    return front;
}

// Only a snapshot: the producer or another consumer can change the queue right after the lock is
// released.
bool EdmScan::hasData() const
{
    std::lock_guard<std::mutex> hold(m_queueMutex);
    return !m_dataQueue.empty();
}

void EdmScan::clearDataQueue()
{
    std::lock_guard<std::mutex> hold(m_queueMutex);
    m_dataQueue.clear();
}

// Sets the flag under the queue lock for the same reason as the producer's failure path, then
// wakes the consumers. It does not wait for the measurement to end.
bool EdmScan::abortMeasure()
{
    {
        std::lock_guard<std::mutex> hold(m_queueMutex);
        m_abort.store(true);
        m_logger.log(c_info, "abortMeasure", "Abort EdmScan measure");
    }
    wakeAllWaiters();
    return true;
}

// Needed before the next measurement, because startMeasure does not clear the flag: with it still
// set, the capture loop would end without taking a buffer.
void EdmScan::clearAbortMeasureFlag()
{
    std::lock_guard<std::mutex> hold(m_queueMutex);
    m_abort.store(false);
    m_logger.log(c_info, "clearAbortMeasureFlag", "Clear abort measure flag");
}

void EdmScan::wakeAllWaiters()
{
    m_queueCv.notify_all();
}

// Waits up to 2 seconds for the producer and then resets the transfer in either case. True means
// that the producer has ended and been joined.
bool EdmScan::terminate()
{
    std::lock_guard<std::mutex> hold(m_initMutex);
    if (!m_initialized) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_errorState = ERR_GENERAL;
        return false;
    }
    setRunState(Terminating);
    // Set before the reader is released, so that the woken producer finds it.
    m_stop.store(true);
    // The producer need not sit out its poll: it ends once the ring is empty.
    m_scanBuffer.releaseReader();
    bool result = false;
    // Waiting on a future without a task is undefined, so valid is tested first and deferred
    // stands for "never started".
    const auto status =
        m_producerFuture.valid()
            ? m_producerFuture.wait_until(std::chrono::system_clock::now() + std::chrono::seconds(2))
            : std::future_status::deferred;
    if (status == std::future_status::ready) {
        m_logger.log(c_info, "terminate", "Data producer task was finished within requested time");
        m_dataProducerThread.join();
        // Moving the future out leaves the member invalid. get passes on an exception that escaped
        // from dataProducer.
        std::future<void> finished = std::move(m_producerFuture);
        finished.get();
        setErrorState(ERR_NONE, true);
        result = true;
    } else {
        if (status == std::future_status::deferred) {
            m_logger.log(c_error, "terminate", "Data producer task was never started");
        } else {
            m_logger.log(c_error, "terminate", "Got timeout of data producer task after waiting %u seconds",
                         2u);
        }
        // The thread is not joined on this path and stays joinable; the destructor joins it later.
        setErrorState(ERR_GENERAL, false);
    }
    // The transfer's chunks end with it.
    clearDataQueue();
    wakeAllWaiters();
    m_edm.disableTimer();
    m_abort.store(false);
    m_isMeasuring.store(false);
    m_initialized = false;
    return result;
}

// ---- state

EdmScan::RunState EdmScan::getRunState() const
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    return m_runState;
}

void EdmScan::setRunState(RunState state)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_runState = state;
}

EdmScan::ErrorState EdmScan::getErrorState() const
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    return m_errorState;
}

// The first error wins, because later ones are often its consequences: after ERR_CAPTURE_TIMEOUT,
// an unforced ERR_GENERAL changes nothing. force is used to clear the state with ERR_NONE.
void EdmScan::setErrorState(ErrorState state, bool force)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    if (force || m_errorState == ERR_NONE) {
        m_errorState = state;
    }
}

bool EdmScan::isInitialized() const
{
    std::lock_guard<std::mutex> hold(m_initMutex);
    return m_initialized;
}

// Chooses between the two conversions in dataProducer, both of which read the ring but expect
// different layouts.
bool EdmScan::isInRawMode() const
{
    return m_dataMode == Edm::RawOnly || m_dataMode == Edm::RawAndDistance;
}

// m_inconsistent ends the capture loop at its next test and makes startMeasure return false.
void EdmScan::onScanDataInconsistent()
{
    m_inconsistent = true;
    setRunState(Failed);
}

// Tells the consumer through the queue, behind the chunks already waiting. It throws like any
// other entry when the queue is full.
void EdmScan::onScanDataError()
{
    enqueueChunkDataBuffer(DataError, nullptr);
}

// Separate from the disableTimer that terminate calls: ending a transfer leaves the timer core
// alone, and the destructor disables it.
void EdmScan::disableTimerCore()
{
    m_edm.disableTimerCore();
}

} // namespace tgx
