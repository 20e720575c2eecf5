// Intrusive doubly linked lists. Every node embeds a TLink; the list knows
// the link's offset inside its nodes. The last node's "next" is the list's
// terminator link (minus the offset) with bit 0 set, so walking, linking and
// unlinking never need a search, and unlinking needs no list at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/rtlassert.h"

constexpr uintptr_t LINK_OFFSET_UNINIT = 0xDDDDDDDD;

enum ListLinkType : uint32_t {
    LIST_LINK_AFTER = 1,
    LIST_LINK_BEFORE = 2,
};

struct TLink;
struct TListBase;

void ListLink(TListBase* list, void* node, uint32_t linkType, void* existingNode);
void ListUnlink(TLink* link);
void ListUnlinkAll(TListBase* list);
void* ListSplice(TListBase* dest, TListBase* source, void* afterNode, void* beforeNode, uint32_t linkType,
                 void* destNode);

inline bool TermCheck(uintptr_t value) {
    return (value & 1) != 0;
}

struct TLink {
    TLink* m_prevLink;
    uintptr_t m_nextNode;  // node address, or the encoded terminator (bit 0 set)

    TLink() { InitUnlinked(); }
    ~TLink() { ListUnlink(this); }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    bool IsLinked() const { return m_prevLink != this; }
    void InitUnlinked() {
        m_prevLink = this;
        m_nextNode = (uintptr_t)this | 1;
    }
    // The offset of this link inside its node, recomputed from its neighbour.
    uintptr_t CalcLinkOffset() const { return (uintptr_t)this - (m_prevLink->m_nextNode & ~(uintptr_t)1); }
    TLink* NextLink() const { return (TLink*)((m_nextNode & ~(uintptr_t)1) + CalcLinkOffset()); }
};

struct TListBase {
    uintptr_t m_linkOffset = LINK_OFFSET_UNINIT;
    TLink m_terminator;

    TListBase() = default;
    explicit TListBase(uintptr_t linkOffset) { SetLinkOffset(linkOffset); }
    ~TListBase() {
        if (m_linkOffset != LINK_OFFSET_UNINIT && m_terminator.m_prevLink != &m_terminator)
            ListUnlinkAll(this);
        // The terminator is not a node; keep its destructor from unlinking.
        m_terminator.InitUnlinked();
    }
    TListBase(const TListBase&) = delete;
    TListBase& operator=(const TListBase&) = delete;

    void SetLinkOffset(uintptr_t linkOffset) {
        ASSERT(m_linkOffset == LINK_OFFSET_UNINIT || !HeadNode());
        ASSERT(!(linkOffset & 3));
        m_linkOffset = linkOffset;
        ResetTerminator();
    }
    void ResetTerminator() {
        m_terminator.m_prevLink = &m_terminator;
        m_terminator.m_nextNode = EncodedTerminator();
    }
    uintptr_t EncodedTerminator() const { return ((uintptr_t)&m_terminator - m_linkOffset) | 1; }
    TLink* LinkOf(const void* node) const { return (TLink*)((uintptr_t)node + m_linkOffset); }
    void* NodeOf(const TLink* link) const { return (void*)((uintptr_t)link - m_linkOffset); }

    void* HeadNode() const {
        uintptr_t next = m_terminator.m_nextNode;
        return TermCheck(next) ? nullptr : (void*)next;
    }
    void* TailNode() const {
        TLink* last = m_terminator.m_prevLink;
        return last == &m_terminator ? nullptr : NodeOf(last);
    }
    void* NextNode(const void* node) const {
        ASSERT(node);
        uintptr_t next = LinkOf(node)->m_nextNode;
        return TermCheck(next) ? nullptr : (void*)next;
    }
    void* PrevNode(const void* node) const {
        ASSERT(node);
        TLink* prev = LinkOf(node)->m_prevLink;
        return prev == &m_terminator ? nullptr : NodeOf(prev);
    }
};

template <class T>
class TList : public TListBase {
public:
    TList() = default;
    explicit TList(uintptr_t linkOffset) : TListBase(linkOffset) {}

    T* Head() const { return static_cast<T*>(HeadNode()); }
    T* Tail() const { return static_cast<T*>(TailNode()); }
    T* Next(const T* node) const { return static_cast<T*>(NextNode(node)); }
    T* Prev(const T* node) const { return static_cast<T*>(PrevNode(node)); }
    bool IsEmpty() const { return !HeadNode(); }

    void Link(T* node, uint32_t linkType = LIST_LINK_BEFORE, T* existingNode = nullptr) {
        ListLink(this, node, linkType, existingNode);
    }
    void LinkHead(T* node) { ListLink(this, node, LIST_LINK_AFTER, nullptr); }
    void LinkTail(T* node) { ListLink(this, node, LIST_LINK_BEFORE, nullptr); }
    void Unlink(T* node) { ListUnlink(LinkOf(node)); }
    void UnlinkAll() { ListUnlinkAll(this); }
};

// Byte offset of a link member inside T, for lists made from a member pointer.
template <class T, TLink T::*Member>
uintptr_t ListLinkOffset() {
    alignas(T) static unsigned char probe[sizeof(T)];
    T* node = reinterpret_cast<T*>(probe);
    return (uintptr_t)&(node->*Member) - (uintptr_t)node;
}

// A list whose link offset is fixed by the node type's member.
template <class T, TLink T::*Member>
class TListDeclare : public TList<T> {
public:
    TListDeclare() : TList<T>(ListLinkOffset<T, Member>()) {}
};

// A simpler circular list without terminator: a node alone points to itself
// both ways and has no owner.
template <class T>
struct TRingLink {
    T* m_prev = nullptr;
    T* m_next = nullptr;
    void* m_owner = nullptr;
};

template <class T, TRingLink<T> T::*Member>
void RingInit(T* node) {
    (node->*Member).m_prev = node;
    (node->*Member).m_next = node;
    (node->*Member).m_owner = nullptr;
}

// Puts `node` into the ring after `after`.
template <class T, TRingLink<T> T::*Member>
void RingInsertAfter(T* after, T* node) {
    TRingLink<T>& link = node->*Member;
    link.m_prev = after;
    link.m_next = (after->*Member).m_next;
    ((after->*Member).m_next->*Member).m_prev = node;
    (after->*Member).m_next = node;
    link.m_owner = (after->*Member).m_owner;
}

template <class T, TRingLink<T> T::*Member>
void RingSetOwner(T* node, void* owner) {
    T* cur = node;
    do {
        (cur->*Member).m_owner = owner;
        cur = (cur->*Member).m_next;
    } while (cur != node);
}

template <class T, TRingLink<T> T::*Member>
void RingDissolve(T* node) {
    T* cur = node;
    do {
        T* next = (cur->*Member).m_next;
        RingInit<T, Member>(cur);
        cur = next;
    } while (cur != node);
}
