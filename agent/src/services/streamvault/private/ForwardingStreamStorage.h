#pragma once

#include "StreamStorage.h"

#include <cstdint>
#include <memory>

namespace arvolt {

// A storage in front of another: every call goes on to the storage beneath, and its wish to be
// flushed is raised here too. A decorator overrides only the calls it changes.
class ForwardingStreamStorage : public StreamStorage
{
public:
    explicit ForwardingStreamStorage(std::shared_ptr<StreamStorage> storage);
    ~ForwardingStreamStorage() override;

    void pushBackIncoming(Record const& record) override { storage_->pushBackIncoming(record); }
    Record copyFrontIncoming() const override { return storage_->copyFrontIncoming(); }
    void popFrontIncoming() override { storage_->popFrontIncoming(); }
    bool recordAvailableIncoming() override { return storage_->recordAvailableIncoming(); }
    std::uint32_t recordsCountIncoming() override { return storage_->recordsCountIncoming(); }
    void pushBackOutcoming(Record const& record) override { storage_->pushBackOutcoming(record); }
    Record copyFrontOutcoming() const override { return storage_->copyFrontOutcoming(); }
    void popFrontOutcoming() override { storage_->popFrontOutcoming(); }
    bool recordAvailableOutcoming() override { return storage_->recordAvailableOutcoming(); }
    std::uint32_t recordsCountOutcoming() override { return storage_->recordsCountOutcoming(); }
    void flush() override { storage_->flush(); }
    void truncate() override { storage_->truncate(); }
    std::uint32_t flushFrequency() const override { return storage_->flushFrequency(); }
    bool needsBackgroundThread() const override { return storage_->needsBackgroundThread(); }
    BufferedStreamStats* stats() const override { return storage_->stats(); }
    void setStats(BufferedStreamStats* stats) override { storage_->setStats(stats); }

    void onNeedsFlush(void const* sender);
    // The storage beneath.
    std::shared_ptr<StreamStorage> inner() const;

protected:
    std::shared_ptr<StreamStorage> const storage_;
};

} // namespace arvolt
