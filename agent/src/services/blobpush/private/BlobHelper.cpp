/*
 * Stateless helpers that turn a local path and a block size into what the storage requests need: a
 * checked file, a blob name, block ids, a target URL and a block count. The block count rests on
 * the file size read at the time of the call, so a file that grows or shrinks gives a different
 * count next time.
 */
#include "BlobHelper.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Format.h>
#include <Poco/Path.h>
#include <Poco/URI.h>

#include <cerrno>

#include <sys/stat.h>

namespace file_transfer {

namespace {

std::string const placeholder = "<blobname>?";
// Everything that would end or split a path segment, or start the query or fragment.
std::string const segmentReserved = "/?#[]@&=+;:";

} // namespace

BlobHelper::~BlobHelper() = default;

void BlobHelper::checkRegularFile(std::string const& path)
{
    // stat on the text itself: the I/O library drops a trailing separator, so "file/" would pass.
    struct stat status;
    // ENOTDIR, as for "file/", falls through to the last throw, like a directory or a FIFO.
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            return;
        }
    } else if (errno == ENOENT) {
        throw Poco::FileNotFoundException(path);
    } else if (errno != ENOTDIR) {
        throw Poco::FileAccessDeniedException(path);
    }
    throw Poco::FileAccessDeniedException(path, "not a regular file");
}

std::string BlobHelper::getName(std::string const& path)
{
    return Poco::Path(path).getFileName();
}

std::string BlobHelper::getChunkName(int blockNumber)
{
    // Zero padding gives ids of equal length up to 99999999: block 7 is "00000007".
    return Poco::format("%08d", blockNumber);
}

std::string BlobHelper::storageTarget(std::string const& url, std::string const& blobName,
                                      std::string const& query)
{
    std::string encoded;
    // A name such as "a/b?c" becomes "a%2Fb%3Fc" and stays one path segment.
    Poco::URI::encode(blobName, segmentReserved, encoded);
    std::string const text = encoded + "?" + query;
    std::string target = url;
    // The search resumes behind the inserted text, so a placeholder within the query is not
    // replaced again.
    for (std::string::size_type at = target.find(placeholder); at != std::string::npos;
         at = target.find(placeholder, at + text.size())) {
        target.replace(at, placeholder.size(), text);
    }
    return target;
}

std::uint32_t BlobHelper::getNumberOfChunks(std::string const& path, unsigned chunkSize,
                                            std::uint64_t const& offset) const
{
    std::uint64_t const size = getFileSize(path);
    // The subtraction below is unsigned and would wrap for an offset past the end.
    if (size < offset || chunkSize == 0) {
        return 0;
    }
    // With size 2500000, offset 1000000 and blocks of 1000000 this is 2499999 / 1000000 = 2.
    return static_cast<std::uint32_t>((size - offset + chunkSize - 1) / chunkSize);
}

std::uint64_t BlobHelper::getFileSize(std::string const& path) const
{
    return Poco::File(path).getSize();
}

} // namespace file_transfer
