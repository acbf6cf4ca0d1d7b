/*
 * Opens without O_TRUNC and empties the file only after the checks on the open descriptor have
 * passed, so a refused file keeps its contents.
 */
#include "CsvFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* openCsvFile(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor, and fclose closes both.
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}
