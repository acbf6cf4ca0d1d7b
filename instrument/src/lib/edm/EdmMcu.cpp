/*
 * Turns each board operation into numbered commands and decodes the little-endian replies. All
 * traffic passes through the static executeCommand(), which holds a process-wide mutex for one
 * exchange; the helpers above it add payload packing, reply length checks and the one-byte success
 * test. Operations that need the front ends powered send 2121 first and 2120 afterwards to switch
 * them off. A second static mutex covers the firmware download, and open() and readVersions() pass
 * through it to wait for a download in progress. Failures are reported as false, mostly with the
 * board's last error fetched for the log.
 */
#include "edm/EdmMcu.h"

#include "Sep/SEP_Command.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinosep/SepHost.h"
#include "tavutil/Assertion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace tgx {

namespace {

// The source position of a failure log: the path below the source tree and the line.
std::string here(int line)
{
    return "src/lib/edm/EdmMcu.cpp:" + std::to_string(line);
}
// A macro, so that __LINE__ is the line of the log call. The pointer belongs to a temporary string
// that dies at the end of the full expression, so use it only as a call argument and never store
// it.
#define EDM_HERE here(__LINE__).c_str()

const auto c_error = tavrinoLogger::ERROR;
const auto c_debug = tavrinoLogger::DEBUG;
const auto c_info = tavrinoLogger::INFO;
const auto c_warn = tavrinoLogger::WARN;

// Low byte first. The elements are signed, so each goes through uint8_t before it is combined: the
// bytes F0 00 must give 0x00F0, while a sign-extended F0 would give 0xFFF0. The caller checks that
// at + 1 is within the reply.
std::uint16_t le16(const EdmMcu::Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

std::uint32_t le32(const EdmMcu::Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(le16(bytes, at)) |
           (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

// The flags describe the payload: index adds the front end number, speed adds the speed byte after
// it, and once means a single command is sent however many front ends are selected.
struct ModeCommand
{
    std::uint16_t id;
    bool index;
    bool speed;
    bool once;
};

// Start command of each measurement mode 1 to 9 and what its payload carries.
const ModeCommand* modeCommand(unsigned mode)
{
    static const ModeCommand table[] = {
        {2101, true, false, false}, {2102, true, false, false}, {2103, true, false, false},
        {2149, false, true, true},  {2150, true, true, false},  {2142, true, true, false},
        {2154, true, true, false},  {2155, false, true, true},  {2156, true, false, false},
    };
    // The table is ordered by mode, so mode 4 is entry 3 (command 2149). Modes outside 1 to 9 give
    // nullptr, which start() turns into a refusal.
    return mode >= 1 && mode <= 9 ? &table[mode - 1] : nullptr;
}

std::string boardRevisionText(std::uint8_t revision)
{
    // Revisions 0 to 15 become the letters A to P; 16 and above are written as decimal numbers.
    return revision < 16 ? std::string(1, static_cast<char>('A' + revision)) : std::to_string(revision);
}

} // namespace

// Static, so these are shared by all EdmMcu objects in the process. Where both are held,
// m_firmwareMutex is taken first (firmwareLoader() sends commands under it); taking them in the
// opposite order could deadlock.
std::mutex EdmMcu::m_commMutex;
std::mutex EdmMcu::m_firmwareMutex;
std::atomic<bool> EdmMcu::m_firmwareLoaded{false};

EdmMcu::EdmMcu(tavrinosep::SepHost& host, TavrinoLogger& logger) : m_host(host), m_logger(logger) {}

// Destroying any instance sends 2120, even a short-lived one that never started a measurement.
// Exceptions are caught here because one leaving a destructor would end the process.
EdmMcu::~EdmMcu()
{
    try {
        m_running = false;
        executeCommand(2120);
    } catch (const std::exception& e) {
        m_logger.log(c_warn, "~EdmMcu", "Caught exception: %s", e.what());
    } catch (...) {
        m_logger.log(c_warn, "~EdmMcu", "Caught unknown exception");
    }
}

bool EdmMcu::executeCommand(tavrinosep::SepHost& host, std::uint16_t id, const Bytes& request, Bytes& reply,
                            unsigned timeoutMs)
{
    // Held from sending until the reply is copied, so replies cannot be mixed up between threads.
    // It covers one exchange only: another thread's command can still fall between two commands of
    // a longer sequence. The mutex is not recursive, so nothing below may call back into
    // executeCommand().
    std::lock_guard<std::mutex> hold(m_commMutex);
    SEP::CommandC command(id, host.getChannel(), nullptr);
    if (!request.empty()) {
        command.writeBuffer(reinterpret_cast<const unsigned char*>(request.data()),
                            static_cast<unsigned>(request.size()));
    }
    const auto result = command.sendAndWait(timeoutMs);
    // Cleared before the result is tested, so a failed exchange leaves no bytes of an earlier
    // reply behind.
    reply.clear();
    if (result != SEP::SepOk) {
        return false;
    }
    auto& lock = command.getReply().getReadLock();
    // An empty reply still counts as a successful exchange here; callers that expect data must
    // check the size themselves.
    reply.resize(lock.getRemainingDataSize());
    if (!reply.empty() && !lock.readBuffer(reinterpret_cast<unsigned char*>(reply.data()),
                                           static_cast<unsigned>(reply.size()))) {
        reply.clear();
        return false;
    }
    return true;
}

bool EdmMcu::executeCommand(std::uint16_t id, const Bytes& request, Bytes& reply, unsigned timeoutMs)
{
    return executeCommand(m_host, id, request, reply, timeoutMs);
}

bool EdmMcu::answerIsSuccess(const Bytes& reply)
{
    // Success is exactly one byte of value 1. An empty or longer reply is a failure, even though
    // the exchange itself worked.
    return reply.size() == 1 && reply[0] == 1;
}

bool EdmMcu::executeCommand(std::uint16_t id)
{
    Bytes reply;
    return executeCommand(id, {}, reply, c_timeoutMs) && answerIsSuccess(reply);
}

bool EdmMcu::executeCommandWithByte(std::uint16_t id, std::uint8_t value)
{
    Bytes reply;
    return executeCommand(id, {static_cast<std::int8_t>(value)}, reply, c_timeoutMs) &&
           answerIsSuccess(reply);
}

bool EdmMcu::executeCommandWithWord(std::uint16_t id, std::uint16_t value)
{
    Bytes reply;
    // Low byte first, matching le16(): 0x1234 is sent as 34 12.
    const Bytes request = {static_cast<std::int8_t>(value & 0xFF), static_cast<std::int8_t>(value >> 8)};
    return executeCommand(id, request, reply, c_timeoutMs) && answerIsSuccess(reply);
}

bool EdmMcu::executeCommandReadFloat(std::uint16_t id, float& value, float scale, bool isSigned)
{
    Bytes reply;
    if (!executeCommand(id, {}, reply, c_timeoutMs) || reply.size() != 2) {
        return false;
    }
    const std::uint16_t raw = le16(reply, 0);
    // The signed case reinterprets the 16 bits before scaling: with a scale of 1/8, raw 0xFFF8 is
    // -8 and gives -1.0, whereas read as unsigned it would give 8191. On failure the caller's
    // value is left untouched.
    value = isSigned ? static_cast<float>(static_cast<std::int16_t>(raw)) * scale
                     : static_cast<float>(raw) * scale;
    return true;
}

bool EdmMcu::executeCommandReadByte(std::uint16_t id, std::uint8_t& value)
{
    Bytes reply;
    if (!executeCommand(id, {}, reply, c_timeoutMs) || reply.size() != 1) {
        return false;
    }
    value = static_cast<std::uint8_t>(reply[0]);
    return true;
}

void EdmMcu::wait(long microseconds)
{
    timespec time{};
    time.tv_sec = microseconds / 1000000;
    time.tv_nsec = (microseconds % 1000000) * 1000;
    // When a signal interrupts the sleep, nanosleep() stores the remaining time back into time, so
    // the loop sleeps just the rest. A call with 200000 starts as 0 s and 200000000 ns.
    while (nanosleep(&time, &time) != 0) {
    }
}

bool EdmMcu::open(unsigned)
{
    {
        // Locked and released at once: the only purpose is to wait until a running
        // firmwareLoader() has finished with the board.
        std::lock_guard<std::mutex> hold(m_firmwareMutex);
    }
    return isOpen();
}

bool EdmMcu::isOpen()
{
    return true;
}

bool EdmMcu::isRunning()
{
    return isOpen() && m_running;
}

bool EdmMcu::close()
{
    if (!isOpen()) {
        return false;
    }
    // The result of stop() is not passed on: close() returns true even if the board did not
    // confirm 2120.
    stop();
    m_running = false;
    return true;
}

bool EdmMcu::stop()
{
    if (!isOpen()) {
        return false;
    }
    m_running = false;
    return executeCommand(2120);
}

std::string EdmMcu::errorText()
{
    std::string text;
    // The result can be dropped because a failed query clears the text; the log line then just
    // lacks a description. The query is an exchange of its own and takes m_commMutex.
    getLastErrorInfo(text);
    return text;
}

bool EdmMcu::start(LaserSelection selection, unsigned mode, bool laserOff, unsigned speed)
{
    // A running measurement is not restarted; the caller has to call stop() first.
    if (!isOpen() || m_running) {
        return false;
    }
    // Switching off and on again gives a fresh start whatever state the board was in. Neither
    // answer is checked; the laser command below is the first that must succeed.
    executeCommand(2120);
    executeCommand(2121);
    if (!executeCommandWithByte(2135, laserOff ? 0 : 1)) {
        m_logger.log(c_error, "start", "%s EdmMcu::start: LASER ON/OFF command returned error! %s", EDM_HERE,
                     errorText().c_str());
        executeCommand(2120);
        return false;
    }
    // With the laser off, the front end has to be enabled separately through 2129; with the laser
    // on this step is skipped.
    if (laserOff && !executeCommand(2129)) {
        m_logger.log(c_error, "start", "%s EdmMcu::start: Failed to re-enable front end! %s", EDM_HERE,
                     errorText().c_str());
        executeCommand(2120);
        return false;
    }
    wait(200000);
    std::vector<std::uint8_t> frontEnds;
    switch (selection) {
    case 0:
        break;
    case 1:
        frontEnds = {0};
        break;
    case 2:
        frontEnds = {1};
        break;
    case 3:
        // DualTrigAverage4 gets one entry because its single command carries no index.
        // DualTrigAverage4Test keeps both entries here, but its once flag ends the loop after the
        // first command.
        frontEnds = mode == DualTrigAverage4 ? std::vector<std::uint8_t>{0} : std::vector<std::uint8_t>{0, 1};
        break;
    default:
        throw std::logic_error(assertion::shortText("false", "src/lib/edm/EdmMcu", __LINE__));
    }
    // Selection 0 starts no measurement command, yet the board stays powered and counts as
    // running, so stop() is needed before the next start().
    if (frontEnds.empty()) {
        m_selection = selection;
        m_running = true;
        return true;
    }
    const ModeCommand* command = modeCommand(mode);
    if (!command) {
        return false;
    }
    // The speed byte keeps its low 8 bits, as the firmware reads it.
    const auto speedByte = static_cast<std::int8_t>(speed == 0 ? 22 : (speed / 5) & 0xFF);
    bool started = true;
    for (const std::uint8_t index : frontEnds) {
        Bytes request;
        if (command->index) {
            request.push_back(static_cast<std::int8_t>(index));
        }
        if (command->speed) {
            // A speed of 100 is sent as 20 and 0 as the default 22; 1300 gives 260, which is sent
            // as 4. For TrigAverage4 with selection 3 and speed 100, the payloads are 00 14 and
            // then 01 14 in hex.
            request.push_back(speedByte);
        }
        Bytes reply;
        if (executeCommand(command->id, request, reply, c_timeoutMs) && answerIsSuccess(reply)) {
            m_logger.log(c_debug, "start",
                         "EdmMcu::start: START command returned successful (Nimbra %d, mode %d)!", index,
                         command->id);
        } else {
            m_logger.log(
                c_error, "start",
                "EdmMcu::start: START command returned error (Nimbra %d, mode %d)! -> ignore : %s : %s",
                index, command->id, EDM_HERE, errorText().c_str());
            // One refused front end fails the whole start. The 2120 after the loop then switches
            // the board off, including a front end that had already accepted its command.
            started = false;
            break;
        }
        if (command->once) {
            break;
        }
    }
    if (started) {
        m_selection = selection;
        m_running = true;
        return true;
    }
    executeCommand(2120);
    m_running = false;
    return false;
}

bool EdmMcu::readLaserBiasRheostat(std::uint8_t& value)
{
    return executeCommandReadByte(2106, value);
}

bool EdmMcu::readPDetectHighRheostat(std::uint8_t& value)
{
    return executeCommandReadByte(2110, value);
}

bool EdmMcu::readPDetectLowRheostat(std::uint8_t& value)
{
    return executeCommandReadByte(2111, value);
}

bool EdmMcu::readLaserBiasVoltage(float& volts)
{
    return executeCommandReadFloat(2105, volts, 0.1f, false);
}

bool EdmMcu::readLaserTemperature(float& temperature)
{
    return executeCommandReadFloat(2107, temperature, 1.0f / 8, true);
}

bool EdmMcu::readApdTemperature(float& temperature)
{
    return executeCommandReadFloat(2108, temperature, 1.0f / 8, true);
}

bool EdmMcu::readApdVoltage(float& volts)
{
    return executeCommandReadFloat(2109, volts, 0.1f, true);
}

bool EdmMcu::readApdVoltageSet(float& volts)
{
    return executeCommandReadFloat(2122, volts, 0.1f, false);
}

bool EdmMcu::enableApdVoltages()
{
    return executeCommand(2129);
}

bool EdmMcu::readEdmMcuAlarmState(std::bitset<32>& alarms)
{
    Bytes reply;
    if (!executeCommand(2117, {}, reply, c_timeoutMs) || reply.size() != 4) {
        return false;
    }
    alarms = std::bitset<32>(le32(reply, 0));
    return true;
}

bool EdmMcu::readEdmMcuState(std::uint32_t& state)
{
    Bytes reply;
    if (!executeCommand(2118, {}, reply, c_timeoutMs) || reply.size() != 4) {
        return false;
    }
    state = le32(reply, 0);
    return true;
}

bool EdmMcu::readCommStatus(std::uint8_t& first, std::uint8_t& second)
{
    Bytes reply;
    if (!executeCommand(2123, {}, reply, c_timeoutMs) || reply.size() != 2) {
        return false;
    }
    first = static_cast<std::uint8_t>(reply[0]);
    second = static_cast<std::uint8_t>(reply[1]);
    return true;
}

bool EdmMcu::readPwmLockState(std::uint16_t& state)
{
    Bytes reply;
    if (!executeCommand(2124, {}, reply, c_timeoutMs) || reply.size() != 1) {
        return false;
    }
    // The byte is sign-extended before it is widened: 0x01 gives 0x0001, but 0xFF gives 0xFFFF.
    state = static_cast<std::uint16_t>(static_cast<std::int16_t>(reply[0]));
    return true;
}

bool EdmMcu::readVersionGeneric(std::uint16_t id, Bytes request, std::string& version)
{
    Bytes reply;
    if (!executeCommand(id, request, reply, c_timeoutMs) || reply.empty()) {
        return false;
    }
    std::string text(reply.begin(), reply.end());
    // Quotes are removed wherever they occur, so a reply of "1.2" with its quotes yields 1.2
    // without them. The caller's string is assigned only after a successful read.
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    version = text;
    return true;
}

bool EdmMcu::readVersionKinetis(std::string& version)
{
    return readVersionGeneric(2126, {}, version);
}

bool EdmMcu::readVersionNimbra(std::uint8_t index, std::string& version)
{
    return readVersionGeneric(2127, {static_cast<std::int8_t>(index)}, version);
}

bool EdmMcu::readVersionNimbra1(std::string& version)
{
    return readVersionNimbra(0, version);
}

bool EdmMcu::readVersionNimbra2(std::string& version)
{
    return readVersionNimbra(1, version);
}

bool EdmMcu::readVersionBoardHardware(std::uint8_t& revision)
{
    std::uint32_t state = 0;
    if (!readEdmMcuState(state)) {
        return false;
    }
    // Bit 15 of the state word is taken as the sign that the front ends are on. They are switched
    // on only if it is clear, and switched off again below only in that case, so a caller that
    // already had them on keeps them on.
    const bool switched = (state & 0x8000u) == 0;
    if (switched && !executeCommand(2121)) {
        m_logger.log(c_error, "readVersionBoardHardware", "%s : failed switching nimbras ON %s", EDM_HERE,
                     errorText().c_str());
        return false;
    }
    Bytes reply;
    // A first byte of 0xFF is treated as no revision and fails the read. The second byte is
    // required but not used.
    const bool read = executeCommand(2128, {}, reply, c_timeoutMs) && reply.size() == 2 &&
                      static_cast<std::uint8_t>(reply[0]) != 0xFF;
    if (read) {
        revision = static_cast<std::uint8_t>(reply[0]);
    }
    if (switched) {
        executeCommand(2120);
    }
    return read;
}

bool EdmMcu::writeLaserBiasRheostat(std::uint8_t value)
{
    return executeCommandWithByte(2113, value);
}

bool EdmMcu::writePDetectHighRheostat(std::uint8_t value)
{
    return executeCommandWithByte(2114, value);
}

bool EdmMcu::writePDetectLowRheostat(std::uint8_t value)
{
    return executeCommandWithByte(2115, value);
}

bool EdmMcu::writeApdPwmGainCalibration(float value)
{
    // The fraction is dropped and only the low 8 bits are sent: 12.9 becomes 12 and 260 becomes 4.
    return executeCommandWithByte(2116, static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFF));
}

bool EdmMcu::writeApdTargetVoltage(float volts)
{
    // Sent in steps of 0.1 V, the unit that readApdVoltageSet() converts back. Rounding matters
    // because 0.1f is not exact and truncation could lose a step: 150 V becomes 1500, sent as DC
    // 05.
    return executeCommandWithWord(2112, static_cast<std::uint16_t>(std::lround(volts / 0.1f)));
}

bool EdmMcu::writeApdPwmStartFreq(std::uint16_t frequency)
{
    return executeCommandWithWord(2125, frequency);
}

bool EdmMcu::resetMcuAlarm()
{
    return executeCommand(2119);
}

bool EdmMcu::readDsvDumps(LaserSelection selection, std::vector<std::vector<std::int32_t>>& dumps,
                          unsigned count, bool blockMode, bool laserOn, bool enableFrontEnd,
                          const std::atomic<bool>& abort)
{
    // A refusal here leaves the caller's dumps as they were; later failures that abandon the read
    // return them empty.
    if (!isOpen() || m_running || abort.load()) {
        return false;
    }
    dumps.clear();
    executeCommand(2120);
    wait(5000);
    resetMcuAlarm();
    const bool poweredOn = executeCommand(2121);
    executeCommandWithByte(2135, laserOn ? 1 : 0);
    if (enableFrontEnd && !executeCommand(2129)) {
        m_logger.log(c_error, "readDsvDumps", "%s EdmMcu::readDsvDump: failed to enable front end %s",
                     EDM_HERE, errorText().c_str());
        return false;
    }
    // Selection 1 addresses front end 0, and every other value addresses front end 1; a call reads
    // one front end only.
    const auto index = static_cast<std::int8_t>(selection == 1 ? 0 : 1);
    dumps.assign(count, {});
    // A count of zero performs just the reset and setup steps and succeeds without reading
    // anything.
    if (count == 0) {
        if (poweredOn) {
            executeCommand(2120);
        }
        return true;
    }
    if (!poweredOn) {
        dumps.clear();
        return false;
    }
    const unsigned perCommand = blockMode ? 64 : 1;
    bool complete = true;
    for (auto& dump : dumps) {
        // Abort is looked at once per dump, so a dump in progress is read to its end. Aborting
        // discards the dumps that were already complete.
        if (abort.load() || !executeCommandWithByte(2130, static_cast<std::uint8_t>(index))) {
            executeCommand(2120);
            dumps.clear();
            return false;
        }
        // Every value keeps its index: a failed read leaves zeros in its place.
        dump.assign(blockMode ? 192 : c_dsvValues, 0);
        // Block mode reads 192 values as three blocks of 64, since 164 is no multiple of 64; the
        // surplus 28 are cut off below. The third request for front end 0 is 00 80 00 40 00:
        // index, first value 128, count 64. Otherwise each value costs one exchange, 164 per dump.
        for (unsigned first = 0; first < dump.size(); first += perCommand) {
            const Bytes request = {
                index, static_cast<std::int8_t>(first & 0xFF), static_cast<std::int8_t>(first >> 8),
                static_cast<std::int8_t>(perCommand & 0xFF), static_cast<std::int8_t>(perCommand >> 8)};
            Bytes reply;
            if (!executeCommand(2131, request, reply, c_timeoutMs) || reply.size() != perCommand * 2) {
                complete = false;
                continue;
            }
            for (unsigned i = 0; i < perCommand; ++i) {
                dump[first + i] = static_cast<std::int16_t>(le16(reply, 2 * i));
            }
        }
        dump.resize(c_dsvValues);
    }
    executeCommand(2120);
    // False with filled dumps means that at least one read failed and left zeros; false with empty
    // dumps means the operation was given up.
    return complete;
}

bool EdmMcu::readCalibrationData(std::uint16_t& a, std::uint32_t& b, float& c, std::uint16_t& d,
                                 std::uint16_t& e, std::uint16_t& f, std::uint16_t& g)
{
    Bytes reply;
    // The 18 bytes are packed without padding: a 16-bit word, two 32-bit words at offsets 2 and 6,
    // then four 16-bit words from offset 10.
    if (!executeCommand(2144, {}, reply, c_timeoutMs) || reply.size() != 18) {
        return false;
    }
    a = le16(reply, 0);
    b = le32(reply, 2);
    const std::uint32_t bits = le32(reply, 6);
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0, not
    // 1065353216.
    std::memcpy(&c, &bits, sizeof c);
    d = le16(reply, 10);
    e = le16(reply, 12);
    f = le16(reply, 14);
    g = le16(reply, 16);
    return true;
}

bool EdmMcu::readParameter(EdmParameterID id, std::uint32_t& value)
{
    Bytes reply;
    const Bytes request = {static_cast<std::int8_t>(id & 0xFF), static_cast<std::int8_t>(id >> 8)};
    if (!executeCommand(2152, request, reply, c_timeoutMs) || reply.size() != 4) {
        return false;
    }
    value = le32(reply, 0);
    return true;
}

bool EdmMcu::getLastError(EdmBase::EdmError& error)
{
    std::uint8_t code = 0;
    if (!executeCommandReadByte(2160, code)) {
        return false;
    }
    error = static_cast<EdmBase::EdmError>(code);
    return true;
}

bool EdmMcu::getLastErrorInfo(std::string& text)
{
    return getLastErrorInfo(m_host, text);
}

bool EdmMcu::getLastErrorInfo(tavrinosep::SepHost& host, std::string& text)
{
    Bytes reply;
    // Takes the host as a parameter so that it works without an instance. One byte is expected,
    // and EdmBase turns that code into text.
    if (!executeCommand(host, 2160, {}, reply, c_timeoutMs) || reply.size() != 1) {
        text.clear();
        return false;
    }
    return EdmBase::getErrorDescription(static_cast<std::uint8_t>(reply[0]), text);
}

bool EdmMcu::readVersions(tavrinosep::SepHost& host, TavrinoLogger& logger, std::string& board,
                          std::string& kinetis, std::string& nimbra1, std::string& nimbra2)
{
    {
        // Waits for a download in progress and then lets go; the lock is not held during the reads
        // that follow.
        std::lock_guard<std::mutex> hold(m_firmwareMutex);
    }
    EdmMcu mcu(host, logger);
    if (!mcu.executeCommand(2121)) {
        logger.log(c_error, "readVersions", "%s: failed to switch on Nimbra : %s", EDM_HERE,
                   mcu.errorText().c_str());
        mcu.executeCommand(2120);
        return false;
    }
    // Each item is tried even if an earlier one failed. A failed item keeps the string the caller
    // passed in, so false can still come with some valid versions.
    bool result = true;
    std::uint8_t revision = 0;
    if (mcu.readVersionBoardHardware(revision)) {
        board = boardRevisionText(revision);
    } else {
        logger.log(c_info, "readVersions", "failed to read EDM board revision");
        result = false;
    }
    if (!mcu.readVersionGeneric(2126, {}, kinetis)) {
        logger.log(c_info, "readVersions", "failed to read EDM Kinetis version");
        result = false;
    }
    if (!mcu.readVersionNimbra1(nimbra1)) {
        logger.log(c_info, "readVersions", "failed to read EDM Nimbra 1 version");
        result = false;
    }
    if (!mcu.readVersionNimbra2(nimbra2)) {
        logger.log(c_info, "readVersions", "failed to read EDM Nimbra 2 version");
        result = false;
    }
    mcu.executeCommand(2120);
    return result;
}

bool EdmMcu::firmwareLoader(tavrinosep::SepHost& host, TavrinoLogger& logger)
{
    if (m_firmwareLoaded.load()) {
        return true;
    }
    auto mcu = std::make_unique<EdmMcu>(host, logger);
    // Has to come before the lock below: open() takes the same non-recursive mutex and would block
    // forever inside it.
    mcu->open();
    bool ok = true;
    {
        std::lock_guard<std::mutex> hold(m_firmwareMutex);
        // A byte of -1 means no payload. Each text is used as a format string and must contain
        // exactly two %s, for the source position and the board's error.
        struct Step
        {
            std::uint16_t id;
            int byte;
            unsigned timeout;
            const char* text;
        };
        const Step steps[] = {
            {2121, -1, c_timeoutMs, "%s: failed to turn on nimbra: %s"},
            {2141, -1, c_firmwareTimeoutMs, "%s: failed to download FW on nimbra: %s"},
            {2136, 0, c_firmwareTimeoutMs, "%s: failed to build store in Nimbra 1: %s"},
            {2136, 1, c_firmwareTimeoutMs, "%s: failed to build store in Nimbra 2: %s"},
        };
        // The order is fixed: power on, download, then build the store in each front end. The
        // first failure ends the sequence, but the switch-off below still runs.
        for (const auto& step : steps) {
            Bytes request;
            if (step.byte >= 0) {
                request.push_back(static_cast<std::int8_t>(step.byte));
            }
            Bytes reply;
            if (!mcu->executeCommand(step.id, request, reply, step.timeout) || !answerIsSuccess(reply)) {
                logger.log(c_error, "firmwareLoader", step.text, EDM_HERE, mcu->errorText().c_str());
                ok = false;
                break;
            }
        }
        if (!mcu->executeCommand(2120)) {
            logger.log(c_error, "firmwareLoader", "%s: failed to switch off Nimbra board: %s", EDM_HERE,
                       mcu->errorText().c_str());
            ok = false;
        }
        mcu->close();
        // Destroyed while the lock is held, because close() and the destructor both send 2120.
        // Done later, that could switch off the board for a thread that had just got through
        // open().
        mcu.reset();
        if (ok) {
            // Set only after full success, so later calls return at once, while after a failure
            // the next call tries the whole sequence again.
            m_firmwareLoaded = true;
        }
    }
    if (!ok) {
        logger.log(c_error, "firmwareLoader", "EdmMcu::firmwareLoader: Failed to load Nimbra firmware!");
    }
    return ok;
}

} // namespace tgx
