#pragma once

#include <cstdint>

// The register driver of the fast-angle encoder adapter: its FPGA register blocks mapped from
// "/dev/mem", the FIFO interrupt through a UIO device, the sampling trigger, calibration, flash pulse
// widths and pixel memory. Process-global state, one adapter per process. Results are 0 for success and
// -1 for failure unless stated.

// Opens the UIO device (closing one opened earlier), opens "/dev/mem" once per process and maps the
// eight register blocks (each once per process).
int zirk_init(const char* uioPath);
// Closes the UIO descriptor; 0 also when none is open.
int zirk_close();
int zirk_irq_enable();
int zirk_irq_disable();
// Waits up to timeoutMs for an interrupt to be readable: 1 readable, 0 not yet, -1 no descriptor or a
// failed wait.
int zirk_irq_poll(int timeoutMs);
int zirk_irq_wait();
// The interrupts received since the process started.
unsigned zirk_irq_count();
int zirk_fifo_reset();
// Copies count entries of 8 bytes from the FIFO into buf; returns count * 8.
int zirk_fifo_read(void* buf, int count);
// Non-zero when the FIFO is full.
unsigned zirk_fifo_full();
// Starts sampling; returns the trigger's 64-bit time stamp.
std::uint64_t zirk_trigger_enable();
void zirk_trigger_disable();
void zirk_testmode(int on);
void zirk_pw_set(unsigned a, unsigned b);
unsigned zirk_pw_ns_to_increment(unsigned ns);
// Two channel records of 260 words each: word A, word B, word D, flash pulse width in ns, 256 table words.
int zirk_set_calibration(const unsigned* rec);
// The bytes copied (at most 4096) or -1 when the capture does not finish.
int zirk_pixmem_read(void* dst, unsigned len);
unsigned zirk_enc_angle();
void zirk_print_adapter_regs(int (*print)(const char* format, ...));
