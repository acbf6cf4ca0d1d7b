#include "MeasurementCycle.h"

#include "MeasurementConsumer.h"
#include "TestRoutines.h"

#include "edm/EdmMcu.h"
#include "edm/EdmNimbraTrigger.h"
#include "edm/EdmScan.h"
#include "edm/ZirkScan.h"
#include "fastaxismotor/FastAxis.h"

#include <cstdio>
#include <future>
#include <memory>
#include <thread>

namespace {

constexpr unsigned short c_measurementSpeedTicks = 540;

// The exit code of a capture's error state and its name; 0 keeps the cycle's result.
int errorStateCode(tgx::EdmScan::ErrorState state, const char*& name)
{
    switch (state) {
    case tgx::EdmScan::ERR_NONE:
        name = nullptr;
        return ExitOk;
    case tgx::EdmScan::ERR_EDM_INIT:
        name = "ERR_EDM_INIT";
        return ExitEdmInit;
    case tgx::EdmScan::ERR_CAPTURE_INIT:
        name = "ERR_CAPTURE_INIT";
        return ExitCaptureInit;
    case tgx::EdmScan::ERR_CAPTURE_START:
        name = "ERR_CAPTURE_START";
        return ExitCaptureStart;
    case tgx::EdmScan::ERR_CAPTURE_TIMEOUT:
        name = "ERR_CAPTURE_TIMEOUT";
        return ExitCaptureTimeout;
    case tgx::EdmScan::ERR_DATA_INCONSISTENT:
        name = "ERR_DATA_INCONSISTENT";
        return ExitDataInconsistent;
    case tgx::EdmScan::ERR_GENERAL:
        name = "ERR_GENERAL";
        return ExitEdmGeneral;
    default:
        name = "unnown error state!";
        return ExitUnknownError;
    }
}

} // namespace

int runMeasurementCycle(CycleContext& c)
{
    TestToolParams& p = c.params;
    int result = ExitOk;
    bool motorStarted = false;
    if (p.motorOn || (p.isFpgaTriggered() && !p.motorOff)) {
        c.axis.motorSetSpeedTicks(c_measurementSpeedTicks);
        motorStarted = true;
    }
    if (!p.testMode) {
        if (!c.mcu.open(0)) {
            std::fprintf(stderr, "Failed to open Nimbra!\n");
            result = ExitMcuFailure;
        } else {
            const bool variant1 = p.operation == Operation::GainSwitchTest && p.gainTestVariant == 1;
            c.mcu.writePDetectLowRheostat(variant1 ? 0 : 64);
            c.mcu.writePDetectHighRheostat(variant1 ? 15 : 56);
            result = setApdVoltage(c.mcu, p.apdVoltage);
            if (result == ExitOk) {
                c.mcu.start(p.startSelection, p.msrMode, p.laserOff, p.speed);
            }
        }
    }
    if (p.isFpgaTriggered() && c.axis.motorGetSpeedTicks() != 0 && !waitForMotorLock(c.axis, p.quiet)) {
        std::fprintf(stderr, "Failed to lock fast axis motor speed!\n");
    }
    auto zirk = std::make_unique<tgx::ZirkScan>(c.logger);
    if (!zirk->isInitialized()) {
        zirk->init("/dev/uio1");
    }
    auto trigger = std::make_unique<tgx::EdmNimbraTrigger>(c.logger);
    for (unsigned k = 0; k < p.loopCount && result == ExitOk && !g_stopRangeprobe.load(); ++k) {
        int missing = 0;
        if (k < c.apdVoltages.size()) {
            result = setApdVoltage(c.mcu, c.apdVoltages[k]);
            if (result != ExitOk) {
                break;
            }
        }
        c.scan.initTransfer(p.testMode);
        c.scan.initWfd(p.nimbraChannel, p.triggerTimingMode);
        c.scan.setDoConsistencyCheck(p.consistencyCheck, true);
        std::future<void> collection;
        if (p.isFpgaTriggered()) {
            collection = std::async(std::launch::async, [&zirk] {
                zirk->startCollectingZirkAngle(0, [](const void*, unsigned int) {});
            });
            trigger->init();
            unsigned minimum = 20;
            if (p.isTestDataMode() && !motorStarted) {
                trigger->acceptZeroFastAxisSpeedForNextSetup();
                minimum = 0;
            }
            if (trigger->setupTrigger(p.triggerSelection, p.speed * 1000, minimum)) {
                tgx::EdmNimbraTrigger* t = trigger.get();
                trigger->setIrqHandler([t] {
                    std::fprintf(stderr,
                                 "Got UIO Interrupt: fast axis spinnig below limit! speed = %1.1fHz\n",
                                 t->getCurrentSpeed());
                });
            } else {
                std::fprintf(stderr, "Failed to setup FPGA trigger for Nimbra(s)!\n");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!p.quiet) {
                std::printf("Using FPGA triggered mode; current fast axis speed measured = %1.1fHz\n",
                            trigger->getCurrentSpeed());
            }
            if (!trigger->isTriggering()) {
                std::fprintf(stderr,
                             "FPGA sems NOT to trigger Nimbra(s)!\nPlease make sure fast axis is rotating "
                             "with at least 20Hz.\n");
            }
        }
        auto consumer = std::async(std::launch::async, measurementDataConsumer,
                                   ConsumerContext{c.scan, c.dataDirectory, p, result, c.gains, missing});
        c.scan.startMeasure(p.maxMeasurements, p.nimbraChannel, p.dataMode);
        try {
            consumer.get();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Measurement data consumer failed: %s\n", error.what());
            result = ExitGeneral;
        }
        if (p.isFpgaTriggered()) {
            trigger->resetIrqHandler();
            trigger->endTrigger();
            trigger->deinit();
            endZirkCollection(*zirk, collection);
        }
        if (c.scan.getRunState() != tgx::EdmScan::Finished ||
            c.scan.getErrorState() != tgx::EdmScan::ERR_NONE) {
            std::fprintf(stderr, "Measuring failed!\n");
            const char* name = nullptr;
            const int code = errorStateCode(c.scan.getErrorState(), name);
            if (code != ExitOk) {
                result = code;
                std::fprintf(stderr, "EDM error state: %s!\n", name);
            }
        }
        c.scan.terminate();
        if (p.loopCount > 1) {
            std::printf("Finished cycle #%zu", static_cast<std::size_t>(k) + 1);
            if (missing != 0) {
                std::printf("; missing %d values", missing);
            }
            std::printf("\n");
        }
    }
    if (motorStarted) {
        c.axis.motorSetSpeedTicks(0);
    }
    if (!p.testMode) {
        c.mcu.stop();
    }
    if (result == ExitOk) {
        if (p.operation == Operation::GainSwitchTest) {
            result = gainSwitchVerdict(p, c.gains);
        } else if (p.operation == Operation::DataTest) {
            std::puts("Nimbra test pattern data test succeeded :)");
        }
    }
    trigger.reset();
    zirk.reset();
    return result;
}
