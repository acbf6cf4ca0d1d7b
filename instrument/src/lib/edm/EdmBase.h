#pragma once

#include <cstdint>
#include <string>

namespace tgx {

// The EDM service: the microcontroller's error codes (command 2160) and their texts.
class EdmBase
{
public:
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

    virtual ~EdmBase() = default;

    // Writes the code's text; false (with "Edm: Unknown error") for a code outside the table.
    static bool getErrorDescription(int code, std::string& text);
};

} // namespace tgx
