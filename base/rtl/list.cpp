/*
 * Links, unlinks and splices nodes of intrusive lists by rewriting the pointers of their
 * neighbours, without allocating or searching. The terminator link closes a list into a ring, so
 * an empty list, the head and the tail need no branches of their own. A next field holds a node
 * address but a previous field holds a link address, so lists that exchange nodes must share one
 * link offset.
 */
#include "base/rtl/list.h"

namespace {

// Takes a node address or the encoded terminator. The latter had the offset subtracted, so adding
// it back gives the terminator link itself.
inline TLink* LinkAt(uintptr_t nextValue, uintptr_t linkOffset) {
    return (TLink*)((nextValue & ~(uintptr_t)1) + linkOffset);
}

}  // namespace

void ListUnlink(TLink* link) {
    if (!link->IsLinked())
        return;
    TLink* prev = link->m_prevLink;
    // NextLink derives the offset from prev's next field, so it must run before that field is
    // rewritten.
    TLink* next = link->NextLink();
    next->m_prevLink = prev;
    prev->m_nextNode = link->m_nextNode;
    link->InitUnlinked();
}

void ListLink(TListBase* list, void* node, uint32_t linkType, void* existingNode) {
    ASSERT(node != existingNode);
    uintptr_t linkOffset = list->m_linkOffset;
    ASSERTMSG(linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    ASSERTMSG((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE),
              "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
    TLink* s = list->LinkOf(node);
    ASSERTMSG(!((uintptr_t)s & 3), "!((unsigned_ptr)this & 3)");
    TLink* q = existingNode ? list->LinkOf(existingNode) : &list->m_terminator;
    // The node may still be linked, here or in another list. It leaves first, so that q's
    // neighbours are read correctly below even if the node stood beside q.
    ListUnlink(s);
    if (linkType == LIST_LINK_AFTER) {
        ASSERT(linkOffset == q->CalcLinkOffset());
        s->m_prevLink = q;
        s->m_nextNode = q->m_nextNode;
        LinkAt(q->m_nextNode, linkOffset)->m_prevLink = s;
        q->m_nextNode = (uintptr_t)node;
    } else {
        TLink* p = q->m_prevLink;
        s->m_prevLink = p;
        s->m_nextNode = p->m_nextNode;
        p->m_nextNode = (uintptr_t)node;
        q->m_prevLink = s;
    }
}

void ListUnlinkAll(TListBase* list) {
    uintptr_t linkOffset = list->m_linkOffset;
    uintptr_t next = list->m_terminator.m_nextNode;
    while (!TermCheck(next)) {
        TLink* link = LinkAt(next, linkOffset);
        uintptr_t following = link->m_nextNode;
        link->m_prevLink = link;
        // This tags the node's address, not the link's; NextLink still leads back to the link, and
        // IsLinked tests the previous link alone.
        link->m_nextNode = next | 1;
        next = following;
    }
    list->ResetTerminator();
}

// Moves the nodes strictly between afterNode and beforeNode: from A B C D with A and D given, B
// and C move and D is returned. A null afterNode starts at the head; a null beforeNode runs
// through the tail and returns null.
void* ListSplice(TListBase* dest, TListBase* source, void* afterNode, void* beforeNode, uint32_t linkType,
                 void* destNode) {
    uintptr_t linkOffset = dest->m_linkOffset;
    TLink* f = afterNode ? source->LinkOf(afterNode) : &source->m_terminator;
    TLink* b = beforeNode ? source->LinkOf(beforeNode) : &source->m_terminator;
    if (b->m_prevLink == f)
        return beforeNode;

    TLink* sourceTerminator = &source->m_terminator;
    ASSERTMSG(sourceTerminator != &dest->m_terminator, "sourceTerminator != &m_terminator");
    ASSERTMSG(linkOffset == source->m_linkOffset, "m_linkOffset == list->m_linkOffset");
    uintptr_t firstNode = f->m_nextNode;
    ASSERTMSG(!TermCheck(firstNode), "firstNode");
    TLink* firstLink = LinkAt(firstNode, linkOffset);
    TLink* beforeLink = b;
    ASSERT(firstLink != beforeLink);
    TLink* last = b->m_prevLink;
    uintptr_t lastNextNode = last->m_nextNode;
    ASSERT(lastNextNode);

    TLink* r;
    TLink* q;
    switch (linkType) {
        case LIST_LINK_AFTER:
            r = destNode ? dest->LinkOf(destNode) : &dest->m_terminator;
            q = LinkAt(r->m_nextNode, linkOffset);
            break;
        case LIST_LINK_BEFORE:
            q = destNode ? dest->LinkOf(destNode) : &dest->m_terminator;
            r = q->m_prevLink;
            break;
        default:
            ASSERT_SWITCH(linkType);
    }

    firstLink->m_prevLink = r;
    // Must copy r's next before r is pointed at the first moved node. For an empty dest this
    // copies its encoded terminator.
    last->m_nextNode = r->m_nextNode;
    q->m_prevLink = last;
    r->m_nextNode = firstNode;
    f->m_nextNode = lastNextNode;
    b->m_prevLink = f;
    return TermCheck(lastNextNode) ? nullptr : (void*)lastNextNode;
}
