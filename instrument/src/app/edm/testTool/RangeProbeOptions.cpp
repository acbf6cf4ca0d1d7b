#include "RangeProbeOptions.h"

#include "tavutil/SimpleOpt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const CSimpleOpt::SOption c_options[] = {{OPT_HELP, "-?", SO_NONE},
                                         {OPT_HELP, "--help", SO_NONE},
                                         {OPT_HELP, "-h", SO_NONE},
                                         {OPT_MAXMSR, "--maxmsr", SO_REQ_SEP},
                                         {OPT_MAXMSR, "-m", SO_REQ_SEP},
                                         {OPT_NIMBRA, "-V", SO_REQ_SEP},
                                         {OPT_NIMBRA, "--Nimbra", SO_REQ_SEP},
                                         {OPT_TEST, "-T", SO_NONE},
                                         {OPT_TEST, "--Test", SO_NONE},
                                         {OPT_SAVE, "-s", SO_NONE},
                                         {OPT_QUIET, "-q", SO_NONE},
                                         {OPT_CHECK, "-c", SO_NONE},
                                         {OPT_MODE, "--Mode", SO_REQ_SEP},
                                         {OPT_MODE, "-M", SO_REQ_SEP},
                                         {OPT_SPEED, "--Speed", SO_REQ_SEP},
                                         {OPT_SPEED, "-S", SO_REQ_SEP},
                                         {OPT_LASER_OFF, "--OFF", SO_NONE},
                                         {OPT_DSV, "--DSV", SO_OPT},
                                         {OPT_FIRMWARE, "--boot", SO_OPT},
                                         {OPT_FIRMWARE, "--firmware", SO_OPT},
                                         {OPT_VERSIONS, "--versions", SO_OPT},
                                         {OPT_DATA, "--Data", SO_REQ_SEP},
                                         {OPT_DATA, "-D", SO_REQ_SEP},
                                         {OPT_LOOP, "--loop", SO_REQ_SEP},
                                         {OPT_MOTOR, "--Motor", SO_REQ_SEP},
                                         {OPT_APD, "-A", SO_REQ_SEP},
                                         {OPT_APD, "--APD", SO_REQ_SEP},
                                         {OPT_GAIN_TEST, "-G", SO_OPT},
                                         {OPT_GAIN_TEST, "--gain-test", SO_OPT},
                                         {OPT_NOISE, "-N", SO_NONE},
                                         {OPT_NOISE, "--noise", SO_NONE},
                                         {OPT_DATA_TEST, "--data-test", SO_OPT},
                                         {OPT_ZIRK_TEST, "--zirk-test", SO_NONE},
                                         SO_END_OF_OPTIONS};

struct Mode
{
    unsigned option;
    const char* text;
    tgx::EdmMcu::MsrMode msrMode;
    int timing; // -1: unchanged
};

const Mode c_modes[] = {
    {1, "Eyesafe type 1", tgx::EdmMcu::EyesafeType1, -1},
    {2, "Eyesafe type 2", tgx::EdmMcu::EyesafeType2, -1},
    {3, "Average-6", tgx::EdmMcu::Average6, 2},
    {42, "Single pulse mode", tgx::EdmMcu::SinglePulse, -1},
    {49, "DUAL FPGA triggered Average-4 (default)", tgx::EdmMcu::DualTrigAverage4, 3},
    {50, "FPGA triggered Average-4", tgx::EdmMcu::TrigAverage4, 4},
    {54, "FPGA triggered Average-4 TEST DATA", tgx::EdmMcu::TrigAverage4Test, 4},
    {55, "DUAL FPGA triggered Average-4 TEST DATA", tgx::EdmMcu::DualTrigAverage4Test, 3},
    {56, "Average-6 TEST DATA", tgx::EdmMcu::Average6Test, 2},
};

struct ExitText
{
    int code;
    const char* text;
};

const ExitText c_exitTexts[] = {
    {ExitOk, "OK"},
    {ExitGeneral, "general error (not specified)"},
    {ExitInvalidArgument, "invalid argument to parameter"},
    {ExitMcuFailure, "edm - communication to Kinetis failed"},
    {ExitCaptureInit, "edm - failed to init data capturing"},
    {ExitEdmInit, "edm - failed to init"},
    {ExitCaptureStart, "edm - failed to start data capturing"},
    {ExitCaptureTimeout, "edm - data capturing timed out"},
    {ExitDataInconsistent, "edm - inconsistent data detected"},
    {ExitEdmGeneral, "edm - general error (not specified)"},
    {ExitUnknownError, "edm - unkonwn error code (shouldn't happen)"},
    {ExitApdNotLocked, "failed to lock ADP voltage withing timeout"},
    {ExitGainSwitchTest, "gain switch test failed (option '-G/--gain-test')"},
    {ExitTestPattern, "Nimbra test pattern test failed (option '--data-test')"},
};

// Automatic base: decimal, "0x" hexadecimal, a leading 0 octal; no digits read as 0.
unsigned long autoNumber(const std::string& text)
{
    return std::strtoul(text.c_str(), nullptr, 0);
}

[[noreturn]] void invalid(const char* option, const std::string& value)
{
    throw InvalidArgument(std::string("invalid value '") + value + "' for option " + option);
}

void selectOperation(TestToolParams& params, Operation operation, const char* option)
{
    if (params.operation != Operation::Measurement) {
        throw InvalidArgument(std::string("option ") + option + " selects a second operation");
    }
    params.operation = operation;
}

} // namespace

bool readOptions(int argc, char** argv, OptionStore& store)
{
    CSimpleOpt parser(argc, argv, c_options);
    bool ok = true;
    while (parser.Next()) {
        if (parser.LastError() != SO_SUCCESS) {
            simpleOptDiagnostics(parser.LastError(), parser.OptionText());
            ok = false;
            continue;
        }
        OptEntry& entry = store[static_cast<OptIdx>(parser.OptionId())];
        entry.set = true;
        if (parser.OptionArg() != nullptr) {
            entry.value = parser.OptionArg();
        }
    }
    return ok;
}

void evaluateOptions(const OptionStore& store, TestToolParams& params)
{
    const auto given = [&store](OptIdx id) -> const OptEntry* {
        const auto it = store.find(id);
        return it != store.end() && it->second.set ? &it->second : nullptr;
    };
    if (const OptEntry* o = given(OPT_MAXMSR)) {
        const bool hex = o->value.compare(0, 2, "0x") == 0;
        params.maxMeasurements = static_cast<int>(std::strtol(o->value.c_str(), nullptr, hex ? 16 : 10));
    }
    if (const OptEntry* o = given(OPT_NIMBRA)) {
        const unsigned long n = autoNumber(o->value);
        if (n < 1 || n > 3) {
            invalid("-V", o->value);
        }
        params.nimbraChannel = static_cast<tgx::Edm::NimbraChannel>(n);
        params.startSelection = static_cast<tgx::EdmMcu::LaserSelection>(n);
        params.triggerSelection = static_cast<tgx::EdmNimbraTrigger::NimbraSelection>(n);
    }
    params.testMode = given(OPT_TEST) != nullptr;
    params.saveData = given(OPT_SAVE) != nullptr;
    params.quiet = given(OPT_QUIET) != nullptr;
    params.consistencyCheck = given(OPT_CHECK) != nullptr;
    if (const OptEntry* o = given(OPT_MODE)) {
        const unsigned long n = autoNumber(o->value);
        const Mode* mode = nullptr;
        for (const Mode& m : c_modes) {
            mode = m.option == n ? &m : mode;
        }
        if (mode == nullptr) {
            invalid("-M", o->value);
        }
        params.msrMode = mode->msrMode;
        if (mode->timing >= 0) {
            params.triggerTimingMode = static_cast<tgx::EdmScan::TriggerTimingMode>(mode->timing);
        }
    }
    if (const OptEntry* o = given(OPT_SPEED)) {
        const unsigned long n = autoNumber(o->value);
        if (n < 25 || n > 400) {
            invalid("-S", o->value);
        }
        params.speed = static_cast<unsigned>(n);
    }
    params.laserOff = given(OPT_LASER_OFF) != nullptr;
    if (const OptEntry* o = given(OPT_DSV)) {
        selectOperation(params, Operation::DsvDump, "--DSV");
        params.dsvBlockMode = !o->value.empty() && autoNumber(o->value) == 1;
    }
    if (given(OPT_FIRMWARE)) {
        selectOperation(params, Operation::Firmware, "--firmware");
    }
    if (given(OPT_VERSIONS)) {
        selectOperation(params, Operation::Versions, "--versions");
    }
    if (const OptEntry* o = given(OPT_DATA)) {
        const unsigned long n = autoNumber(o->value);
        if (n < 1 || n > 3) {
            invalid("-D", o->value);
        }
        params.dataMode = static_cast<tgx::Edm::DataMode>(n - 1);
    }
    if (const OptEntry* o = given(OPT_LOOP)) {
        const unsigned long n = autoNumber(o->value);
        if (n == 0 || n > 0xFFFFFFFFul) {
            invalid("--loop", o->value);
        }
        params.loopCount = static_cast<unsigned>(n);
    }
    if (const OptEntry* o = given(OPT_MOTOR)) {
        const bool on = autoNumber(o->value) != 0;
        params.motorOn = on;
        params.motorOff = !on;
    }
    const OptEntry* apd = given(OPT_APD);
    if (apd != nullptr) {
        const float v = std::strtof(apd->value.c_str(), nullptr);
        if (!(v >= 50.0f && v <= 190.0f)) {
            invalid("-A", apd->value);
        }
        params.apdVoltage = v;
    }
    if (const OptEntry* o = given(OPT_GAIN_TEST)) {
        selectOperation(params, Operation::GainSwitchTest, "-G");
        if (!o->value.empty()) {
            const unsigned long n = autoNumber(o->value);
            if (n != 1 && n != 2) {
                invalid("-G", o->value);
            }
            params.gainTestVariant = static_cast<unsigned>(n);
        }
        if (params.gainTestVariant == 1) {
            params.msrMode = tgx::EdmMcu::Average6;
            params.triggerTimingMode = tgx::EdmScan::Timing2;
            if (params.nimbraChannel == tgx::Edm::NimbraBoth) {
                params.nimbraChannel = tgx::Edm::Nimbra1;
                params.startSelection = 1;
            }
            params.gainTestNimbras = {params.nimbraChannel == tgx::Edm::Nimbra1 ? 0u : 1u};
            params.speed = 102;
            params.laserOff = true;
        } else {
            params.msrMode = tgx::EdmMcu::DualTrigAverage4;
            params.triggerTimingMode = tgx::EdmScan::Timing3;
            params.nimbraChannel = tgx::Edm::NimbraBoth;
            params.startSelection = 3;
            params.triggerSelection = tgx::EdmNimbraTrigger::NimbraBoth;
            params.gainTestNimbras = {0u, 1u};
            params.speed = 150;
        }
        params.dataMode = tgx::Edm::DistanceOnly;
        params.quiet = true;
        const int k = params.msrMode == tgx::EdmMcu::DualTrigAverage4 ? 2 : 1;
        params.maxMeasurements = static_cast<int>(params.speed) * k * 1000 / 30 * 10;
    }
    if (given(OPT_NOISE)) {
        selectOperation(params, Operation::NoiseAnalysis, "-N");
        if (apd == nullptr) {
            params.apdVoltage = 110.0f;
        }
    }
    if (const OptEntry* o = given(OPT_DATA_TEST)) {
        selectOperation(params, Operation::DataTest, "--data-test");
        params.dataTestThreshold = o->value;
        params.quiet = true;
        params.msrMode = tgx::EdmMcu::DualTrigAverage4Test;
        params.triggerTimingMode = tgx::EdmScan::Timing3;
        params.nimbraChannel = tgx::Edm::NimbraBoth;
        params.startSelection = 3;
        params.triggerSelection = tgx::EdmNimbraTrigger::NimbraBoth;
        params.dataMode = tgx::Edm::RawOnly;
        params.maxMeasurements = 10000;
        params.speed = 180;
        params.motorOn = false;
        params.motorOff = true;
    }
    if (given(OPT_ZIRK_TEST)) {
        selectOperation(params, Operation::FastAngleTest, "--zirk-test");
    }
}

void printUsage(const char* program, unsigned threshold)
{
    std::printf("Usage: %s <options ... >\n", program);
    std::printf("Options:\n");
    std::printf("  -m/--maxmsr <count>  -- number of measurements per cycle (default 0: until stopped)\n");
    std::printf(
        "  -V <nimbra>          -- Nimbra selection: 1 -> Nimbra 1, 2 -> Nimbra 2, 3 -> both (default)\n");
    std::printf("  -T                   -- test mode: FPGA test data, EDM MCU not used\n");
    std::printf("  -s                   -- store the scan data in the data directory\n");
    std::printf("  -q                   -- quiet: no data dump\n");
    std::printf("  -c                   -- consistency check of the captured data\n");
    std::printf("  -M/--Mode <mode>     -- measurement mode:\n");
    for (const Mode& m : c_modes) {
        std::printf("                            %2u -> %s\n", m.option, m.text);
    }
    std::printf("  -S/--Speed <kSps>    -- measuring speed in kSamples/s\n");
    std::printf("                            optional, 25 .. 400, default 102\n");
    std::printf("  -D/--Data <mode>     -- data mode:\n");
    std::printf("                            1 -> raw data only (default)\n");
    std::printf("                            2 -> distance data only \n");
    std::printf("                            3 -> mixed, raw+distance\n");
    std::printf("  --OFF                -- measure with the laser power off\n");
    std::printf("  --DSV[=0/1]          -- dump DSV values:\n");
    std::printf("                            0 -> single value transfer mode (default)\n");
    std::printf("                            1 -> block transfer mode\n");
    std::printf("                            with --loop the data is dumped to the CSV file "
                "'/tmp/dsv_dumps.csv'\n");
    std::printf("                            all other options are ignored\n");
    std::printf("  --firmware           -- load the Nimbra firmware\n");
    std::printf("  --versions           -- print the versions of the EDM MCU and the Nimbras\n");
    std::printf("  --loop <count>       -- number of measurement cycles (default 1)\n");
    std::printf("  --Motor[=0/1]        -- fast axis motor switch:\n");
    std::printf("                            0 -> motor off (default for self-triggered modes)\n");
    std::printf("                            1 -> motor on (default for FPGA-triggered modes)\n");
    std::printf("  -A/--APD <volts>     -- APD voltage: 50.0 .. 145.0, default: 105\n");
    std::printf("  -G/--gain-test[=1/2] -- gain switch test, exit code 111 on failure:\n");
    std::printf(
        "                            1 -> EDM board test with noise: APD breakdown voltage detected,\n");
    std::printf("                                 Nimbra 1 self-triggered, 10x10 scan lines,\n");
    std::printf("                                 other options except '-V' are ignored\n");
    std::printf(
        "                            2 -> complete device incl. mirror, using NADIR, APD 105 V unless "
        "'-A',\n");
    std::printf("                                 dual Nimbra FPGA-triggered at 300 kHz, 10 scan lines,\n");
    std::printf("                                 other options except '-A' are ignored\n");
    std::printf("  -N/--noise           -- noise levels of all 4 gain stages of both Nimbras into\n");
    std::printf("                            '/tmp/noise_analysis.csv', default APD voltage 110 V\n");
    std::printf("  --data-test[=threshold] -- production test for Sorvis without ZIRK hardware;\n");
    std::printf("                            on a complete Sorvis the test may fail because of unequally\n");
    std::printf("                            distributed Nimbras\n");
    std::printf("                            threshold: allowed counter difference, default %u\n", threshold);
    std::printf("  --zirk-test          -- fast-angle ZIRK test at different speeds, all data into "
                "'/tmp/zirk.csv'\n");
    std::printf("  -?/-h/--help         -- print this help\n");
}

void printExitCodes()
{
    std::printf("Exit codes are:\n");
    for (const ExitText& e : c_exitTexts) {
        std::printf("%3d: %s\n", e.code, e.text);
    }
    std::printf("\n");
}

int processCommandLine(int argc, char** argv, TestToolParams& params)
{
    const char* program = argc > 0 ? argv[0] : "rangeprobe";
    OptionStore store;
    if (!readOptions(argc, argv, store)) {
        std::fprintf(stderr, "Failed to parse command line!\n\n");
        printUsage(program, c_defaultDataTestThreshold);
        return ExitGeneral;
    }
    if (store[OPT_HELP].set) {
        printUsage(program, c_defaultDataTestThreshold);
        printExitCodes();
        return ExitOk;
    }
    try {
        evaluateOptions(store, params);
    } catch (const InvalidArgument& error) {
        std::fprintf(stderr, "%s\n", error.what());
        printUsage(program, c_defaultDataTestThreshold);
        return ExitInvalidArgument;
    }
    return -1;
}
