/*
 * Checks and translates protobuf requests, passes them to virtual hooks and turns the hooks'
 * result codes into statuses. Requests with an unknown command, laser or start mode are answered
 * at once with status 3, before a hook runs. Otherwise the hook's ExecCode goes through
 * makeStatus, which picks the status number and builds the text; codes from McuErrorBase upwards
 * take their text from getErrorDescription. The lookup tables are constant after construction, so
 * the statistics callback is the one piece of state that changes here, and no lock guards it.
 */
#include "edm/EdmBase.h"

#include <messages/edm.pb.h>

#include <array>
#include <map>
#include <utility>

namespace tgx {

namespace {

namespace edm = tavrino::edm;

// Shared by the query and set switches, so an unknown parameter id gives the same answer in both.
const char* const c_noSuchCommand = "No such command available";
// This and c_internal are the standard gRPC numbers for INVALID_ARGUMENT and INTERNAL.
constexpr int c_invalidArgument = 3;
constexpr int c_internal = 13;

// For failures with no ExecCode behind them; the message goes out without the "Code: ... Info: "
// prefix that makeStatus adds.
EdmBase::Status plain(int code, const char* message)
{
    return {code, message, ""};
}

// Folds unlisted laser ids into NimbraNone, so callers need one test to reject both LASER_NONE and
// a number the table doesn't know.
EdmBase::NimbraInstance nimbraInstanceOf(int laser)
{
    static const std::map<int, EdmBase::NimbraInstance> table = {
        {edm::LASER_NONE, EdmBase::NimbraNone},
        {edm::LASER1, EdmBase::Nimbra1},
        {edm::LASER2, EdmBase::Nimbra2},
        {edm::LASER_BOTH, EdmBase::NimbraBoth},
    };
    const auto found = table.find(laser);
    return found == table.end() ? EdmBase::NimbraNone : found->second;
}

// Filled before main, as the service's request handlers may run from the first moment.
const std::map<int, EdmBase::DataMode> c_dataModes = {
    {edm::MeasureReq::INVALID_DATA_MODE, EdmBase::InvalidDataMode},
    {edm::MeasureReq::RAW_ONLY, EdmBase::RawOnly},
    {edm::MeasureReq::DISTANCE_ONLY, EdmBase::DistanceOnly},
    {edm::MeasureReq::MIXED, EdmBase::Mixed},
};

} // namespace

// Starts with a callback that does nothing, because calling an empty std::function would throw
// std::bad_function_call.
EdmBase::EdmBase() : m_statsCb([](unsigned) {}) {}

// Turns a result code into a status in three ranges: microcontroller errors from 100 upwards, the
// listed ExecCodes, and everything else. For example, Timeout (7) gives status 13 with "Code: 7
// Info: Edm: timeout".
EdmBase::Status EdmBase::makeStatus(int code)
{
    // The first number of each pair is the status code sent out. Several ExecCodes share 13, so
    // the text is what tells them apart. A new ExecCode needs a row here, or it is reported as
    // unknown.
    static const std::map<int, std::pair<int, const char*>> table = {
        {InvalidCall, {-1, "Edm: invalid call"}},
        {Ok, {0, "Edm: OK"}},
        {McuNotAvailable, {14, "Edm: Mcu not available"}},
        {ArgumentError, {3, "Edm: Argument error"}},
        {NotSupported, {12, "Edm: Function not supported at MC side"}},
        {UnknownError, {13, "Edm: unknown error"}},
        {InconsistentData, {13, "Edm: inconsistent data"}},
        {Timeout, {13, "Edm: timeout"}},
        {CaptureError, {13, "Edm: capture error"}},
        {CaptureInitError, {13, "Edm: capture init error"}},
        {DataSaveError, {13, "Edm: Data save error"}},
        {Aborted, {1, "Edm: Aborted"}},
        {WfdInitError, {13, "Edm: Error initializing WFD"}},
        {RheostatInitError, {13, "Edm: Error initializing Rheostat"}},
        {WrongResponseSize, {13, "Edm: MC wrong response size"}},
        {DustDetected, {13, "Edm: Dust or dirt detected"}},
    };
    const std::string prefix = "Code: " + std::to_string(code) + " Info: ";
    // Tested before the table lookup because these codes have no rows there. Code 107 becomes
    // index 7 and gives "Code: 107 Info: Edm: I2C Failure". Even code 100, whose text is "Edm: no
    // failure", gets status 13.
    if (code >= McuErrorBase) {
        std::string text;
        // The return value can be ignored, since an index beyond the texts still fills in "Edm:
        // Unknown error".
        getErrorDescription(code - McuErrorBase, text);
        return {c_internal, prefix + text, ""};
    }
    const auto found = table.find(code);
    // Reached by negative codes and by 16 to 99, the gap between the last ExecCode and
    // McuErrorBase.
    if (found == table.end()) {
        return plain(c_internal, "Unknown EDM status code");
    }
    return {found->second.first, prefix + found->second.second, ""};
}

EdmBase::Status EdmBase::EDMInitTransfer()
{
    return makeStatus(doInitTransfer());
}

EdmBase::Status EdmBase::EDMInitModule()
{
    return makeStatus(doInitModule());
}

// Runs both initialisation steps in order. The module step is skipped unless the transfer step
// returned Ok, and the status then carries the transfer step's code.
EdmBase::Status EdmBase::EDMInit()
{
    const ExecCode transfer = doInitTransfer();
    return makeStatus(transfer == Ok ? doInitModule() : transfer);
}

EdmBase::Status EdmBase::EDMTerminate()
{
    return makeStatus(doTerminate());
}

EdmBase::Status EdmBase::EDMResetMcuAlarm()
{
    return makeStatus(doResetMcuAlarm());
}

EdmBase::Status EdmBase::EDMStopNimbras()
{
    return makeStatus(doStopNimbras());
}

EdmBase::Status EdmBase::EDMAbortMeasure()
{
    return makeStatus(doAbortMeasure());
}

// Hands the hook a setter instead of the reply, so hooks stay free of protobuf types. The choice
// of setter fixes which reply field is filled.
EdmBase::Status EdmBase::EDMQueryParam(const edm::QueryParamRequest* request, edm::QueryParamReply* reply)
{
    // The setters capture the raw reply pointer, so a hook must call them before it returns and
    // must not keep them. A value set before a hook fails stays in the reply.
    const UintSetter toUint = [reply](std::uint32_t value) { reply->set_uint_val(value); };
    const FloatSetter toFloat = [reply](float value) { reply->set_float_val(value); };
    const TextSetter toText = [reply](const std::string& value) { reply->set_string_val(value); };
    using Q = edm::QueryParamRequest;
    switch (request->prm_id()) {
    case Q::READ_LASER_BIAS_RHEOSTAT:
        return makeStatus(doReadLaserBiasRheostat(toUint));
    case Q::READ_PDETECT_HIGH_RHEOSTAT:
        return makeStatus(doReadPDetectHighRheostat(toUint));
    case Q::READ_PDETECT_LOW_RHEOSTAT:
        return makeStatus(doReadPDetectLowRheostat(toUint));
    case Q::READ_LASER_BIAS_VOLTAGE:
        return makeStatus(doReadLaserBiasVoltage(toFloat));
    case Q::READ_LASER_TEMPERATURE:
        return makeStatus(doReadLaserTemperature(toFloat));
    case Q::READ_APD_TEMPERATURE:
        return makeStatus(doReadApdTemperature(toFloat));
    case Q::READ_APD_VOLTAGE:
        return makeStatus(doReadApdVoltage(toFloat));
    case Q::READ_MCU_STATE:
        return makeStatus(doReadMcuState(toUint));
    case Q::READ_APD_VOLTAGE_SET:
        return makeStatus(doReadApdVoltageSet(toFloat));
    case Q::READ_COMM_STATUS_NAMBRA:
        return makeStatus(doReadCommStatus(toUint));
    case Q::READ_APD_PWM_LOCK_STATE:
        return makeStatus(doReadApdPwmLockState(toUint));
    case Q::READ_KINETIS_VERSION:
        return makeStatus(doReadKinetisVersion(toText));
    case Q::READ_NIMBRA_VERSION_1:
        return makeStatus(doReadNimbraVersion1(toText));
    case Q::READ_NIMBRA_VERSION_2:
        return makeStatus(doReadNimbraVersion2(toText));
    case Q::READ_EDM_BOARD_HW_VERSION:
        return makeStatus(doReadBoardHwVersion(toText));
    default:
        return plain(c_invalidArgument, c_noSuchCommand);
    }
}

// The value's type must match the parameter, as no conversion is made: an integer sent for
// APD_TARGET_VOLTAGE never reaches the hook and gives InvalidCall, hence status -1 with "Code: 0
// Info: Edm: invalid call". An unknown id gives status 3 instead.
EdmBase::Status EdmBase::EDMSetParam(const edm::ParameterValue* request)
{
    using P = edm::ParameterValue;
    const bool isUint = request->value_case() == P::kUintVal;
    const bool isFloat = request->value_case() == P::kFloatVal;
    switch (request->prm_id()) {
    case P::LASER_BIAS_RHEOSTAT:
        return makeStatus(isUint ? doWriteLaserBiasRheostat(request->uint_val()) : InvalidCall);
    case P::PDETECT_HIGH_RHEOSTAT:
        return makeStatus(isUint ? doWritePDetectHighRheostat(request->uint_val()) : InvalidCall);
    case P::PDETECT_LOW_RHEOSTAT:
        return makeStatus(isUint ? doWritePDetectLowRheostat(request->uint_val()) : InvalidCall);
    case P::APD_PWM_START_FREQ:
        return makeStatus(isUint ? doWriteApdPwmStartFreq(request->uint_val()) : InvalidCall);
    case P::APD_PWM_GAIN_CALIBRATION:
        return makeStatus(isFloat ? doWriteApdPwmGainCalibration(request->float_val()) : InvalidCall);
    case P::APD_TARGET_VOLTAGE:
        return makeStatus(isFloat ? doWriteApdTargetVoltage(request->float_val()) : InvalidCall);
    default:
        return plain(c_invalidArgument, c_noSuchCommand);
    }
}

// The laser is checked before the mode, so a request with both wrong reports "Invalid laser".
// NimbraBoth is accepted here.
EdmBase::Status EdmBase::EDMStartNimbras(const edm::NimbraReq* request)
{
    const NimbraInstance instance = nimbraInstanceOf(request->laser_id());
    if (instance == NimbraNone) {
        return plain(c_invalidArgument, "Invalid laser");
    }
    // Maps the request's modes to the numbers 1 to 6 that the hook expects; AVERAGE_6, for
    // instance, is passed as 3. The speed and the power-off flag go through unchecked.
    static const std::map<int, unsigned> modes = {
        {edm::NimbraReq::EYESAFE_TYPE_1, 1}, {edm::NimbraReq::EYESAFE_TYPE_2, 2},
        {edm::NimbraReq::AVERAGE_6, 3},      {edm::NimbraReq::TRIG_DUAL_AVERAGE_4, 4},
        {edm::NimbraReq::TRIG_AVERAGE_4, 5}, {edm::NimbraReq::SINGLE_PULSE, 6},
    };
    const auto mode = modes.find(request->msr_mode());
    if (mode == modes.end()) {
        return plain(c_invalidArgument, "Invalid mode");
    }
    return makeStatus(
        doStartNimbras(instance, mode->second, request->laser_power_off(), request->msr_speed()));
}

EdmBase::Status EdmBase::EDMReadNimbraDsvDump(const edm::NimbraDsvReq* request, edm::NimbraDsvReply* reply)
{
    const NimbraInstance instance = nimbraInstanceOf(request->laser_id());
    // A dump comes from one instance, so NimbraBoth is refused here although EDMStartNimbras takes
    // it.
    if (instance == NimbraNone || instance == NimbraBoth) {
        return plain(c_invalidArgument, "Invalid laser");
    }
    std::vector<std::int32_t> values;
    const ExecCode result = doReadNimbraDsvDump(instance, values, request->use_block_mode());
    // Values gathered before a failure are dropped, so the reply holds no partial dump.
    if (result == Ok) {
        for (const auto value : values) {
            reply->add_values(value);
        }
    }
    return makeStatus(result);
}

// Unlike the start request, an unknown data mode isn't refused here: the hook receives
// InvalidDataMode and has to decide. The two float arguments are fixed at zero on this path;
// Measure lets a caller choose them.
EdmBase::Status EdmBase::EDMMeasure(const edm::MeasureReq* request, edm::MeasureReply* reply,
                                    std::uint64_t passed)
{
    const auto mode = c_dataModes.find(request->data_mode());
    std::uint64_t uuid = 0;
    const ExecCode result = doMeasure(request->number_of_samples(), uuid, passed,
                                      mode == c_dataModes.end() ? InvalidDataMode : mode->second, 0.0f, 0.0f);
    // The uuid reaches the reply only on success, so a failed measurement leaves that field as it
    // was.
    if (result == Ok) {
        reply->set_uuid(uuid);
    }
    return makeStatus(result);
}

EdmBase::Status EdmBase::EDMGetMcuAlarms(edm::McuAlarmReply* reply)
{
    using A = edm::McuAlarmReply;
    // Keyed by the alarm number the hook delivers, 0 to 30. The explicit mapping keeps those
    // numbers independent of the protobuf enum's values.
    static const std::map<MCUAlarm, A::McuAlarm> table = {
        {0, A::APD_VOLT_ALARM},
        {1, A::POS_2V5_ALARM},
        {2, A::NEG_2V5_ALARM},
        {3, A::SET_ERR_LASER_BIAS_VAL_ALARM},
        {4, A::SET_ERR_PDETECT_HIGH_VAL_ALARM},
        {5, A::SET_ERR_PDETECT_LOW_VAL_ALARM},
        {6, A::LASER_BIAS_VAL_ALARM},
        {7, A::LASER_PWR_VAL_ALARM},
        {8, A::LASER_CURRENT_ALARM},
        {9, A::LASER_OVERHEAT_ALARM},
        {10, A::LASER_UNDERHEAT_ALARM},
        {11, A::APD_MONITOR_VAL_ALARM},
        {12, A::APD_OVERHEAT_ALARM},
        {13, A::APD_UNDERHEAT_ALARM},
        {14, A::APD_FREQ_HIGH_ALARM},
        {15, A::APD_FREQ_LOW_ALARM},
        {16, A::N1_COMM_ERR_ALARM},
        {17, A::N1_DNLD_ERR_ALARM},
        {18, A::N1_BOOT_ERR_ALARM},
        {19, A::N1_EEPROM_ERR_ALARM},
        {20, A::N2_COMM_ERR_ALARM},
        {21, A::N2_DNLD_ERR_ALARM},
        {22, A::N2_BOOT_ERR_ALARM},
        {23, A::N2_EEPROM_ERR_ALARM},
        {24, A::MCU_ERR_ALARM},
        {25, A::MSU_RHEOSTAT_ERR_ALARM},
        {26, A::I2C_MCU_APD_TEMP_ERR_ALARM},
        {27, A::I2C_MCU_LASER_TEMP_ERR_ALARM},
        {28, A::ADC_ERR_ALARM},
        {29, A::LASER_PHOTO_CURRENT_VAL_ALARM},
        {30, A::APD_PWM_LOCKED_LOST_ALARM},
    };
    std::vector<MCUAlarm> alarms;
    const ExecCode result = doReadMcuAlarms(alarms);
    if (result == Ok) {
        for (const auto alarm : alarms) {
            // Numbers without a row are skipped and the status stays Ok. The others keep the
            // hook's order, duplicates included.
            const auto found = table.find(alarm);
            if (found != table.end()) {
                reply->add_alarms(found->second);
            }
        }
    }
    return makeStatus(result);
}

EdmBase::Status EdmBase::EDMExecuteSEPCommand(const edm::SEPCommandRequest* request,
                                              edm::SEPCommandReply* reply)
{
    const std::string& payload = request->payload();
    // The payload is copied as signed bytes, so 0xFF arrives at the hook as -1 with its bits
    // unchanged.
    const std::vector<std::int8_t> bytes(payload.begin(), payload.end());
    std::vector<std::int8_t> answer;
    std::int32_t ret = 0;
    // The hook's code only decides whether the answer bytes are copied; ret is sent in either
    // case.
    if (doExecuteSepCommand(request->command_id(), bytes, answer, ret) == Ok) {
        reply->mutable_payload()->append(answer.begin(), answer.end());
    }
    reply->set_ret(ret);
    // The command's outcome travels in ret; the call itself succeeded.
    return makeStatus(Ok);
}

// A direct route to the measurement hook for callers in the program: it returns the raw ExecCode
// and skips both the protobuf mapping and makeStatus.
EdmBase::ExecCode EdmBase::Measure(std::uint32_t samples, std::uint64_t& uuid, std::uint64_t passed,
                                   DataMode mode, float a, float b)
{
    return doMeasure(samples, uuid, passed, mode, a, b);
}

EdmBase::StatsCb EdmBase::registerStatsCb(StatsCb callback)
{
    // After the swap the parameter holds the previous callback, which is returned so that the
    // caller can put it back later. Don't let this run alongside a call of m_statsCb on another
    // thread.
    std::swap(m_statsCb, callback);
    return callback;
}

void EdmBase::resetStatsCb()
{
    m_statsCb = [](unsigned) {};
}

// Demands an exact size, neither shorter nor longer. With 3 bytes where 4 are expected, the error
// reads "Unexpected number of bytes detected (3). Command takes exactly 4 data bytes". On success
// the error string isn't touched.
bool EdmBase::checkModeRequestDataSize(const std::string& request, std::size_t expected, std::string& error)
{
    if (request.size() == expected) {
        return true;
    }
    error = "Unexpected number of bytes detected (" + std::to_string(request.size()) + "). " +
            "Command takes exactly " + std::to_string(expected) + " data bytes";
    return false;
}

bool EdmBase::getErrorDescription(int code, std::string& text)
{
    // Indexed by EdmError, so the order must follow that enum. Raising the array size without
    // adding a text would leave a null pointer, which must not be assigned to a string.
    static const std::array<const char*, 29> texts = {
        "Edm: no failure",
        "Edm: MC general failure",
        "Edm: Error downloading Nimbra 1",
        "Edm: Error downloading Nimbra 2",
        "Edm: Error downloading Nimbra firmware",
        "Edm: UART0 Tx Failure",
        "Edm: UART1 Tx Failure",
        "Edm: I2C Failure",
        "Edm: Inv Parameter Error",
        "Edm: Out of range failure",
        "Edm: Error setting value",
        "Edm: Communication error with Nimbra 1",
        "Edm: Communication error with Nimbra 2",
        "Edm: Nimbra no response failure",
        "Edm: Nimbra EEPROM failure",
        "Edm: Unexpected command, MC not initialized yet",
        "Edm: Alarm state error",
        "Edm: Unexpected data received from Nimbra 1",
        "Edm: Unexpected data received from Nimbra 2",
        "Edm: Out of range P3V",
        "Edm: Out of range N3V",
        "Edm: Out of range N3V/P3V",
        "Edm: ADC Error",
        "Edm: Inverted Caldata",
        "Edm: Caldata version",
        "Edm: Error Nimbras off",
        "Edm: Measurement busy error",
        "Edm: Error Nimbra 1 returned E274",
        "Edm: Error Nimbra 2 returned E274",
    };
    // The negative test comes first, as the cast to std::size_t below would turn -1 into a huge
    // index.
    if (code < 0 || code >= static_cast<int>(texts.size())) {
        text = "Edm: Unknown error";
        return false;
    }
    text = texts[static_cast<std::size_t>(code)];
    return true;
}

} // namespace tgx
