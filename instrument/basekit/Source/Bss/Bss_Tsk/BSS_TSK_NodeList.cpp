/*
 * Keeps nodes in a ring closed by a sentinel, so linking and unlinking need no special case for
 * the ends. A node's list pointer decides membership: linkAfter sets it, unlink clears it, and the
 * operations that take a node test it before touching links. The list does not own its nodes.
 */
#include "Bss/Bss_Tsk/BSS_TSK_NodeList.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

namespace BSS::TSK {

NodeC::~NodeC()
{
    // A node destroyed while still listed unlinks itself, so the ring keeps no pointer to it; the
    // sentinel's list pointer stays null, so it skips this.
    NodeC::removeFromList();
}

void NodeC::addTo(ListC* list)
{
    list->add(this);
}

void NodeC::removeFromList()
{
    if (m_poList != nullptr) {
        m_poList->remove(this);
    }
}

ListC::ListC()
{
    m_oSentinel.m_poNext = &m_oSentinel;
    m_oSentinel.m_poPrevious = &m_oSentinel;
}

ListC::~ListC()
{
    ScopedLockC lock(getWriteLock());
    // Nodes are detached, not deleted; with the list pointer cleared, their own destructors later
    // make no call into this list.
    for (NodeC* node = m_oSentinel.m_poNext; node != &m_oSentinel;) {
        NodeC* next = node->m_poNext;
        node->m_poNext = nullptr;
        node->m_poPrevious = nullptr;
        node->m_poList = nullptr;
        node = next;
    }
    m_oSentinel.m_poNext = &m_oSentinel;
    m_oSentinel.m_poPrevious = &m_oSentinel;
    m_iCount = 0;
}

bool ListC::admit(NodeC* node)
{
    if (node == nullptr || node->m_poList == this) {
        return false;
    }
    if (node->m_poList != nullptr) {
        SYS_Panic("W: ~ListC: node in two lists?\r\n", BSS_PANIC_TYPE, 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    return true;
}

void ListC::linkAfter(NodeC* before, NodeC* node)
{
    node->m_poPrevious = before;
    node->m_poNext = before->m_poNext;
    // This must precede the next line: before->m_poNext is still the old successor here. Inserting
    // B after A in A, C points C back to B, then A forward to B.
    before->m_poNext->m_poPrevious = node;
    before->m_poNext = node;
    node->m_poList = this;
    ++m_iCount;
}

void ListC::unlink(NodeC* node)
{
    node->m_poPrevious->m_poNext = node->m_poNext;
    node->m_poNext->m_poPrevious = node->m_poPrevious;
    node->m_poNext = nullptr;
    node->m_poPrevious = nullptr;
    node->m_poList = nullptr;
    --m_iCount;
}

void ListC::add(NodeC* node)
{
    if (!admit(node)) {
        return;
    }
    ScopedLockC lock(getWriteLock());
    // The sentinel's previous is the last node, or the sentinel itself when the list is empty, so
    // both cases append.
    linkAfter(m_oSentinel.m_poPrevious, node);
}

void ListC::insertBefore(NodeC* existing, NodeC* node)
{
    if (existing == nullptr || existing->m_poList != this || !admit(node)) {
        return;
    }
    ScopedLockC lock(getWriteLock());
    linkAfter(existing->m_poPrevious, node);
}

void ListC::insertAfter(NodeC* existing, NodeC* node)
{
    if (existing == nullptr || existing->m_poList != this || !admit(node)) {
        return;
    }
    ScopedLockC lock(getWriteLock());
    linkAfter(existing, node);
}

void ListC::remove(NodeC* node)
{
    if (node == nullptr) {
        return;
    }
    ScopedLockC lock(getWriteLock());
    if (m_iCount > 0 && node->m_poList == this) {
        unlink(node);
    }
}

void ListC::removeWhileTraversing(NodeC* node)
{
    if (node == nullptr || node->m_poList != this) {
        return;
    }
    if (isWriteLockActive()) {
        unlink(node);
        return;
    }
    // The read lock is given up before the write lock is taken, so another thread can unlink the
    // node in between; hence the second membership test. Unlinking clears the node's links, so a
    // walker must fetch its neighbour before this call.
    exitRead();
    enterWrite();
    if (node->m_poList == this) {
        unlink(node);
    }
    exitWrite();
    enterRead();
}

NodeC* ListC::getFirst() const
{
    return m_iCount > 0 ? m_oSentinel.m_poNext : nullptr;
}

NodeC* ListC::getLast() const
{
    return m_iCount > 0 ? m_oSentinel.m_poPrevious : nullptr;
}

NodeC* ListC::getNext(const NodeC* node) const
{
    // The sentinel is turned into null, which ends a caller's walk.
    if (node == nullptr || node->m_poList != this || node->m_poNext == &m_oSentinel) {
        return nullptr;
    }
    return node->m_poNext;
}

NodeC* ListC::getPrevious(const NodeC* node) const
{
    if (node == nullptr || node->m_poList != this || node->m_poPrevious == &m_oSentinel) {
        return nullptr;
    }
    return node->m_poPrevious;
}

} // namespace BSS::TSK
