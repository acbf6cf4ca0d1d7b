#pragma once

#include "tavdevsim/SimBoard.h"

#include <string>

namespace tavdevsim {

// Places the models a scenario file names on a board, one per line ('#' starts a comment):
//   sep-slave <bus> <address> [<gpio>]   a SEP slave (bus 0, 1 or "efi"; address in hex)
//   gpio <number> <direction> <level>    an exported line
//   slow-axis [<tick ms>]                the slow-axis microcontroller and the timing module (20 ms)
//   motor-controller <spi> <lock>        the motor controller and the rotor-lock device watching it
//   edm-mcu                              the EDM board's microcontroller (bus 0, 0x20, GPIO 504)
//   capture-dma <distance|raw|mixed|as-enabled> [test-pattern] [rate <items per second>]
//                                        as-enabled: the data the program enables in the EDM registers
//   edm-block                            the FPGA's EDM channel registers
//   nimbra-trigger                       the front-end trigger block and its interrupt
//   zirk-encoder                         the fast-angle encoder adapter on "/dev/uio1"
// A trigger or encoder placed after a motor controller measures that motor's speed and angle.
// Later device models add their keyword in Scenario.cpp. Throws std::runtime_error on a bad line.
void loadScenario(SimBoard& board, const std::string& path);

} // namespace tavdevsim
