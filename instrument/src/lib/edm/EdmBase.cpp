#include "edm/EdmBase.h"

#include <array>

namespace tgx {

bool EdmBase::getErrorDescription(int code, std::string& text)
{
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
    if (code < 0 || code >= static_cast<int>(texts.size())) {
        text = "Edm: Unknown error";
        return false;
    }
    text = texts[static_cast<std::size_t>(code)];
    return true;
}

} // namespace tgx
