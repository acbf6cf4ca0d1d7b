#pragma once

#include "StreamCopier.h"

#include <rest/RestRequest.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace file_transfer {

// Sends a whole file (block index -1) or one block of it; the body streams from the file.
class PutFileRequest : private rest::RestRequestPut
{
public:
    explicit PutFileRequest(unsigned chunkSize);
    PutFileRequest(rest::SecurityContextOptions const& securityContext, unsigned chunkSize);
    ~PutFileRequest() override;

    void updateHeaders(Poco::Net::HTTPRequest& request) override;
    void injectBody(std::ostream& out) override;
    // Stops the running body copy or MD5 read and the exchange; may be called from another thread.
    void abort() override;
    virtual void execute(std::string const& url, std::string const& filePath, std::string const& blobName,
                         std::uint64_t const& offset, int blockIndex);
    virtual void execute(std::string const& url, std::string const& filePath, std::string const& blobName,
                         int blockIndex);
    virtual void enableMD5Calculation(bool enabled);

    // Clears a former abort; called when a transfer starts, never between its requests.
    void resetAbort();

    bool isChunk() const;
    std::uint32_t calculateBodyLength();
    std::string calculateMD5();

private:
    std::uint32_t chunkSize_;
    std::int32_t blockIndex_ = -1;
    std::uint64_t offset_ = 0;
    std::uint32_t bodyLength_ = 0;
    std::string filePath_;
    StreamCopier copier_;
    bool md5Enabled_ = false;
};

} // namespace file_transfer
