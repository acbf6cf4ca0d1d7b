#include "MeasurementCycle.h"
#include "RangeProbeOptions.h"
#include "TestRoutines.h"

#include "datadirectory/DataDirectory.h"
#include "edm/Edm.h"
#include "edm/EdmMcu.h"
#include "edm/EdmPrograms.h"
#include "edm/EdmScan.h"
#include "edm/SepHandler.h"
#include "fastaxismotor/FastAxisDevice.h"
#include "servicelocator/ServiceLocator.h"
#include "tavrinolog/TavrinoLogger.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

constexpr const char* c_dataDirectoryPath = "/tmp/tavrino";

void onSigint(int)
{
    g_stopRangeprobe.store(true);
}

// SIGINT is blocked in every thread of the run and taken by a thread of its own, which only sets the
// stop flag: delivered to a thread of the capture path it would break its blocking waits with EINTR.
// The handler serves threads that were there before the run (a test's, a simulated board's).
class SigintBlock
{
public:
    SigintBlock()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
    }
    ~SigintBlock()
    {
        stopWatching();
        if (m_handlerInstalled) {
            ::sigaction(SIGINT, &m_previousAction, nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigintBlock(const SigintBlock&) = delete;
    SigintBlock& operator=(const SigintBlock&) = delete;

    void startWatching()
    {
        struct sigaction action = {};
        action.sa_handler = onSigint;
        sigemptyset(&action.sa_mask);
        m_handlerInstalled = ::sigaction(SIGINT, &action, &m_previousAction) == 0;
        m_watcher = std::thread([this] {
            const timespec pause{0, 100 * 1000 * 1000};
            while (!m_quit.load()) {
                if (sigtimedwait(&m_set, nullptr, &pause) == SIGINT) {
                    g_stopRangeprobe.store(true);
                }
            }
        });
    }
    void stopWatching()
    {
        m_quit.store(true);
        if (m_watcher.joinable()) {
            m_watcher.join();
        }
    }

private:
    sigset_t m_set;
    sigset_t m_previous;
    struct sigaction m_previousAction = {};
    bool m_handlerInstalled = false;
    std::atomic<bool> m_quit{false};
    std::thread m_watcher;
};

// The services and devices of one run, created in start-up order; members end in reverse order.
struct Run
{
    tgx::ServiceLocator locator;
    std::unique_ptr<tgx::Service<tgx::TavrinoLogger>> logger;
    std::unique_ptr<tgx::Service<tgx::EdmScan>> scanService;
    std::unique_ptr<tgx::Service<tgx::FastAxis>> axis;
    std::unique_ptr<tgx::Edm> edm;
    std::unique_ptr<tgx::DataDirectory> dataDirectory;
    std::unique_ptr<tgx::EdmScan> capture;
    std::unique_ptr<tgx::SepHandler> sepHandler;
    std::unique_ptr<tgx::EdmMcu> mcu;
};

int dispatch(Run& run, TestToolParams& params, GainCounters& gains)
{
    tgx::TavrinoLogger& logger = run.logger->get();
    CycleContext cycle{params,   logger,          *run.capture, run.dataDirectory.get(),
                       *run.mcu, run.axis->get(), gains,        {}};
    switch (params.operation) {
    case Operation::DsvDump:
        return dumpDsv(*run.mcu, params);
    case Operation::Versions:
        return tgx::printVersions(*run.mcu, params.speed);
    case Operation::Firmware:
        return tgx::loadNimbraFirmware(*run.mcu, params.speed, run.sepHandler->getHost(), logger);
    case Operation::NoiseAnalysis:
        return doNoiseAnalysisTest(*run.edm, *run.mcu, params.apdVoltage);
    case Operation::FastAngleTest:
        return doFastAngleZirkTest(logger, run.axis->get());
    case Operation::GainSwitchTest:
        if (params.gainTestVariant == 1) {
            auto [voltages, code] = prepareNoiseGainStageSwitchTest(*run.edm, *run.mcu, params);
            if (code != ExitOk) {
                return code;
            }
            cycle.apdVoltages = std::move(voltages);
        }
        return runMeasurementCycle(cycle);
    case Operation::Measurement:
    case Operation::DataTest:
        return runMeasurementCycle(cycle);
    }
    return ExitGeneral;
}

} // namespace

int rangeprobeMain(int argc, char** argv)
{
    // Before any thread of the run exists, so that all of them inherit the block.
    SigintBlock sigint;
    Run run;
    GainCounters gains{};
    TestToolParams params;
    // Devices are opened before the command line is checked.
    try {
        run.logger =
            std::make_unique<tgx::Service<tgx::TavrinoLogger>>(run.locator, new tgx::TavrinoLogger("edm"));
        tgx::TavrinoLogger& logger = run.logger->get();
        run.scanService = std::make_unique<tgx::Service<tgx::EdmScan>>(run.locator, new tgx::EdmScan(logger));
        run.axis =
            std::make_unique<tgx::Service<tgx::FastAxis>>(run.locator, new tgx::FastAxisDevice(logger));
        run.edm = std::make_unique<tgx::Edm>(logger);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Failed to set up the EDM devices: %s\n", error.what());
        return ExitGeneral;
    }
    g_stopRangeprobe.store(false);
    sigint.startWatching();
    const int parsed = processCommandLine(argc, argv, params);
    if (parsed >= 0) {
        return parsed;
    }
    tgx::TavrinoLogger& logger = run.logger->get();
    try {
        run.dataDirectory = std::make_unique<tgx::DataDirectory>(
            tgx::DataDirectory::createDataDirPath(c_dataDirectoryPath), logger, true);
        run.capture = std::make_unique<tgx::EdmScan>(logger);
        logger.setConfigMask(logger.getConfigMask() | tgx::tavrinoLogger::INFO);
        run.sepHandler = std::make_unique<tgx::SepHandler>(logger);
        run.sepHandler->start(logger);
        run.mcu = std::make_unique<tgx::EdmMcu>(*run.sepHandler->getHost(), logger);
        return dispatch(run, params, gains);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rangeprobe failed: %s\n", error.what());
        return ExitGeneral;
    }
}
