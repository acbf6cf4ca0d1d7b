#pragma once

#include "edm/Edm.h"
#include "edm/NimbraRawData.h"
#include "edm/ScanBuffer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Log through the logger of the most recently built tgx::EdmScan (printf style).
extern "C" {
void edm_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void edm_dbg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void edm_pr_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void edm_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern int edm_debug_flg;
}

namespace tgx {

class TavrinoLogger;

// The logger of the most recently constructed EdmScan, for the free logging functions.
extern std::atomic<TavrinoLogger*> g_logger;

// One measurement of the EDM unit: the capture thread copies full DMA buffers into the scan ring, the
// real-time data producer converts them into chunks of records in a bounded queue, a consumer takes them
// with waitForData.
class EdmScan
{
public:
    enum DataType : int { DataError = 0, DataRaw = 1, DataDistance = 2 };
    enum RunState : int {
        NotInitialized = 0,
        Initialized = 1,
        Measuring = 2,
        Failed = 3,
        Finished = 4,
        FinishedAfterAbort = 5,
        Terminating = 6
    };
    enum ErrorState : int {
        ERR_NONE = 0,
        ERR_TRANSFER_INIT = 1,
        ERR_EDM_INIT = 2,
        ERR_CAPTURE_INIT = 3,
        ERR_CAPTURE_START = 4,
        ERR_CAPTURE_TIMEOUT = 5,
        ERR_DATA_INCONSISTENT = 6,
        ERR_GENERAL = 7
    };
    enum NimbraSelection : int { Nimbra1 = 1, Nimbra2 = 2, NimbraBoth = 3 };
    enum TriggerTimingMode : int { Timing0 = 0, Timing1 = 1, Timing2 = 2, Timing3 = 3, Timing4 = 4 };

    using Chunk = std::shared_ptr<std::vector<char>>;
    using QueueElement = std::pair<DataType, Chunk>;

    static constexpr std::size_t MAX_DATA_QUEUE_SIZE = 500;
    static constexpr unsigned int c_captureBuffers = 16;
    static constexpr unsigned int c_itemsPerBuffer = 8192;
    static constexpr unsigned int c_pieceSize = 0x10000;

    explicit EdmScan(TavrinoLogger& logger);
    virtual ~EdmScan();
    EdmScan(const EdmScan&) = delete;
    EdmScan& operator=(const EdmScan&) = delete;

    bool initTransfer(bool testMode);
    bool initWfd(Edm::NimbraChannel channel, TriggerTimingMode mode);
    void setDoConsistencyCheck(bool check, bool abortOnInconsistency);
    bool setNoiseDsv(NimbraSelection selection, std::array<int, 256> const& table);
    void setTemplateDsv(std::array<int, 256> const& table);
    bool isNoiseDsvDefined(NimbraSelection selection);

    bool startMeasure(int count, Edm::NimbraChannel channel, Edm::DataMode mode);
    bool abortMeasure();
    void clearAbortMeasureFlag();
    bool terminate();

    QueueElement waitForData();
    bool hasData() const;
    void clearDataQueue();

    RunState getRunState() const;
    void setRunState(RunState state);
    ErrorState getErrorState() const;
    void setErrorState(ErrorState state, bool force);
    bool isInitialized() const;
    bool isMeasuring() const { return m_isMeasuring.load(); }
    bool isInRawMode() const;
    void onScanDataInconsistent();
    void onScanDataError();
    void disableTimerCore();

    // The conversions of one piece of the ring (in place); they queue their chunks.
    bool onScanDataAvailable(void const* data, unsigned int len);
    bool onRawScanDataAvailable(void const* data, unsigned int len);
    void enqueueChunkDataBuffer(DataType type, Chunk chunk);

protected:
    // Step one of a measurement: its conversion state from the start.
    void resetMeasureState(Edm::DataMode mode);

    TavrinoLogger& m_logger;
    Edm m_edm;
    bool m_initialized = false;
    mutable std::mutex m_initMutex;
    NimbraRawData m_rawData;
    bool m_distanceItem = false;
    std::deque<QueueElement> m_dataQueue;
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::atomic<bool> m_inconsistent{false};
    mutable std::mutex m_stateMutex;
    RunState m_runState = NotInitialized;
    ErrorState m_errorState = ERR_NONE;
    Edm::DataMode m_dataMode = Edm::RawOnly;
    bool m_testMode = false;
    bool m_doConsistencyCheck = false;
    std::atomic<bool> m_isMeasuring{false};
    std::atomic<bool> m_abort{false};
    // Wider than the 32-bit word it starts from: counting up from any word never overflows.
    std::int64_t m_testCounter[2] = {-1, -1};
    std::uint32_t m_lastRawTimeStamp = 0;
    std::uint64_t m_lastRawChunkTimeStamp = 0;
    std::mutex m_templateMutex;
    Edm::OptionalTable m_noise1{{}, false};
    Edm::OptionalTable m_noise2{{}, false};
    Edm::OptionalTable m_dsv{{}, false};
    bool m_reportOnce = true;
    bool m_abortOnInconsistency = false;
    std::uint64_t m_extendedTimeStamp = 0;
    std::thread m_dataProducerThread;
    std::future<void> m_producerFuture;
    std::atomic<bool> m_stop{false};
    // The producer of this transfer ended after an exception: no later measurement can convert.
    std::atomic<bool> m_producerFailed{false};
    ScanBuffer m_scanBuffer;
    std::atomic<unsigned int> m_irqCount{0};

private:
    bool doScan(unsigned int items, Edm::NimbraChannel channel);
    void doCapturing(unsigned int items, Edm::NimbraChannel channel);
    void dataProducer();
    void checkFrontEnd(int frontEnd);
    void logLostData();
    void wakeAllWaiters();

    // Losses the front ends reported during the capture run: frame errors and FIFO overflows.
    unsigned int m_frameErrors[2] = {0, 0};
    unsigned int m_fifoOverflows[2] = {0, 0};
};

} // namespace tgx
