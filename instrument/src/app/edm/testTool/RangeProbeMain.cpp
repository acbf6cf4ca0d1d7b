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

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

constexpr const char* c_dataDirectoryPath = "/tmp/tavrino";

void onSigint(int)
{
    g_stopRangeprobe.store(true);
}

// The SIGINT handler for the time of one run; the earlier one comes back at its end.
class SigintScope
{
public:
    SigintScope()
    {
        struct sigaction action = {};
        action.sa_handler = onSigint;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previous);
    }
    ~SigintScope() { ::sigaction(SIGINT, &m_previous, nullptr); }
    SigintScope(const SigintScope&) = delete;
    SigintScope& operator=(const SigintScope&) = delete;

private:
    struct sigaction m_previous = {};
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
    const SigintScope sigint;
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
