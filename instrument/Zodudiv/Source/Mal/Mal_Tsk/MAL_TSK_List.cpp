/*
 * Keeps nodes in a circular chain through a sentinel, so inserting and removing need no special
 * case for either end. Changes to the links take the write lock, and each node records its list so
 * that it can leave by itself when destroyed.
 */
#include "Mal/Mal_Tsk/MAL_TSK_List.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "MAL_TSK_Mutex.h"

namespace MAL::TSK {

NodeC::~NodeC()
{
    removeFromList();
}

void NodeC::addTo(ListC* list)
{
    if (list != nullptr) {
        list->add(this);
    }
}

void NodeC::removeFromList()
{
    if (m_poList != nullptr) {
        m_poList->remove(this);
    }
}

ListC::ListC()
{
    // An empty list is a sentinel linked to itself.
    m_oSentinel.m_poNext = &m_oSentinel;
    m_oSentinel.m_poPrevious = &m_oSentinel;
}

ListC::~ListC()
{
    MutexGuardC guard(getWriteLock());
    for (NodeC* node = m_oSentinel.m_poNext; node != &m_oSentinel;) {
        NodeC* next = node->m_poNext;
        // Without this, a node outliving the list would call into it from its own destructor.
        node->m_poList = nullptr;
        node = next;
    }
}

// Both neighbours must be linked already, the node must be in no list, and the caller holds the
// write lock.
void ListC::link(NodeC* before, NodeC* node)
{
    // node goes between before->previous and before
    node->m_poNext = before;
    // The old previous node must be read before the last link below is overwritten.
    node->m_poPrevious = before->m_poPrevious;
    before->m_poPrevious->m_poNext = node;
    before->m_poPrevious = node;
    node->m_poList = this;
    ++m_uiCount;
}

void ListC::add(NodeC* node)
{
    if (node == nullptr) {
        SYS_Assert("pNewNode", 0, 0, "Zodudiv/Source/Mal/Mal_Tsk/MAL_TSK_List", 112);
        return;
    }
    if (node->m_poList == this) {
        return;
    }
    MutexGuardC guard(getWriteLock());
    link(&m_oSentinel, node);
}

void ListC::insertBefore(NodeC* position, NodeC* node)
{
    if (node == nullptr || position == nullptr || node->m_poList == this) {
        return;
    }
    MutexGuardC guard(getWriteLock());
    link(position, node);
}

void ListC::insertAfter(NodeC* position, NodeC* node)
{
    if (node == nullptr || position == nullptr || node->m_poList == this) {
        return;
    }
    MutexGuardC guard(getWriteLock());
    // After the last node, the next one is the sentinel, so this appends.
    link(position->m_poNext, node);
}

void ListC::remove(NodeC* node)
{
    if (node == nullptr) {
        return;
    }
    MutexGuardC guard(getWriteLock());
    if (m_uiCount == 0 || node->m_poList != this) {
        return;
    }
    node->m_poPrevious->m_poNext = node->m_poNext;
    node->m_poNext->m_poPrevious = node->m_poPrevious;
    // getNext on a removed node returns null, so a walker must fetch the next node before removing
    // the current one.
    node->m_poNext = nullptr;
    node->m_poPrevious = nullptr;
    node->m_poList = nullptr;
    --m_uiCount;
}

NodeC* ListC::getFirst()
{
    return orNull(m_oSentinel.m_poNext);
}

NodeC* ListC::getNext(NodeC* node)
{
    return node == nullptr ? nullptr : orNull(node->m_poNext);
}

NodeC* ListC::getLast()
{
    return orNull(m_oSentinel.m_poPrevious);
}

NodeC* ListC::getPrevious(NodeC* node)
{
    return node == nullptr ? nullptr : orNull(node->m_poPrevious);
}

unsigned int ListC::getNumOfNodes()
{
    return m_uiCount;
}

} // namespace MAL::TSK
