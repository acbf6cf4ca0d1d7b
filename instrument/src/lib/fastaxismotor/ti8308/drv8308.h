#pragma once

// The register driver of the fast-axis motor controller: a shadow copy of every controller register in
// process-global state, exchanged with the chip in three-byte SPI frames. One controller per process;
// calls come from one thread at a time. Every SPI transfer failure throws std::logic_error, so "false"
// never means a bus error.

namespace tgx {
class SpiCom;
}

// The connection every later exchange uses.
void drv8308_register_spi(tgx::SpiCom* spi);
// Forgets the connection if it is this one, so no later exchange reaches a closed one.
void drv8308_unregister_spi(const tgx::SpiCom* spi);
// Loads the power-up defaults into the shadow (fault flags clear).
bool drv8308_defaults();
// One frame each; the shadow is not touched.
bool drv8308_read_register(unsigned char address, unsigned short& value);
bool drv8308_write_register(unsigned char address, unsigned short value);
// Registers 0x00 to 0x0B in address order, split into or composed from the shadow.
bool drv8308_read_registers();
bool drv8308_write_registers();
bool drv8308_update_registers();
// Probes the speed register, then writes the defaults; false when the chip does not answer.
bool drv8308_init();
// The speed-register probe alone.
bool drv8308_detect();
bool drv8308_read_ctrl1_register();
// The 12-bit speed read from the chip (also kept in the shadow).
unsigned short drv8308_read_speed_register();
bool drv8308_update_speed_reg(unsigned short speedTicks);
bool drv8308_update_direction_reg(bool clockwise);
bool drv8308_get_direction(bool& clockwise);
bool drv8308_clear_faults();
