#pragma once

namespace BSS::TSK {

// One step of a brief busy wait: tells the core that this thread only spins.
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace BSS::TSK
