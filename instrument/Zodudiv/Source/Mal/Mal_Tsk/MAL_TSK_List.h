#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_ReaderWriterLock.h"
#include "Mal/Mal_Uti/MAL_UTI_Uncopyable.h"

namespace MAL::TSK {

class ListC;

// A member of at most one intrusive list; leaves its list when destroyed.
class NodeC
{
public:
    NodeC() = default;
    virtual ~NodeC();
    NodeC(const NodeC&) = delete;
    NodeC& operator=(const NodeC&) = delete;

    virtual void addTo(ListC* list);
    virtual void removeFromList();
    ListC* getList() const { return m_poList; }

private:
    friend class ListC;
    NodeC* m_poNext = nullptr;
    NodeC* m_poPrevious = nullptr;
    ListC* m_poList = nullptr;
};

// Doubly linked list around a sentinel; it owns no node. Walkers take no lock.
class ListC : public ReaderWriterLockC, private MAL::UTI::UncopyableC
{
public:
    ListC();
    ~ListC() override;

    virtual void add(NodeC* node);
    virtual void insertBefore(NodeC* position, NodeC* node);
    virtual void insertAfter(NodeC* position, NodeC* node);
    virtual void remove(NodeC* node);
    virtual NodeC* getFirst();
    virtual NodeC* getNext(NodeC* node);
    virtual NodeC* getLast();
    virtual NodeC* getPrevious(NodeC* node);
    virtual unsigned int getNumOfNodes();

private:
    void link(NodeC* before, NodeC* node);
    NodeC* orNull(NodeC* node) { return node == &m_oSentinel ? nullptr : node; }

    NodeC m_oSentinel;
    unsigned int m_uiCount = 0;
};

} // namespace MAL::TSK
