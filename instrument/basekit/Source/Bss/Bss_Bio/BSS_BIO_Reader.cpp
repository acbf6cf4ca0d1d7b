/*
 * Keeps the list of consumers and walks it under the list's read lock to deliver data or a reset.
 * The calls run in the caller's thread, so a slow consumer delays those behind it.
 */
#include "Bss/Bss_Bio/BSS_BIO_Reader.h"

namespace BSS::BIO {

namespace {

// Holds a list's read lock for a scope.
class ReadScope
{
public:
    explicit ReadScope(BSS::TSK::ListC& list) : m_roList(list) { m_roList.enterRead(); }
    // Releases the lock also when a consumer throws.
    ~ReadScope() { m_roList.exitRead(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    BSS::TSK::ListC& m_roList;
};

} // namespace

ReaderC::ReaderC() : m_oReaderSubject(0) {}

ReaderC::~ReaderC() = default;

void ReaderC::attach(ReadConsumerC* consumer)
{
    m_oConsumers.add(consumer);
}

void ReaderC::detach(ReadConsumerC* consumer)
{
    m_oConsumers.remove(consumer);
}

// Leaves the list while handleToConsumers is still walking it and holds the read lock, hence the
// list's separate removal call.
void ReaderC::detachWhileInCallback(ReadConsumerC* consumer)
{
    m_oConsumers.removeWhileTraversing(consumer);
}

void ReaderC::handleToConsumers(const unsigned char* data, unsigned short length)
{
    ReadScope scope(m_oConsumers);
    for (BSS::TSK::NodeC* node = m_oConsumers.getFirst(); node != nullptr;) {
        // Fetched before the call, because the consumer may take itself out of the list inside it.
        BSS::TSK::NodeC* next = m_oConsumers.getNext(node);
        static_cast<ReadConsumerC*>(node)->procReadData(data, length);
        node = next;
    }
}

void ReaderC::resetConsumers()
{
    ReadScope scope(m_oConsumers);
    for (BSS::TSK::NodeC* node = m_oConsumers.getFirst(); node != nullptr;) {
        BSS::TSK::NodeC* next = m_oConsumers.getNext(node);
        static_cast<ReadConsumerC*>(node)->reset();
        node = next;
    }
}

} // namespace BSS::BIO
