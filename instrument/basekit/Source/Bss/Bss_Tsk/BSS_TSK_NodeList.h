#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_ReaderWriterLock.h"

namespace BSS::TSK {

class ListC;

// An element of an intrusive list: it carries its own links and knows its list (at most one).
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

// Intrusive doubly linked list; it is its own reader-writer lock. Links change under the write lock;
// a caller that walks the list holds the read lock meanwhile.
class ListC : public ReaderWriterLockC
{
public:
    ListC();
    ~ListC() override;

    virtual void add(NodeC* node);
    virtual void insertBefore(NodeC* existing, NodeC* node);
    virtual void insertAfter(NodeC* existing, NodeC* node);
    virtual void remove(NodeC* node);
    // Unlinks a node while the caller holds the read lock.
    virtual void removeWhileTraversing(NodeC* node);
    virtual NodeC* getFirst() const;
    virtual NodeC* getNext(const NodeC* node) const;
    virtual NodeC* getLast() const;
    virtual NodeC* getPrevious(const NodeC* node) const;
    virtual int getNumOfNodes() const { return m_iCount; }

private:
    // A node that is not yet in this list; a node of another list is fatal.
    bool admit(NodeC* node);
    void linkAfter(NodeC* before, NodeC* node);
    void unlink(NodeC* node);

    NodeC m_oSentinel;
    int m_iCount = 0;
};

// A node that carries a pointer to an object that is not itself a node.
template <typename T> class ParamNodeC : public NodeC
{
public:
    explicit ParamNodeC(T* param = nullptr) : m_pParam(param) {}
    T* getParam() const { return m_pParam; }
    void setParam(T* param) { m_pParam = param; }

private:
    T* m_pParam;
};

} // namespace BSS::TSK
