#pragma once

#include <string>

namespace BSS::DBG {

class DbgLogFileC;

// While a thread holds one, the lines it logs are kept and written once its outermost hold ends. Code
// that logs under a lock which a consumer may take itself (the network port under the TCP consumer)
// holds its lines this way, so no thread waits for a logger while it holds such a lock.
class DbgLogHoldC
{
public:
    DbgLogHoldC();
    ~DbgLogHoldC();
    DbgLogHoldC(const DbgLogHoldC&) = delete;
    DbgLogHoldC& operator=(const DbgLogHoldC&) = delete;

    // How a kept line is written again: formatted with a header, copied behind a header, or as it is.
    enum KindE { FORMATTED, WRITTEN, PLAIN };

    static bool isHeld();
    static void keep(DbgLogFileC& logger, unsigned int level, KindE kind, std::string text);
};

} // namespace BSS::DBG
