#pragma once

#include <utility>

namespace BSS::TSK {

// Payload of notifications and queued commands, always held by boost::shared_ptr.
class MsgObjectI
{
public:
    virtual ~MsgObjectI() = default;
};

// A message object that is a T.
template <typename T> class MsgObjectT : public MsgObjectI, public T
{
public:
    template <typename... Args> explicit MsgObjectT(Args&&... args) : T(std::forward<Args>(args)...) {}
};

} // namespace BSS::TSK
