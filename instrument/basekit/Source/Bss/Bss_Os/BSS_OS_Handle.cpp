/*
 * Calls close once, without a retry, and passes errno to the assertion if that fails.
 */
#include "Bss/Bss_Os/BSS_OS_Handle.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"

#include <cerrno>
#include <unistd.h>

namespace BSS::OS {

void CheckedFdCloseInvalidFd(int fd)
{
    if (fd == -1) {
        return;
    }
    if (::close(fd) != 0) {
        SYS_Assert("!\"close() failed! errno=%d\"", errno, 0, "Source/Bss/Bss_Os/BSS_OS_Handle", 29);
    }
}

} // namespace BSS::OS
