#pragma once

namespace MAL::UTI {

// Told in the writer's thread that a message was committed; the buffer passes (0, 0).
class RingBufferReaderI
{
public:
    virtual ~RingBufferReaderI() = default;
    virtual void onNewDataAvailable(unsigned short messageId, unsigned int value) = 0;
};

// Watches the writing side of a ring buffer.
class RingBufferConsumerC
{
public:
    virtual void startOfMessage() {}
    virtual void endOfMessage(bool) {}
    virtual void messageData(const unsigned char*, unsigned int) {}

protected:
    ~RingBufferConsumerC() = default;
};

} // namespace MAL::UTI
