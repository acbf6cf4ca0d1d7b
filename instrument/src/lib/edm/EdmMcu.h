/*
 * Declares a driver that offers board operations as virtual methods, so that a subclass can
 * replace them, on top of non-virtual helpers that perform the exchanges. A measurement runs from
 * start() to stop() or close(), and readDsvDumps() is refused in between. The static methods need
 * no existing instance and take the host directly. Running state belongs to each object, while the
 * mutexes and the firmware flag are shared by all.
 */
#pragma once

#include "edm/EdmBase.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tgx {

class TavrinoLogger;
namespace tavrinosep {
class SepHost;
}

// The driver of the EDM board's microcontroller: every operation is one or more SEP commands, one
// exchange at a time across the process, none repeated after a failure.
class EdmMcu
{
public:
    using LaserSelection = std::uint8_t;
    // The values are positions in the start command table, counted from 1, so a new mode needs a
    // table entry and a wider range check in modeCommand().
    enum MsrMode : unsigned {
        EyesafeType1 = 1,
        EyesafeType2 = 2,
        Average6 = 3,
        DualTrigAverage4 = 4,
        TrigAverage4 = 5,
        SinglePulse = 6,
        TrigAverage4Test = 7,
        DualTrigAverage4Test = 8,
        Average6Test = 9
    };
    using EdmParameterID = std::uint16_t;
    using Bytes = std::vector<std::int8_t>;

    // Length of every dump returned by readDsvDumps() in either mode; block mode reads more and
    // trims to this.
    static constexpr unsigned c_dsvValues = 164;
    static constexpr unsigned c_timeoutMs = 1000;
    // Used for the download and store-building steps of firmwareLoader(); other commands get
    // c_timeoutMs.
    static constexpr unsigned c_firmwareTimeoutMs = 5000;

    // Both references are kept and used again in the destructor, so host and logger must outlive
    // the object.
    EdmMcu(tavrinosep::SepHost& host, TavrinoLogger& logger);
    virtual ~EdmMcu();
    EdmMcu(const EdmMcu&) = delete;
    EdmMcu& operator=(const EdmMcu&) = delete;

    virtual bool open(unsigned unused = 0);
    virtual bool isOpen();
    virtual bool close();
    // Returns false if already running, if the mode is unknown or if a checked command fails. A
    // selection above 3 throws std::logic_error instead.
    virtual bool start(LaserSelection selection, unsigned mode, bool laserOff, unsigned speed);
    virtual bool stop();
    virtual bool readLaserBiasRheostat(std::uint8_t& value);
    virtual bool readPDetectHighRheostat(std::uint8_t& value);
    virtual bool readPDetectLowRheostat(std::uint8_t& value);
    virtual bool readLaserBiasVoltage(float& volts);
    virtual bool readLaserTemperature(float& temperature);
    virtual bool readApdTemperature(float& temperature);
    virtual bool readApdVoltage(float& volts);
    virtual bool readApdVoltageSet(float& volts);
    virtual bool enableApdVoltages();
    virtual bool readEdmMcuAlarmState(std::bitset<32>& alarms);
    virtual bool readEdmMcuState(std::uint32_t& state);
    virtual bool readCommStatus(std::uint8_t& first, std::uint8_t& second);
    virtual bool readPwmLockState(std::uint16_t& state);
    virtual bool readVersionKinetis(std::string& version);
    virtual bool readVersionNimbra1(std::string& version);
    virtual bool readVersionNimbra2(std::string& version);
    virtual bool readVersionBoardHardware(std::uint8_t& revision);
    virtual bool writeLaserBiasRheostat(std::uint8_t value);
    virtual bool writePDetectHighRheostat(std::uint8_t value);
    virtual bool writePDetectLowRheostat(std::uint8_t value);
    virtual bool writeApdPwmGainCalibration(float value);
    virtual bool writeApdTargetVoltage(float volts);
    virtual bool writeApdPwmStartFreq(std::uint16_t frequency);
    virtual bool resetMcuAlarm();
    // The caller keeps ownership of abort and may set it from another thread to end the read
    // between two dumps.
    virtual bool readDsvDumps(LaserSelection selection, std::vector<std::vector<std::int32_t>>& dumps,
                              unsigned count, bool blockMode, bool laserOn, bool enableFrontEnd,
                              const std::atomic<bool>& abort);
    virtual bool readCalibrationData(std::uint16_t& a, std::uint32_t& b, float& c, std::uint16_t& d,
                                     std::uint16_t& e, std::uint16_t& f, std::uint16_t& g);
    virtual bool readParameter(EdmParameterID id, std::uint32_t& value);
    virtual bool getLastErrorInfo(std::string& text);
    virtual bool getLastError(EdmBase::EdmError& error);

    bool isRunning();
    // Holds the selection of the last successful start() and is not reset by stop(), so check
    // isRunning() to learn whether it is still active.
    LaserSelection getActiveLaserSelection() const { return m_selection; }

    // The base of all other overloads. True means only that an exchange took place and its reply
    // was read; whether the board accepted the command is for answerIsSuccess() or a size check to
    // decide.
    static bool executeCommand(tavrinosep::SepHost& host, std::uint16_t id, const Bytes& request,
                               Bytes& reply, unsigned timeoutMs);
    bool executeCommand(std::uint16_t id, const Bytes& request, Bytes& reply, unsigned timeoutMs);
    bool executeCommand(std::uint16_t id);
    bool executeCommandWithByte(std::uint16_t id, std::uint8_t value);
    bool executeCommandWithWord(std::uint16_t id, std::uint16_t value);
    bool executeCommandReadFloat(std::uint16_t id, float& value, float scale, bool isSigned);
    bool executeCommandReadByte(std::uint16_t id, std::uint8_t& value);
    static bool answerIsSuccess(const Bytes& reply);
    static void wait(long microseconds);

    bool readVersionGeneric(std::uint16_t id, Bytes request, std::string& version);
    static bool getLastErrorInfo(tavrinosep::SepHost& host, std::string& text);
    static bool readVersions(tavrinosep::SepHost& host, TavrinoLogger& logger, std::string& board,
                             std::string& kinetis, std::string& nimbra1, std::string& nimbra2);
    static bool firmwareLoader(tavrinosep::SepHost& host, TavrinoLogger& logger);

private:
    bool readVersionNimbra(std::uint8_t index, std::string& version);
    std::string errorText();

    tavrinosep::SepHost& m_host;
    TavrinoLogger& m_logger;
    // Kept per object and not read from the board: a second EdmMcu on the same host does not see a
    // measurement started through the first.
    bool m_running = false;
    LaserSelection m_selection = 0;

    static std::mutex m_commMutex;
    static std::mutex m_firmwareMutex;
    // Atomic because firmwareLoader() reads it before taking m_firmwareMutex.
    static std::atomic<bool> m_firmwareLoaded;
};

} // namespace tgx
