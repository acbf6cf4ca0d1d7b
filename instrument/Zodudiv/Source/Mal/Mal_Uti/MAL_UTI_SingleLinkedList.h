/*
 * Links nodes into a singly linked list through a pointer stored in each node, so adding and
 * removing allocate nothing. The list appends at its tail, and the iterator walks it and can
 * unlink the node it stands on. A node has a single link, so it can be in one list at a time, and
 * it must be removed before it is destroyed because its destructor does not unlink it.
 */
#pragma once

namespace MAL::UTI {

// A member of a singly linked list; the list owns nothing.
class SingleLinkedNodeC
{
public:
    SingleLinkedNodeC() = default;
    virtual ~SingleLinkedNodeC() = default;
    SingleLinkedNodeC(const SingleLinkedNodeC&) = delete;
    SingleLinkedNodeC& operator=(const SingleLinkedNodeC&) = delete;

private:
    friend class SingleLinkedListC;
    friend class SingleLinkedListIteratorC;
    SingleLinkedNodeC* m_poNext = nullptr;
};

class SingleLinkedListC
{
public:
    void add(SingleLinkedNodeC& node)
    {
        node.m_poNext = nullptr;
        SingleLinkedNodeC** at = &m_poHead;
        while (*at != nullptr) {
            if (*at == &node) {
                return;
            }
            at = &(*at)->m_poNext;
        }
        *at = &node;
    }
    void remove(SingleLinkedNodeC& node)
    {
        // Walks the links rather than the nodes, so removing the head needs no case of its own; a
        // node that is not found leaves the list unchanged.
        for (SingleLinkedNodeC** at = &m_poHead; *at != nullptr; at = &(*at)->m_poNext) {
            if (*at == &node) {
                *at = node.m_poNext;
                node.m_poNext = nullptr;
                return;
            }
        }
    }
    SingleLinkedNodeC* getHead() const { return m_poHead; }
    static SingleLinkedNodeC* next(const SingleLinkedNodeC& node) { return node.m_poNext; }

private:
    SingleLinkedNodeC* m_poHead = nullptr;
};

class SingleLinkedListIteratorC
{
public:
    explicit SingleLinkedListIteratorC(SingleLinkedListC& list) : m_roList(list) {}
    SingleLinkedNodeC* getFirst() { return m_poCurrent = m_roList.getHead(); }
    SingleLinkedNodeC* getNext()
    {
        return m_poCurrent = m_poCurrent == nullptr ? nullptr : SingleLinkedListC::next(*m_poCurrent);
    }
    SingleLinkedNodeC* removeCurrent()
    {
        SingleLinkedNodeC* current = m_poCurrent;
        // Steps on before the removal, because remove clears the link that leads to the next node.
        getNext();
        if (current != nullptr) {
            m_roList.remove(*current);
        }
        return m_poCurrent;
    }

private:
    SingleLinkedListC& m_roList;
    SingleLinkedNodeC* m_poCurrent = nullptr;
};

} // namespace MAL::UTI
