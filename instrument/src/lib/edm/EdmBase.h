/*
 * Splits an EDM service into public, non-virtual entry points and protected hooks that a derived
 * class overrides. An entry point checks and unpacks its request, calls its hook, and converts the
 * returned ExecCode into a Status; the hook therefore deals in plain C++ types. A service can
 * start with a few overrides, since the remaining hooks answer NotSupported, which becomes status
 * 12. The registered statistics callback is the object's only data member and is open to derived
 * classes.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrino::edm {
// Forward declarations are enough because the messages appear only as pointers; users of this
// header needn't include the generated protobuf code.
class QueryParamRequest;
class QueryParamReply;
class ParameterValue;
class NimbraReq;
class NimbraDsvReq;
class NimbraDsvReply;
class MeasureReq;
class MeasureReply;
class McuAlarmReply;
class SEPCommandRequest;
class SEPCommandReply;
} // namespace tavrino::edm

namespace tgx {

// The base of an EDM service: turns the device API's EDM requests into hook calls and their results into
// gRPC-style statuses. Every hook of the base reports "not supported"; it also carries the
// microcontroller's error codes (command 2160) and their texts.
class EdmBase
{
public:
    // The numbers double as indexes into the texts of getErrorDescription, 0 to 28. Add a new
    // error at the end and give it a text there; inserting one in the middle would shift the later
    // ones.
    enum EdmError : std::uint8_t {
        NoFailure = 0,
        McGeneralFailure,
        DownloadNimbra1,
        DownloadNimbra2,
        DownloadNimbraFirmware,
        Uart0TxFailure,
        Uart1TxFailure,
        I2cFailure,
        InvParameter,
        OutOfRange,
        SettingValue,
        CommNimbra1,
        CommNimbra2,
        NimbraNoResponse,
        NimbraEeprom,
        NotInitialized,
        AlarmState,
        UnexpectedDataNimbra1,
        UnexpectedDataNimbra2,
        OutOfRangeP3V,
        OutOfRangeN3V,
        OutOfRangeN3VP3V,
        AdcError,
        InvertedCaldata,
        CaldataVersion,
        NimbrasOff,
        MeasurementBusy,
        Nimbra1E274,
        Nimbra2E274
    };

    // Success is 1 and zero is a failure, so compare with Ok and don't test the value as a
    // boolean.
    enum ExecCode : int {
        InvalidCall = 0,
        Ok = 1,
        McuNotAvailable = 2,
        ArgumentError = 3,
        NotSupported = 4,
        UnknownError = 5,
        InconsistentData = 6,
        Timeout = 7,
        CaptureError = 8,
        CaptureInitError = 9,
        DataSaveError = 10,
        Aborted = 11,
        WfdInitError = 12,
        RheostatInitError = 13,
        WrongResponseSize = 14,
        DustDetected = 15,
        // An offset, not a result of its own: a hook reports a microcontroller error by adding the
        // EdmError to it, so CommNimbra1 (11) travels as 111. The fixed underlying type int makes
        // such unnamed values valid.
        McuErrorBase = 100
    };
    // Has the same numbers as Edm::NimbraChannel, with 0 added for no valid selection.
    enum NimbraInstance : std::uint8_t { NimbraNone = 0, Nimbra1 = 1, Nimbra2 = 2, NimbraBoth = 3 };
    // Zero is kept for a mode that couldn't be mapped, which puts the real modes one above their
    // Edm::DataMode counterparts.
    enum DataMode : int { InvalidDataMode = 0, RawOnly = 1, DistanceOnly = 2, Mixed = 3 };
    using MCUAlarm = unsigned;

    // A gRPC-style status: the status code number, the message and the (always empty) details.
    struct Status
    {
        // A default-constructed Status has code 0 and so reads as success.
        int code = 0;
        std::string message;
        std::string details;
    };

    using FloatSetter = std::function<void(float)>;
    using UintSetter = std::function<void(std::uint32_t)>;
    using TextSetter = std::function<void(const std::string&)>;
    using StatsCb = std::function<void(unsigned)>;

    EdmBase();
    // Virtual, so a derived service can be deleted through a pointer to this base.
    virtual ~EdmBase() = default;

    Status EDMInitTransfer();
    Status EDMInitModule();
    Status EDMInit();
    Status EDMTerminate();
    Status EDMResetMcuAlarm();
    Status EDMStopNimbras();
    Status EDMAbortMeasure();
    Status EDMQueryParam(const tavrino::edm::QueryParamRequest* request,
                         tavrino::edm::QueryParamReply* reply);
    Status EDMSetParam(const tavrino::edm::ParameterValue* request);
    Status EDMStartNimbras(const tavrino::edm::NimbraReq* request);
    Status EDMReadNimbraDsvDump(const tavrino::edm::NimbraDsvReq* request,
                                tavrino::edm::NimbraDsvReply* reply);
    Status EDMMeasure(const tavrino::edm::MeasureReq* request, tavrino::edm::MeasureReply* reply,
                      std::uint64_t passed);
    Status EDMGetMcuAlarms(tavrino::edm::McuAlarmReply* reply);
    Status EDMExecuteSEPCommand(const tavrino::edm::SEPCommandRequest* request,
                                tavrino::edm::SEPCommandReply* reply);

    ExecCode Measure(std::uint32_t samples, std::uint64_t& uuid, std::uint64_t passed, DataMode mode, float a,
                     float b);
    // Returns the callback that was in place before. An empty function would be stored as it is,
    // so pass a callable one or use resetStatsCb.
    StatsCb registerStatsCb(StatsCb callback);
    void resetStatsCb();

    static bool checkModeRequestDataSize(const std::string& request, std::size_t expected,
                                         std::string& error);
    // Writes the code's text; false (with "Edm: Unknown error") for a code outside the table.
    static bool getErrorDescription(int code, std::string& text);
    static Status makeStatus(int code);

protected:
    // Slots a derived service may fill; nothing in the base calls them.
    virtual void reserved1() {}
    // The slots are virtual, so adding, removing or reordering them can shift the vtable; code
    // built against this class must then be rebuilt.
    virtual void reserved2() {}
    virtual void reserved3() {}
    virtual void reserved4() {}

    // EDMInit calls this hook before doInitModule, but EDMInitTransfer and EDMInitModule call them
    // singly, so an override of doInitModule can't assume that the transfer step has just run.
    virtual ExecCode doInitTransfer() { return NotSupported; }
    virtual ExecCode doInitModule() { return NotSupported; }
    virtual ExecCode doTerminate() { return NotSupported; }
    // The read hooks deliver their value through the setter and their outcome through the return
    // value. An override that returns Ok without calling the setter leaves the reply field unset.
    virtual ExecCode doReadApdTemperature(const FloatSetter&) { return NotSupported; }
    virtual ExecCode doReadApdVoltage(const FloatSetter&) { return NotSupported; }
    virtual ExecCode doReadApdVoltageSet(const FloatSetter&) { return NotSupported; }
    virtual ExecCode doReadLaserBiasRheostat(const UintSetter&) { return NotSupported; }
    virtual ExecCode doReadLaserBiasVoltage(const FloatSetter&) { return NotSupported; }
    // EDMGetMcuAlarms passes an empty vector and reads it only after Ok. Fill it with alarm
    // numbers, not bit masks: 9 stands for the laser overheat alarm.
    virtual ExecCode doReadMcuAlarms(std::vector<MCUAlarm>&) { return NotSupported; }
    virtual ExecCode doReadPDetectHighRheostat(const UintSetter&) { return NotSupported; }
    virtual ExecCode doReadPDetectLowRheostat(const UintSetter&) { return NotSupported; }
    virtual ExecCode doReadMcuState(const UintSetter&) { return NotSupported; }
    virtual ExecCode doReadLaserTemperature(const FloatSetter&) { return NotSupported; }
    virtual ExecCode doReadCommStatus(const UintSetter&) { return NotSupported; }
    virtual ExecCode doReadApdPwmLockState(const UintSetter&) { return NotSupported; }
    virtual ExecCode doReadKinetisVersion(const TextSetter&) { return NotSupported; }
    virtual ExecCode doReadNimbraVersion1(const TextSetter&) { return NotSupported; }
    virtual ExecCode doReadNimbraVersion2(const TextSetter&) { return NotSupported; }
    virtual ExecCode doReadBoardHwVersion(const TextSetter&) { return NotSupported; }
    virtual ExecCode doResetMcuAlarm() { return NotSupported; }
    virtual ExecCode doWriteLaserBiasRheostat(std::uint32_t) { return NotSupported; }
    virtual ExecCode doWritePDetectHighRheostat(std::uint32_t) { return NotSupported; }
    virtual ExecCode doWritePDetectLowRheostat(std::uint32_t) { return NotSupported; }
    virtual ExecCode doWriteApdTargetVoltage(float) { return NotSupported; }
    virtual ExecCode doWriteApdPwmStartFreq(std::uint32_t) { return NotSupported; }
    virtual ExecCode doWriteApdPwmGainCalibration(float) { return NotSupported; }
    // From EDMStartNimbras the instance is Nimbra1, Nimbra2 or NimbraBoth and the mode lies
    // between 1 and 6. The speed comes straight from the request, so its range must be checked by
    // the override.
    virtual ExecCode doStartNimbras(NimbraInstance, unsigned, bool, std::uint64_t) { return NotSupported; }
    virtual ExecCode doStopNimbras() { return NotSupported; }
    // EDMReadNimbraDsvDump passes a single instance and an empty vector to fill.
    virtual ExecCode doReadNimbraDsvDump(NimbraInstance, std::vector<std::int32_t>&, bool)
    {
        return NotSupported;
    }
    // An override must handle InvalidDataMode, and should write the uuid before returning Ok:
    // EDMMeasure starts it at 0 and would send that.
    virtual ExecCode doMeasure(std::uint32_t, std::uint64_t&, std::uint64_t, DataMode, float, float)
    {
        return NotSupported;
    }
    virtual ExecCode doAbortMeasure() { return NotSupported; }
    // The last argument is the command's own result, preset to 0 by the caller. Set it on failure
    // too, as the ExecCode isn't passed on to the client.
    virtual ExecCode doExecuteSepCommand(std::uint32_t, const std::vector<std::int8_t>&,
                                         std::vector<std::int8_t>&, std::int32_t&)
    {
        return NotSupported;
    }

    // The base only stores and exchanges this; calling it is up to the derived service.
    StatsCb m_statsCb;
};

} // namespace tgx
