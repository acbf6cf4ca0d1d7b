#include "ReadAheadStorageCache.h"

#include <arvolt/streamcore/Sample.h>
#include <utilh/getWhat.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Timestamp.h>

#include <algorithm>

namespace arvolt {

using Sample = core::streamcore::Sample;

ReadAheadStorageCache::ReadAheadStorageCache(Poco::Logger& logger, Storage& storage, std::string const& key,
                                             StreamType& streamType, unsigned readAhead, unsigned writeCache)
    : storage_(storage), readAheadSize_(std::max(1u, readAhead)), writeCacheSize_(writeCache), key_(key),
      streamType_(&streamType), storeGeneration_(storage.generation()), logger_(logger)
{
    fuzzyRecordsCount();
}

ReadAheadStorageCache::~ReadAheadStorageCache() = default;

ReadAheadStorageCache::Owned ReadAheadStorageCache::ownedCopy(Record const& record)
{
    auto sample = std::make_unique<Sample>(*record.sample);
    auto owned = std::make_unique<Record>(sample.get(), record.changeType, record.callerId);
    sample.release();
    owned->dispose = true;
    return owned;
}

void ReadAheadStorageCache::pushBack(Record const& record)
{
    Poco::Mutex::ScopedLock lock(cacheMutex_);
    writeCache_.push_back(ownedCopy(record));
    auto const size = static_cast<std::uint32_t>(writeCache_.size());
    writeCacheCount_ = size;
    if (size < writeCacheSize_) {
        if (readAheadBuffer_.size() < readAheadSize_ && !moreStored_)
            refillFromWriteCacheToReadAhead(
                std::min(readAheadSize_ - static_cast<std::uint32_t>(readAheadBuffer_.size()), size));
    } else if (!flushRequested_) {
        flushRequested_ = true;
        needsFlush.notify(nullptr);
    }
}

void ReadAheadStorageCache::refillFromWriteCacheToReadAhead(unsigned bound) const
{
    for (std::uint32_t i = copiedCount_; i < bound; ++i) {
        Owned copy = ownedCopy(*writeCache_[i]);
        copiedSamples_.insert(copy->sample);
        readAheadBuffer_.push_back(std::move(copy));
        ++fetchedCount_;
        ++copiedCount_;
    }
}

void ReadAheadStorageCache::followStore() const
{
    unsigned const generation = storage_.generation();
    if (generation == storeGeneration_)
        return;
    storeGeneration_ = generation;
    // Rows read from the replaced store are not in the new one; the write cache is still to write,
    // and its records are copied again as they are read.
    readAheadBuffer_.clear();
    fetchedCount_ = 0;
    copiedCount_ = 0;
    copiedSamples_.clear();
    moreStored_ = true;
    countKnown_ = false;
}

bool ReadAheadStorageCache::fillIfEmpty() const
{
    followStore();
    if (readAheadBuffer_.empty()) {
        deleteDelivered();
        // A block whose every row was refused says nothing of the rows behind it: read on. Refused
        // rows leave the queue, so every turn reads further.
        while (readAhead(readAheadSize_) > 0 && readAheadBuffer_.empty()) {
        }
    }
    return !readAheadBuffer_.empty();
}

bool ReadAheadStorageCache::recordAvailable()
{
    Poco::Mutex::ScopedLock lock(cacheMutex_);
    return fillIfEmpty();
}

ReadAheadStorageCache::Record ReadAheadStorageCache::front() const
{
    Poco::Mutex::ScopedLock lock(cacheMutex_);
    fillIfEmpty();
    Record const& front = *readAheadBuffer_.front();
    auto sample = std::make_unique<Sample>(*front.sample);
    Record copy(sample.get(), front.changeType, front.callerId);
    sample.release();
    return copy;
}

unsigned ReadAheadStorageCache::readAhead(unsigned n) const
{
    unsigned refused = 0;
    {
        std::vector<Storage::Record> stored;
        {
            Poco::Mutex::ScopedLock lock(storageMutex_);
            stored = storage_.front(key_, n);
        }
        // Read from the front with nothing buffered: delivered rows that a failed delete left in
        // the store come back, and must be counted once, as what this read returned.
        if (readAheadBuffer_.empty())
            fetchedCount_ = 0;
        fetchedCount_ += static_cast<std::uint32_t>(stored.size());
        Poco::Timestamp const now;
        for (auto const& row : stored) {
            std::string problem;
            std::unique_ptr<Sample> sample;
            if (row.metadata.empty()) {
                problem = "its metadata is empty";
            } else {
                try {
                    sample = std::make_unique<Sample>(streamType_, row.data, now);
                } catch (std::exception const& e) {
                    problem = "its bytes do not fit the stream type: " + utilh::getWhat(e);
                }
            }
            if (!problem.empty()) {
                Poco::Mutex::ScopedLock lock(storageMutex_);
                storage_.reject(key_, row.id, problem);
                --fetchedCount_;
                ++refused;
                continue;
            }
            auto record = std::make_unique<Record>(
                sample.get(), static_cast<StreamStorage::StreamChangeType>(row.metadata[0]), CallerId());
            sample.release();
            record->dispose = true;
            readAheadBuffer_.push_back(std::move(record));
        }
        refillFromWriteCacheToReadAhead(
            std::min(readAheadSize_ - static_cast<std::uint32_t>(readAheadBuffer_.size()),
                     static_cast<std::uint32_t>(writeCache_.size())));
        Poco::Mutex::ScopedLock lock(storageMutex_);
        countKnown_ = false;
        moreStored_ = storage_.moreRecordsAvailable(key_, fetchedCount_ - copiedCount_);
    }
    return refused;
}

void ReadAheadStorageCache::popFront()
{
    Poco::Mutex::ScopedLock lock(cacheMutex_);
    followStore();
    if (readAheadBuffer_.empty())
        return;
    Sample const* front = readAheadBuffer_.front()->sample;
    if (!writeCache_.empty() && copiedSamples_.erase(front) > 0) {
        // Delivered before it was written: it never reaches the store.
        writeCache_.pop_front();
        writeCacheCount_ = static_cast<std::uint32_t>(writeCache_.size());
        --fetchedCount_;
        --copiedCount_;
    }
    readAheadBuffer_.pop_front();
    if (readAheadBuffer_.empty()) {
        try {
            deleteDelivered();
        } catch (Storage::StorageErrorException const&) {
            // The record is delivered; the delete is tried again before the next read.
        }
    }
}

void ReadAheadStorageCache::flushRead()
{
    Poco::Mutex::ScopedLock lock(cacheMutex_);
    followStore();
    deleteDelivered();
}

void ReadAheadStorageCache::deleteDelivered() const
{
    auto const buffered = static_cast<std::uint32_t>(readAheadBuffer_.size());
    if (fetchedCount_ <= buffered)
        return;
    Poco::Mutex::ScopedLock storeLock(storageMutex_);
    unsigned const deleted = storage_.popFront(key_, fetchedCount_ - buffered);
    fetchedCount_ = buffered;
    storedCount_ -= std::min<std::uint32_t>(storedCount_, deleted);
}

void ReadAheadStorageCache::flushWrite()
{
    Poco::Mutex::ScopedLock lock(cacheMutex_);
    followStore();
    flushRequested_ = false;
    if (writeCache_.empty())
        return;
    std::vector<Storage::Record> records;
    records.reserve(writeCache_.size());
    for (auto const& record : writeCache_) {
        Storage::Record stored;
        stored.metadata.push_back(static_cast<unsigned char>(record->changeType));
        record->sample->Serialize(stored.data);
        records.push_back(std::move(stored));
    }
    try {
        Poco::Mutex::ScopedLock storeLock(storageMutex_);
        storage_.pushBack(key_, records);
    } catch (Storage::StorageErrorException const&) {
        // The caller retries; pushes meanwhile would only repeat the failing transaction.
        flushRequested_ = true;
        throw;
    }
    if (storage_.generation() == storeGeneration_)
        storedCount_ += static_cast<std::uint32_t>(records.size());
    else
        countKnown_ = false;
    writeCache_.clear();
    writeCacheCount_ = 0;
    copiedSamples_.clear();
    copiedCount_ = 0;
    moreStored_ = true;
}

void ReadAheadStorageCache::clear()
{
    Poco::Mutex::ScopedLock lock(cacheMutex_);
    Poco::Mutex::ScopedLock storeLock(storageMutex_);
    readAheadBuffer_.clear();
    writeCache_.clear();
    writeCacheCount_ = 0;
    fetchedCount_ = 0;
    copiedCount_ = 0;
    copiedSamples_.clear();
    moreStored_ = true;
    countKnown_ = false;
}

std::uint32_t ReadAheadStorageCache::fuzzyRecordsCount() const
{
    try {
        if (!countKnown_) {
            Poco::Mutex::ScopedLock lock(storageMutex_, 100);
            storedCount_ = storage_.recordsCount(key_);
            countKnown_ = true;
        }
        countFailing_ = false;
    } catch (Poco::TimeoutException const& e) {
        if (logger_.warning())
            logger_.warning("ReadAheadStorageCache could not get records count: " + e.message());
    } catch (Storage::StorageErrorException const& e) {
        // Asked again after the next read from the store, not on every push meanwhile.
        countKnown_ = true;
        if (!countFailing_.exchange(true) && logger_.error())
            logger_.error("fuzzyRecordsCount: database Storage Error reason: " + utilh::getWhat(e));
    }
    return storedCount_ + writeCacheCount_;
}

std::uint32_t ReadAheadStorageCache::unwrittenCount() const
{
    return writeCacheCount_;
}

} // namespace arvolt
