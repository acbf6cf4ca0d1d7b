#pragma once

#include "AnnouncementRequest.h"
#include "BlobHelper.h"
#include "ConfigOptions.h"
#include "GetBlockListRequest.h"
#include "PutBlockListRequest.h"
#include "PutFileRequest.h"
#include "TransferStatus.h"

#include <arvolt/service/ServiceForward.h>

#include <Poco/AtomicCounter.h>
#include <Poco/Condition.h>
#include <Poco/Mutex.h>
#include <Poco/Util/Timer.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Poco {
namespace Util {
class TimerTask;
}
} // namespace Poco

namespace file_transfer {

// Carries out one transfer at a time: announcement, whole-file or block upload with resume and
// throttling, and the commit.
class FileUploader
{
public:
    explicit FileUploader(Poco::Logger& logger);
    FileUploader(FileUploader const&) = delete;
    FileUploader& operator=(FileUploader const&) = delete;

    void init(ConfigOptions const* options, std::string const& deviceId, TransferStatus* status);
    virtual void initRequests(ConfigOptions const* options, std::string const& deviceId);
    virtual bool isChunkingRequired(std::string const& filePath) const;

    // Throws on failure; arvolt::UploadDisabledException or TransferIncompleteException after a cancel.
    void uploadFile(std::string const& projectId, std::string const& filePath,
                    std::string const& alternativeName);

    std::string getUrl(std::string const& projectId);
    std::string getBlobName(std::string const& filePath, std::string const& alternativeName) const;
    void uploadSingleFile(std::string const& projectId, std::string const& url, std::string const& filePath,
                          std::string const& blobName);
    void uploadFileInChunks(std::string const& projectId, std::string const& url, std::string const& filePath,
                            std::string const& blobName);
    // The uncommitted blocks that this file can resume from: ids "%08d" of 0 to count-1, each of the
    // size that block of the file has; any other list resumes nothing.
    void calculateDeliveredChunks(std::string const& url, std::string const& blobName,
                                  std::string const& filePath, std::uint64_t& offset, unsigned& count);
    bool uploadChunks(std::string const& projectId, std::string const& url, std::string const& filePath,
                      std::string const& blobName, std::uint64_t const& offset, unsigned firstBlock,
                      unsigned& sent);
    void mergeChunks(std::string const& url, std::string const& blobName, unsigned count);

    void startThrottleTimeout(long const& milliseconds);
    void onElapsed(Poco::Util::TimerTask& task);
    // From another thread: ends a throttle wait and the running request.
    void cancelUpload();

    // The pause after a block: the block's budget, (1000000 / throttle) * block size microseconds,
    // less the time its request took; 0 without throttling.
    static long throttleWaitMilliseconds(std::uint32_t throttle, std::uint32_t chunkSize,
                                         std::int64_t elapsedMicroseconds);

protected:
    std::unique_ptr<AnnouncementRequest> announcementRequest_;
    std::unique_ptr<PutFileRequest> putFileRequest_;
    std::unique_ptr<PutBlockListRequest> putBlockListRequest_;
    std::unique_ptr<GetBlockListRequest> getBlockListRequest_;
    std::unique_ptr<BlobHelper> blobHelper_;

private:
    ConfigOptions const* options_ = nullptr;
    Poco::AtomicCounter cancelled_;
    TransferStatus* transferStatus_ = nullptr;
    Poco::Util::Timer throttleTimer_;
    Poco::Mutex throttleMutex_;
    Poco::Condition throttleCondition_;
    bool throttleElapsed_ = false; // under throttleMutex_, so a signal before the wait is not lost
    Poco::Logger& logger_;
};

} // namespace file_transfer
