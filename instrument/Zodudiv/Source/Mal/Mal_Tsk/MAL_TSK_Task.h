#pragma once

namespace MAL::TSK {

// Task helpers over the basekit tasks.
class TaskC
{
public:
    static void delay(unsigned int ms);
    // Whole milliseconds only: under 1000 us does not wait.
    static void delayUs(unsigned int us);
    // False, arguments untouched, when the calling thread is no basekit task; the priority is -1.
    static bool getCurrentTaskParameters(const char*& name, int& id, int& priority);
};

} // namespace MAL::TSK
