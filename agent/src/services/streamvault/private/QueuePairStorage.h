#pragma once

#include "StreamStorage.h"

#include <cstdint>

namespace arvolt {

// The ten queue calls of a storage whose two queues work alike: each goes to the derived storage's
// queue object incoming_ or outgoing_, whose type answers pushBack, front, popFront,
// recordAvailable and count. Bound at compile time, so a call costs what the storage's own did.
template <class Derived> class QueuePairStorage : public StreamStorage
{
public:
    void pushBackIncoming(Record const& record) override { self().incoming_.pushBack(record); }
    Record copyFrontIncoming() const override { return self().incoming_.front(); }
    void popFrontIncoming() override { self().incoming_.popFront(); }
    bool recordAvailableIncoming() override { return self().incoming_.recordAvailable(); }
    std::uint32_t recordsCountIncoming() override { return self().incoming_.count(); }

    void pushBackOutcoming(Record const& record) override { self().outgoing_.pushBack(record); }
    Record copyFrontOutcoming() const override { return self().outgoing_.front(); }
    void popFrontOutcoming() override { self().outgoing_.popFront(); }
    bool recordAvailableOutcoming() override { return self().outgoing_.recordAvailable(); }
    std::uint32_t recordsCountOutcoming() override { return self().outgoing_.count(); }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    Derived const& self() const { return static_cast<Derived const&>(*this); }
};

} // namespace arvolt
