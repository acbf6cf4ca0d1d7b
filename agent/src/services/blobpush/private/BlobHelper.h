#pragma once

#include <cstdint>
#include <string>

namespace file_transfer {

// Blob names, block ids, file sizes and block counts.
class BlobHelper
{
public:
    virtual ~BlobHelper();

    // The last component of the path; empty for a path that ends in a separator.
    static std::string getName(std::string const& path);
    // The block id: "%08d" of the block number.
    static std::string getChunkName(int blockNumber);
    // The storage URL with every "<blobname>?" replaced by the percent-encoded blob name, "?" and the
    // query text; a URL without the placeholder is returned unchanged.
    static std::string storageTarget(std::string const& url, std::string const& blobName,
                                     std::string const& query);

    // Blocks still to send from offset, rounded up; 0 when the file is shorter than offset.
    virtual std::uint32_t getNumberOfChunks(std::string const& path, unsigned chunkSize,
                                            std::uint64_t const& offset) const;
    virtual std::uint64_t getFileSize(std::string const& path) const;
    // Throws unless the path, as written, names a regular file (symbolic links followed): a FIFO
    // would block its reader for good, a directory has no bytes to send. A missing file throws the
    // I/O library's file-not-found error, anything else its access error, as an unreadable file does.
    static void checkRegularFile(std::string const& path);
};

} // namespace file_transfer
