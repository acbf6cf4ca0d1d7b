/*
 * Sends one file to blob storage, either at once or as numbered blocks that a final block list
 * joins. uploadFile() checks the file, gets the storage URL from the announcement and chooses the
 * way by block count. The chunked way first asks the storage which blocks it already holds, so an
 * interrupted transfer can resume behind them. cancelUpload() may come from another thread: it
 * sets the cancel flag, wakes a throttle wait and aborts the running put. init() must come before
 * any upload, as it creates the request objects.
 */
#include "FileUploader.h"

#include "BlobPushExceptions.h"

#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/TimerTaskAdapter.h>

#include <algorithm>
#include <vector>

namespace file_transfer {

namespace {

// Shares the status field with the codes 0, 1, 2 and -1 that the service reports.
int const progress = 3;

} // namespace

FileUploader::FileUploader(Poco::Logger& logger) : logger_(logger) {}

// Both pointers are kept but not owned, so their targets must outlive the uploader. A null status
// just turns progress reports off.
void FileUploader::init(ConfigOptions const* options, std::string const& deviceId, TransferStatus* status)
{
    options_ = options;
    transferStatus_ = status;
    initRequests(options, deviceId);
}

void FileUploader::initRequests(ConfigOptions const* options, std::string const& deviceId)
{
    blobHelper_.reset(new BlobHelper);
    announcementRequest_.reset(new AnnouncementRequest(options->announcementOptions.securityContext,
                                                       options->announcementOptions.url, deviceId));
    StorageOptions const& storage = options->storageOptions;
    putFileRequest_.reset(new PutFileRequest(storage.securityContext, storage.fileChunkSize));
    putBlockListRequest_.reset(new PutBlockListRequest(storage.securityContext));
    getBlockListRequest_.reset(new GetBlockListRequest(storage.securityContext));
    putFileRequest_->enableMD5Calculation(storage.validationType == ValidationType::MD5);
}

bool FileUploader::isChunkingRequired(std::string const& filePath) const
{
    // A file of exactly one block, and an empty one with zero blocks, goes up at once; with blocks
    // of 1000000 bytes, 1000001 bytes are the first size to need chunks.
    return blobHelper_->getNumberOfChunks(filePath, options_->storageOptions.fileChunkSize, 0) > 1;
}

void FileUploader::uploadFile(std::string const& projectId, std::string const& filePath,
                              std::string const& alternativeName)
{
    // Clears what an earlier cancel left behind; without this and resetAbort() no upload could
    // follow a stop. A cancel that arrives later counts for this upload.
    cancelled_ = 0;
    {
        Poco::Mutex::ScopedLock lock(throttleMutex_);
        throttleElapsed_ = false;
    }
    putFileRequest_->resetAbort();
    // Checked before the announcement, so an unusable path costs no request.
    BlobHelper::checkRegularFile(filePath);
    std::string const url = getUrl(projectId);
    std::string const blobName = getBlobName(filePath, alternativeName);
    logger_.information("BlobPush: blob name: '%s'", blobName);
    // cancelUpload() aborts the put request but not the announcement, so a stop during the
    // announcement is noticed here.
    if (cancelled_ == 1) {
        throw arvolt::UploadDisabledException();
    }
    if (isChunkingRequired(filePath)) {
        uploadFileInChunks(projectId, url, filePath, blobName);
    } else {
        uploadSingleFile(projectId, url, filePath, blobName);
    }
}

std::string FileUploader::getUrl(std::string const& projectId)
{
    return announcementRequest_->getStorageUrl(projectId);
}

std::string FileUploader::getBlobName(std::string const& filePath, std::string const& alternativeName) const
{
    return alternativeName.empty() ? BlobHelper::getName(filePath) : alternativeName;
}

void FileUploader::uploadSingleFile(std::string const&, std::string const& url, std::string const& filePath,
                                    std::string const& blobName)
{
    logger_.information("BlobPush file '%s': upload at once", blobName);
    putFileRequest_->execute(url, filePath, blobName, -1);
}

void FileUploader::uploadFileInChunks(std::string const& projectId, std::string const& url,
                                      std::string const& filePath, std::string const& blobName)
{
    logger_.information("BlobPush file '%s': upload in chunks", blobName);
    std::uint64_t offset = 0;
    unsigned count = 0;
    calculateDeliveredChunks(url, blobName, filePath, offset, count);
    unsigned sent = 0;
    if (!uploadChunks(projectId, url, filePath, blobName, offset, count, sent)) {
        // The number covers the blocks of this run, without those found in the storage.
        throw arvolt::TransferIncompleteException(sent);
    }
    // The list has to name the whole blob: with 3 blocks found and 2 sent now, it holds ids 0 to
    // 4.
    mergeChunks(url, blobName, count + sent);
}

// Accepts the stored blocks only if they are the file's leading blocks by id, order and size. For
// 2500000 bytes in blocks of 1000000, the sizes must be 1000000, 1000000 and 500000. One mismatch
// leaves offset and count at 0, and the upload starts over.
void FileUploader::calculateDeliveredChunks(std::string const& url, std::string const& blobName,
                                            std::string const& filePath, std::uint64_t& offset,
                                            unsigned& count)
{
    offset = 0;
    count = 0;
    std::vector<GetBlockListRequest::Block> const blocks = getBlockListRequest_->getList(url, blobName);
    std::uint64_t const size = blobHelper_->getFileSize(filePath);
    std::uint64_t const chunkSize = options_->storageOptions.fileChunkSize;
    std::uint64_t listed = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::uint64_t const start = i * chunkSize;
        // The start is compared with the size first, because size - start is unsigned and would
        // wrap.
        if (start >= size || blocks[i].name != BlobHelper::getChunkName(static_cast<int>(i)) ||
            blocks[i].size != std::min(chunkSize, size - start)) {
            logger_.information(
                "BlobPush file '%s': uncommitted blocks are not this file's, uploading from block 0",
                blobName);
            return;
        }
        listed += blocks[i].size;
    }
    offset = listed;
    count = static_cast<unsigned>(blocks.size());
}

bool FileUploader::uploadChunks(std::string const& projectId, std::string const& url,
                                std::string const& filePath, std::string const& blobName,
                                std::uint64_t const& startOffset, unsigned firstBlock, unsigned& sent)
{
    StorageOptions const& storage = options_->storageOptions;
    std::uint64_t offset = startOffset;
    unsigned const n = blobHelper_->getNumberOfChunks(filePath, storage.fileChunkSize, offset);
    std::uint64_t const size = blobHelper_->getFileSize(filePath);
    sent = 0;
    // The storage already holds every block, as after a run that failed at the block list. That is
    // success, and the caller still has to merge.
    if (n == 0) {
        return true;
    }
    while (cancelled_ == 0) {
        Poco::Timestamp const t0;
        // Numbering continues behind the blocks found in the storage, so ids stay in step with
        // file positions.
        putFileRequest_->execute(url, filePath, blobName, offset, static_cast<int>(firstBlock + sent));
        Poco::Timestamp const t1;
        // The last block may be short; the limit keeps the progress text from passing the file
        // size.
        offset = std::min<std::uint64_t>(offset + storage.fileChunkSize, size);
        if (options_->progressReport && transferStatus_ != nullptr) {
            transferStatus_->setRequestStatus(
                filePath, blobName, projectId, progress,
                Poco::format("%s/%s", std::to_string(offset), std::to_string(size)));
        }
        long const wait = throttleWaitMilliseconds(storage.throttle, storage.fileChunkSize, t1 - t0);
        if (wait > 0 && cancelled_ == 0) {
            startThrottleTimeout(wait);
        }
        // Counted after the wait, so a block stays counted when a stop cuts the wait short. If it
        // was the last one, the transfer is complete and goes on to the merge.
        if (++sent == n) {
            break;
        }
    }
    return sent == n;
}

void FileUploader::mergeChunks(std::string const& url, std::string const& blobName, unsigned count)
{
    std::vector<std::string> ids;
    ids.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // The ids are computed again from the block numbers, in file order, and must match those
        // the blocks were sent under.
        ids.push_back(BlobHelper::getChunkName(static_cast<int>(i)));
    }
    putBlockListRequest_->execute(url, blobName, ids);
}

// The pause that stretches a block to its time budget. With a throttle of 500000 and blocks of
// 1000000 the budget is 2 * 1000000 microseconds; if sending took 500000, the result is 1500 ms. A
// block slower than its budget gets 0.
long FileUploader::throttleWaitMilliseconds(std::uint32_t throttle, std::uint32_t chunkSize,
                                            std::int64_t elapsedMicroseconds)
{
    if (throttle == 0) {
        return 0;
    }
    // 64 bits, so small throttles do not wrap; the division first, as the budget is defined.
    std::uint64_t const budget = static_cast<std::uint64_t>(1000000u / throttle) * chunkSize;
    std::int64_t const rest = static_cast<std::int64_t>(budget) - elapsedMicroseconds;
    return rest > 0 ? static_cast<long>(rest / 1000) : 0;
}

void FileUploader::startThrottleTimeout(long const& milliseconds)
{
    // Held from the reset until the wait releases it, so onElapsed() cannot set the flag and
    // signal before this thread is waiting.
    Poco::Mutex::ScopedLock lock(throttleMutex_);
    throttleElapsed_ = false;
    throttleTimer_.schedule(new Poco::Util::TimerTaskAdapter<FileUploader>(*this, &FileUploader::onElapsed),
                            Poco::Timestamp() + static_cast<Poco::Timestamp::TimeDiff>(milliseconds) * 1000);
    // The loop guards against wakeups without cause and also ends on a cancel.
    while (!throttleElapsed_ && cancelled_ == 0) {
        throttleCondition_.wait(throttleMutex_);
    }
}

void FileUploader::onElapsed(Poco::Util::TimerTask&)
{
    // Runs in the timer's thread, which must not wait for itself.
    throttleTimer_.cancel(false);
    Poco::Mutex::ScopedLock lock(throttleMutex_);
    throttleElapsed_ = true;
    throttleCondition_.signal();
}

void FileUploader::cancelUpload()
{
    // Waits for a running onElapsed(), which needs throttleMutex_; done with the mutex held, this
    // would deadlock.
    throttleTimer_.cancel(true);
    {
        Poco::Mutex::ScopedLock lock(throttleMutex_);
        // Set under the mutex, so the waiting thread cannot miss the signal between testing the
        // flag and going to sleep.
        cancelled_ = 1;
        throttleCondition_.signal();
    }
    // The request does not exist until init() has run, and a stop may come earlier.
    if (putFileRequest_) {
        putFileRequest_->abort();
    }
}

} // namespace file_transfer
