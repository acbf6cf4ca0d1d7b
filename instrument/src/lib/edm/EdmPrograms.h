#pragma once

namespace tgx {

class EdmMcu;
class TavrinoLogger;
namespace tavrinosep {
class SepHost;
}

// Exit codes of the EDM programs' version and firmware helpers.
constexpr int c_edmExitOk = 0;
constexpr int c_edmExitMcuFailure = 100;

// Prints the versions of the microcontroller and of both front ends.
int printVersions(EdmMcu& mcu, unsigned speed);
// Has the microcontroller load the front-end firmware (once per process), then prints the versions.
int loadNimbraFirmware(EdmMcu& mcu, unsigned speed, tavrinosep::SepHost* host, TavrinoLogger& logger);

} // namespace tgx
