// The frame records, their ids and the tree: creation and destruction order,
// child and depth orders, lookups, popups and overlays, state bits and the
// virtual screen.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/rtl/str.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"

namespace {

// Creates and destroys the frame tree and answers lookups in it by id, child code, name hash,
// sibling order and popup order. Creation enters a record in the id table, its parent's two
// sibling lists and the lookup maps before its procedures get messages; destruction works from the
// children upwards and undoes those entries. Message handlers can destroy frames in the middle of
// either path, so the code keeps a frame's id and tests it again after such calls. A released id
// stays unusable until FrameFreeReleasedIds runs, and that is what makes those tests reliable. The
// root must be created before other frames.
Frame* const RELEASED = reinterpret_cast<Frame*>(~(uintptr_t)0);

// Id table: entry 0 is null; an entry is a record, RELEASED or null (free).
TArray<Frame*> s_refArray;
TArray<FrameId> s_freeIds;
// Ids given back since the last FrameFreeReleasedIds. Their entries hold RELEASED, so they fail
// FrameIsValid and are not handed out yet.
TArray<FrameId> s_released;

using CodeKey = std::pair<const FrameRelationPart*, int32_t>;
using NameKey = std::pair<const FrameRelationPart*, uint32_t>;
// Siblings may share a code, so the value is a list in creation order and FrameFindChild answers
// with the oldest. RelationTearDown erases a list that becomes empty, so front() has an element
// and an empty map means that no frame is registered.
std::map<CodeKey, std::vector<Frame*>> s_codeTable;
// The first sibling with a given name hash owns the entry. A later one with the same hash is not
// entered, and does not take over when the owner goes.
std::map<NameKey, Frame*> s_nameTable;
Frame* s_root;

std::vector<Frame*> s_popupTable;  // popup order, the last on top
std::vector<Frame*> s_overlayTable;
Frame* s_dragFrame;

uint32_t s_screenPixels[2] = {1024, 768};
float s_screenSize[2] = {1024.0f, 768.0f};
// The reciprocal of the interface scale after FrameApplyScreenSize has adjusted it. The extra
// enlargement for small screens goes into s_screenSize but not into this value.
float s_pixelUnit = 1.0f;

// Measures how far the relation part lies from the start of a Frame. The buffer lends its address
// only; no Frame is constructed in it.
uintptr_t RelationOffset() {
    alignas(Frame) static unsigned char probe[sizeof(Frame)];
    Frame* frame = reinterpret_cast<Frame*>(probe);
    return (uintptr_t)&frame->relation - (uintptr_t)frame;
}

const uintptr_t s_relationOffset = RelationOffset();

// Tells walk markers from frames within a sibling list. A marker keeps its list's frame in its
// owner field and leaves m_parent null, while NewRecord sets a child's m_parent before linking it.
// The root has no parent either, but it is in no sibling list.
bool IsMarker(const FrameRelationPart* rel) {
    return !rel->m_parent;
}

// The search includes rel itself, so callers pass the list's end or the neighbour they have
// already stepped to. The result is null when nothing but markers remains in that direction.
Frame* SkipMarkers(const TList<FrameRelationPart>& list, FrameRelationPart* rel, bool forward) {
    while (rel && IsMarker(rel))
        rel = forward ? list.Next(rel) : list.Prev(rel);
    return rel ? FrameFromRelation(rel) : nullptr;
}

// The frame must not be in the depth list yet, and its m_layer must already be set. It lands
// behind siblings of the same layer: with layers 0, 5, 10 a new 5 stops at the old 5 and is linked
// before the 10.
void InsertByLayer(FrameRelationPart* parent, FrameRelationPart* rel) {
    // Before the first entry of a greater layer. Siblings mostly arrive in
    // layer order, so the place is found from the tail: back over greater
    // layers and markers, then forward over the markers that precede it.
    TList<FrameRelationPart>& list = parent->m_depthList;
    FrameRelationPart* stop = list.Tail();
    while (stop && (IsMarker(stop) || stop->m_layer > rel->m_layer))
        stop = list.Prev(stop);
    // Without a stop every sibling has a greater layer, so the search for the successor begins at
    // the head.
    FrameRelationPart* next = stop ? list.Next(stop) : list.Head();
    // The newcomer goes behind markers that follow the stop. With A, marker, B it becomes A,
    // marker, new, B, so a forward walk that has just returned A still meets the new frame.
    while (next && IsMarker(next))
        next = list.Next(next);
    if (next)
        list.Link(rel, LIST_LINK_BEFORE, next);
    else
        list.LinkTail(rel);
}

bool IsTooltipFrame(const Frame* frame) {
    return frame->relation.m_parent == &s_root->relation && frame->relation.m_code == -1;
}

void SendPopupActivation(Frame* frame, uint32_t activated) {
    FrameMsgDispatch(frame, FRAME_MSG_POPUP_ACTIVATE, activated, 0);
}

// Puts the node directly above the entry at targetIndex, which must belong to another frame. The
// node has to be in the table already, since the search relies on finding it.
void MoveAbove(Frame* node, size_t targetIndex) {
    std::vector<Frame*>& t = s_popupTable;
    size_t from = 0;
    while (t[from] != node)
        ++from;
    t.erase(t.begin() + (ptrdiff_t)from);
    // Erasing an entry below the target shifts the target down by one. In [A, B, C], moving A
    // above index 2 leaves [B, C] with the target at 1, and inserting at 2 gives [B, C, A].
    if (from < targetIndex)
        --targetIndex;
    t.insert(t.begin() + (ptrdiff_t)targetIndex + 1, node);
}

// Deactivates the last frame of the popup table, then raises the node and activates it; a null
// node stops after the deactivation. Both messages run handlers, so callers must not keep
// iterators or indices into s_popupTable across this call.
void ActivatePopupNode(Frame* node) {
    if (!s_popupTable.empty())
        SendPopupActivation(s_popupTable.back(), 0);
    if (!node)
        return;
    // The deactivation may have destroyed the popup being activated.
    FrameId id = node->msg.m_id;
    if (!FrameIsValid(id) || FrameFromId(id) != node)
        return;
    std::vector<Frame*>& t = s_popupTable;
    ASSERTMSG(!t.empty(), "testNode");
    bool relinked = false;
    if (IsTooltipFrame(node)) {
        if (t.back() != node) {
            MoveAbove(node, t.size() - 1);
            relinked = true;
        }
    } else if (node == s_dragFrame) {
        if (t.size() >= 2 && t[t.size() - 2] != s_dragFrame) {
            std::swap(t[t.size() - 2], t[t.size() - 1]);
            relinked = true;
        }
    } else {
        // An ordinary popup rises above the highest other ordinary popup and so stays below
        // tooltips and the drag frame stacked over that one. With [A, B, tip], activating A skips
        // the tip, finds B at index 1 and gives [B, A, tip].
        for (size_t i = t.size(); i-- > 0;) {
            Frame* test = t[i];
            if (test != node && !IsTooltipFrame(test) && test != s_dragFrame) {
                MoveAbove(node, i);
                relinked = true;
                break;
            }
        }
    }
    // Sent after the reordering, so the handler sees the final popup order.
    SendPopupActivation(node, 1);
    if (relinked)
        FrameRenderListInvalidate();
}

void Unregister(Frame* frame) {
    if (frame->styles & FRAME_STYLE_POPUP) {
        auto it = std::find(s_popupTable.begin(), s_popupTable.end(), frame);
        ASSERTMSG(it != s_popupTable.end(), "thisNode");
        // The top popup hands activation to the one below while it is still in the table itself,
        // so the deactivation message reaches it as the last entry.
        if (s_popupTable.back() == frame)
            ActivatePopupNode(s_popupTable.size() > 1 ? s_popupTable[s_popupTable.size() - 2] : nullptr);
        // The activation above may have reordered the table, so the earlier iterator cannot be
        // used. With [A, B, C] and C going away, activating B leaves [A, C, B], and C is no longer
        // at the end.
        it = std::find(s_popupTable.begin(), s_popupTable.end(), frame);
        ASSERTMSG(it != s_popupTable.end(), "thisNode");
        s_popupTable.erase(it);
    } else if (frame->styles & FRAME_STYLE_OVERLAY) {
        auto it = std::find(s_overlayTable.begin(), s_overlayTable.end(), frame);
        ASSERTMSG(it != s_overlayTable.end(), "thisNode");
        s_overlayTable.erase(it);
    }
    if (s_dragFrame == frame)
        s_dragFrame = nullptr;
}

void RelationTearDown(Frame* frame) {
    FrameRelationPart* rel = &frame->relation;
    ASSERT(std::find(s_popupTable.begin(), s_popupTable.end(), frame) == s_popupTable.end());
    ASSERT(std::find(s_overlayTable.begin(), s_overlayTable.end(), frame) == s_overlayTable.end());
    auto name = s_nameTable.find({rel->m_parent, rel->m_nameHash});
    // The entry may belong to an older sibling with the same name hash, in which case it must
    // stay.
    if (rel->m_nameHash && name != s_nameTable.end() && name->second == frame)
        s_nameTable.erase(name);
    auto code = s_codeTable.find({rel->m_parent, rel->m_code});
    ASSERT(code != s_codeTable.end());
    std::vector<Frame*>& frames = code->second;
    frames.erase(std::find(frames.begin(), frames.end(), frame));
    if (frames.empty())
        s_codeTable.erase(code);
    if (rel->m_parent) {
        ASSERT(rel->m_childLink.IsLinked() && rel->m_depthLink.IsLinked());
        rel->m_parent->m_depthList.Unlink(rel);
        rel->m_parent->m_childList.Unlink(rel);
    }
    // ForceDestroy takes the children down first, so this is for markers still resting in the
    // lists. Once unlinked, they make FrameAdvanceMarker return null instead of reaching into this
    // record.
    rel->m_childList.UnlinkAll();
    rel->m_depthList.UnlinkAll();
}

}  // namespace

// A record sits in its parent's child list and depth list at the same time, through two separate
// links. Each list must know which link is its own before anything is linked into it.
FrameRelationPart::FrameRelationPart() {
    m_childList.SetLinkOffset(ListLinkOffset<FrameRelationPart, &FrameRelationPart::m_childLink>());
    m_depthList.SetLinkOffset(ListLinkOffset<FrameRelationPart, &FrameRelationPart::m_depthLink>());
}

// Valid only for a relation part embedded in a Frame. Neither null nor a marker's relation may be
// passed, because the offset is subtracted without a check; SkipMarkers filters both out.
Frame* FrameFromRelation(const FrameRelationPart* relation) {
    return reinterpret_cast<Frame*>((uintptr_t)relation - s_relationOffset);
}

// Reuses a freed id if there is one and otherwise extends the table. On an empty table entry 0 is
// filled with null first, so the first frame gets id 1 and id 0 can stand for no frame.
FrameId FrameIdTake(Frame* frame) {
    if (!s_refArray.Count())
        s_refArray.Add(nullptr);
    if (s_freeIds.Count()) {
        FrameId id = s_freeIds.Pop();
        s_refArray[id] = frame;
        return id;
    }
    s_refArray.Add(frame);
    return s_refArray.Count() - 1;
}

// The entry becomes RELEASED rather than null, and the id waits in s_released. Code that still
// holds the id then sees an invalid frame, not a new one that happens to have the same number.
void FrameIdRelease(FrameId id) {
    s_refArray[id] = RELEASED;
    s_released.Add(id);
}

// Drops the table without touching the records. The next FrameIdTake puts entry 0 back and
// numbering starts again at 1.
void FrameIdsReset() {
    s_refArray.Clear();
    s_freeIds.Clear();
    s_released.Clear();
}

// After this call the ids can be given to new frames. It must not run while a creation or
// destruction is in progress, because those check the id alone after calling handlers and would
// take a new frame with a reused id for their own.
void FrameFreeReleasedIds() {
    for (FrameId id : s_released) {
        ASSERTMSG(s_refArray[id], "m_refArray[index]");
        s_refArray[id] = nullptr;
        s_freeIds.Add(id);
    }
    s_released.Clear();
}

int FrameIsValid(FrameId id) {
    return id < s_refArray.Count() && s_refArray[id] && s_refArray[id] != RELEASED;
}

Frame* FrameFromId(FrameId id) {
    ASSERTMSG(FrameIsValid(id), "Validate(id)");
    return FrameIsValid(id) ? s_refArray[id] : nullptr;
}

FrameId FrameGetId(const Frame* frame) {
    return frame->msg.m_id;
}

Frame* FrameRootOrNull() {
    return s_root;
}

Frame* FrameGetRoot() {
    ASSERTMSG(s_root, "s_codeTable.Head()");
    return s_root;
}

Frame* FrameGetParent(const Frame* frame) {
    return frame->relation.m_parent ? FrameFromRelation(frame->relation.m_parent) : nullptr;
}

// Builds and registers a record without sending it create messages. The maps are keyed by the
// address of the parent's relation part, so a parent has to outlive its children.
static Frame* NewRecord(Frame* parent, uint32_t styles, int32_t childCode, const char16_t* name) {
    Frame* frame = new Frame;
    frame->msg.m_childCode = childCode;
    frame->msg.m_id = FrameIdTake(frame);
    FrameMsgFrameBorn();
    FrameRelationPart* rel = &frame->relation;
    rel->m_parent = parent ? &parent->relation : nullptr;
    rel->m_code = childCode;
    rel->m_nameHash = name ? StrHashI(name) : 0;
    // A frame without a parent is accepted only while no other frame is registered, which keeps
    // the tree to a single root.
    ASSERTMSG(rel->m_parent || s_codeTable.empty(), "m_keyCode.m_parent || !s_codeTable.Head()");
    if (parent) {
        parent->relation.m_childList.LinkTail(rel);
        InsertByLayer(&parent->relation, rel);
    }
    s_codeTable[{rel->m_parent, childCode}].push_back(frame);
    if (name && !s_nameTable.count({rel->m_parent, rel->m_nameHash}))
        s_nameTable[{rel->m_parent, rel->m_nameHash}] = frame;
    frame->styles = styles;
    frame->text = parent ? parent->text : 0;
    FrameRectQueue(frame, false);
    FrameRenderPartCreate(frame);
    FrameContentPartCreate(frame);
    FrameCursorPartCreate(frame);
    FrameMousePartCreated();
    return frame;
}

// The root has no procedures and gets no create messages, so the created flag is set by hand;
// without it FrameObjectDestroy would ignore the root. s_root is still null while NewRecord runs.
Frame* FrameCreateRoot() {
    Frame* root = NewRecord(nullptr, 0, 0, nullptr);
    s_root = root;
    root->state |= FRAME_STATE_CREATED;
    return root;
}

// Returns null if a handler destroyed the frame on the way, so callers must test the result. The
// frame pointer may be used after a handler only once its id has proved valid.
Frame* FrameObjectCreate(Frame* parent, uint32_t styles, int32_t childCode, FrameProc proc, void* createParam,
                         const char16_t* name) {
    if ((styles & FRAME_STYLE_POPUP) && (styles & FRAME_STYLE_OVERLAY))
        FATAL("A frame cannot be both a popup and an overlay.");
    Frame* frame = NewRecord(parent, styles, childCode, name);
    FrameId id = frame->msg.m_id;
    TArray<void*> params;
    FrameMsgBuildClasses(frame, proc, createParam, &params);
    FrameContentAddDarkening(frame);
    FrameKeyClassesBuilt(frame);
    // Closing an earlier menu runs foreign code.
    FrameMouseClassesBuilt(frame);
    if (!FrameIsValid(id))
        return nullptr;
    // Its parent's handlers may tear the new frame down with the parent.
    FrameRectParentSteps(frame);
    if (!FrameIsValid(id))
        return nullptr;
    // The styles are read from the record again, since the calls above received the frame and
    // could have changed them.
    if ((frame->styles & FRAME_STYLE_POPUP) && (frame->styles & FRAME_STYLE_OVERLAY))
        FATAL("A frame cannot be both a popup and an overlay.");
    if (frame->styles & FRAME_STYLE_POPUP) {
        s_popupTable.push_back(frame);
        ActivatePopupNode(frame);
    } else if (frame->styles & FRAME_STYLE_OVERLAY) {
        s_overlayTable.push_back(frame);
    }
    // The state bits are set directly and before the create messages: the handlers find them in
    // place, and no state change is reported.
    if (frame->styles & FRAME_STYLE_HIDDEN)
        frame->state |= FRAME_STATE_HIDDEN;
    if (frame->styles & FRAME_STYLE_DISABLED)
        frame->state |= FRAME_STATE_DISABLED;
    FrameMsgSendCreates(frame, params);
    if (!FrameIsValid(id))
        return nullptr;
    // Until this point FrameObjectDestroy ignores the frame, so a create handler cannot destroy
    // its own frame that way. Destroying the parent still takes it down, through ForceDestroy.
    frame->state |= FRAME_STATE_CREATED;
    FrameMsgNotify(frame, FRAME_NOTIFY_CREATED, 0, 0);
    if (!FrameIsValid(id))
        return nullptr;
    FrameMsgDispatch(frame, FRAME_MSG_CREATED, 0, 0);
    return FrameIsValid(id) ? frame : nullptr;
}

static void ForceDestroy(Frame* frame);

void FrameObjectDestroy(Frame* frame) {
    ASSERTMSG(frame, "frame");
    if (!frame || !(frame->state & FRAME_STATE_CREATED))
        return;
    ForceDestroy(frame);
}

// Destroys the children from last to first and then the frame. It may return with the frame still
// alive and destroyPending set, and is then called again when the child that blocked it has gone.
static void ForceDestroy(Frame* frame) {
    if (frame->tearingDown)
        return;
    FrameId id = frame->msg.m_id;
    // A resumed destruction comes through here a second time, and the remembered bit keeps the
    // notification from being sent twice.
    bool wasDestroying = frame->state & FRAME_STATE_DESTROYING;
    frame->state |= FRAME_STATE_DESTROYING;
    if (!wasDestroying) {
        FrameMsgNotify(frame, FRAME_NOTIFY_DESTROYED, 0, 0);
        if (!FrameIsValid(id))
            return;
    }
    // The last child is looked up afresh in each round, because handlers run by the previous
    // destruction may have changed the list.
    for (;;) {
        Frame* child = SkipMarkers(frame->relation.m_childList, frame->relation.m_childList.Tail(), false);
        if (!child)
            break;
        // A child in its destroy messages cannot go from here; the end of
        // its destruction finishes this one.
        if (child->tearingDown || child->destroyPending) {
            frame->destroyPending = true;
            return;
        }
        // A child still being built is torn down all the same: leaving it
        // would leave it pointing at a freed parent.
        ForceDestroy(child);
        if (!FrameIsValid(id))
            return;
    }
    // Set before Unregister, whose activation messages can already lead back here. A nested call
    // for this frame then returns at once, and one for its parent waits.
    frame->tearingDown = true;
    frame->destroyPending = false;
    Unregister(frame);
    FrameMsgSendDestroys(frame);
    // The parent and its id are fetched while the relation part still exists, since they are
    // needed after the record has been deleted.
    Frame* parent = FrameGetParent(frame);
    FrameId parentId = parent ? parent->msg.m_id : 0;
    FrameKeyTearDown(frame);
    FrameMouseTearDown(frame);
    FrameTextDestroyTags(frame);
    FrameTipTearDown(frame);
    FrameTimerTearDown(frame);
    RelationTearDown(frame);
    FrameRectTearDown(frame);
    FrameNonclientTearDown(frame);
    FrameMsgTearDown(frame);
    FrameMousePartDestroyed(frame);
    FrameLayoutDestroy(frame);
    FrameCursorPartDestroy(frame);
    FrameContentPartDestroy(frame);
    FrameRenderPartDestroy(frame);
    if (frame == s_root)
        s_root = nullptr;
    delete frame;
    if (parent && FrameIsValid(parentId) && parent->destroyPending)
        ForceDestroy(parent);
}

// With a null parent and code 0 this finds the root. Among siblings with the same code the first
// created wins.
Frame* FrameFindChild(const Frame* parent, int32_t childCode) {
    auto it = s_codeTable.find({parent ? &parent->relation : nullptr, childCode});
    return it == s_codeTable.end() ? nullptr : it->second.front();
}

Frame* FrameFindChildByName(const Frame* parent, const char16_t* name) {
    return FrameFindChildByHash(parent, StrHashI(name));
}

// Only hashes are compared, so names that hash alike are the same name here.
Frame* FrameFindChildByHash(const Frame* parent, uint32_t nameHash) {
    auto it = s_nameTable.find({parent ? &parent->relation : nullptr, nameHash});
    return it == s_nameTable.end() ? nullptr : it->second;
}

Frame* FrameFirstChild(const Frame* frame) {
    const TList<FrameRelationPart>& list = frame->relation.m_childList;
    return SkipMarkers(list, list.Head(), true);
}

// The child must have a parent and still be linked. A loop whose body may destroy or reorder
// children needs a marker instead, since the next step is read from the child's own link.
Frame* FrameNextChild(const Frame* child) {
    const TList<FrameRelationPart>& list = child->relation.m_parent->m_childList;
    return SkipMarkers(list, list.Next(&child->relation), true);
}

// The next and previous relations need a reference that is a direct child of the frame; the first
// and last ones ignore it.
Frame* FrameGetRelativeRecord(uint32_t relation, const Frame* frame, const Frame* reference) {
    const FrameRelationPart* rel = &frame->relation;
    const TList<FrameRelationPart>& child = rel->m_childList;
    const TList<FrameRelationPart>& depth = rel->m_depthList;
    auto refRel = [&](const TList<FrameRelationPart>& list) {
        ASSERT(reference);
        const FrameRelationPart* r = &reference->relation;
        ASSERT(r->m_parent == rel);
        (void)list;
        return const_cast<FrameRelationPart*>(r);
    };
    switch (relation) {
        case FRAME_RELATION_DEPTH_FIRST: return SkipMarkers(depth, depth.Head(), true);
        case FRAME_RELATION_CHILD_FIRST: return SkipMarkers(child, child.Head(), true);
        case FRAME_RELATION_DEPTH_NEXT: return SkipMarkers(depth, depth.Next(refRel(depth)), true);
        case FRAME_RELATION_CHILD_LAST: return SkipMarkers(child, child.Tail(), false);
        case FRAME_RELATION_DEPTH_PREV: return SkipMarkers(depth, depth.Prev(refRel(depth)), false);
        case FRAME_RELATION_CHILD_NEXT: return SkipMarkers(child, child.Next(refRel(child)), true);
        case FRAME_RELATION_CHILD_PREV: return SkipMarkers(child, child.Prev(refRel(child)), false);
        case FRAME_RELATION_DEPTH_LAST: return SkipMarkers(depth, depth.Tail(), false);
        default: ASSERT_SWITCH(relation);
    }
}

// The flag is 0 when nothing was found or no reference was given, not just when the layers match.
Frame* FrameGetRelativeLayer(uint32_t relation, const Frame* frame, const Frame* reference, int* layerDiffers) {
    Frame* found = FrameGetRelativeRecord(relation, frame, reference);
    *layerDiffers = found && reference && found->relation.m_layer != reference->relation.m_layer;
    return found;
}

FrameMarker* FrameMarkerCreate() {
    return new FrameMarker;
}

void FrameMarkerDestroy(FrameMarker* marker) {
    delete marker;
}

// Takes the marker out of any list it is in, so one marker can serve several walks in turn. The
// const is cast away because linking the marker changes the frame's own lists. Only the first and
// last relations are accepted as a start.
void FrameMarkerStart(FrameMarker* marker, const Frame* frame, uint32_t relation) {
    ASSERTMSG(marker, "marker");
    ListUnlink(&marker->relation.m_childLink);
    ListUnlink(&marker->relation.m_depthLink);
    auto* owner = const_cast<FrameRelationPart*>(&frame->relation);
    marker->owner = owner;
    switch (relation) {
        case FRAME_RELATION_DEPTH_FIRST: owner->m_depthList.LinkHead(&marker->relation); break;
        case FRAME_RELATION_CHILD_FIRST: owner->m_childList.LinkHead(&marker->relation); break;
        case FRAME_RELATION_CHILD_LAST: owner->m_childList.LinkTail(&marker->relation); break;
        case FRAME_RELATION_DEPTH_LAST: owner->m_depthList.LinkTail(&marker->relation); break;
        default: ASSERT_SWITCH(relation);
    }
}

// Moves the marker past the frame it returns, so the caller may destroy or move that frame and go
// on. From marker, A, B the first step returns A and leaves A, marker, B; if A is destroyed, the
// next step still finds B. At the end it returns null and the marker stays where it is.
Frame* FrameAdvanceMarker(uint32_t relation, FrameMarker* marker) {
    ASSERTMSG(marker, "marker");
    FrameRelationPart* m = &marker->relation;
    // An owner going away unlinks the markers in its lists: a marker out of
    // the list it walks has nothing left to walk, and its owner may be gone.
    const bool depthWalk = relation == FRAME_RELATION_DEPTH_FIRST || relation == FRAME_RELATION_DEPTH_NEXT ||
                           relation == FRAME_RELATION_DEPTH_PREV || relation == FRAME_RELATION_DEPTH_LAST;
    // Which link is tested depends on the walk, so a marker started in the child list yields null
    // for a depth relation, and the reverse.
    if (relation <= FRAME_RELATION_DEPTH_LAST && !(depthWalk ? m->m_depthLink : m->m_childLink).IsLinked())
        return nullptr;
    FrameRelationPart* owner = const_cast<FrameRelationPart*>(marker->owner);
    TList<FrameRelationPart>& child = owner->m_childList;
    TList<FrameRelationPart>& depth = owner->m_depthList;
    Frame* found;
    switch (relation) {
        case FRAME_RELATION_DEPTH_FIRST:
        case FRAME_RELATION_DEPTH_NEXT:
            found = relation == FRAME_RELATION_DEPTH_FIRST ? SkipMarkers(depth, depth.Head(), true)
                                                            : SkipMarkers(depth, depth.Next(m), true);
            if (found) {
                ASSERTMSG(&found->relation != m, "node != existingNode");
                depth.Unlink(m);
                depth.Link(m, LIST_LINK_AFTER, &found->relation);
            }
            return found;
        case FRAME_RELATION_CHILD_FIRST:
        case FRAME_RELATION_CHILD_NEXT:
            found = relation == FRAME_RELATION_CHILD_FIRST ? SkipMarkers(child, child.Head(), true)
                                                            : SkipMarkers(child, child.Next(m), true);
            if (found) {
                child.Unlink(m);
                child.Link(m, LIST_LINK_AFTER, &found->relation);
            }
            return found;
        case FRAME_RELATION_CHILD_LAST:
        case FRAME_RELATION_CHILD_PREV:
            // Backward walks leave the marker before the found frame, so the next step to the
            // previous entry does not return the same frame again.
            found = relation == FRAME_RELATION_CHILD_LAST ? SkipMarkers(child, child.Tail(), false)
                                                           : SkipMarkers(child, child.Prev(m), false);
            if (found) {
                child.Unlink(m);
                child.Link(m, LIST_LINK_BEFORE, &found->relation);
            }
            return found;
        case FRAME_RELATION_DEPTH_PREV:
        case FRAME_RELATION_DEPTH_LAST:
            found = relation == FRAME_RELATION_DEPTH_LAST ? SkipMarkers(depth, depth.Tail(), false)
                                                           : SkipMarkers(depth, depth.Prev(m), false);
            if (found) {
                depth.Unlink(m);
                depth.Link(m, LIST_LINK_BEFORE, &found->relation);
            }
            return found;
        default: ASSERT_SWITCH(relation);
    }
}

// Changes the depth order but not the child order. The new layer is stored and the frame unlinked
// before InsertByLayer, which compares that layer and expects the frame to be outside the list.
// Setting the current layer again does not move the frame among its equals.
void FrameSetLayer(Frame* frame, int32_t layer) {
    FrameRelationPart* rel = &frame->relation;
    if (rel->m_layer == layer)
        return;
    rel->m_layer = layer;
    if (rel->m_parent) {
        rel->m_parent->m_depthList.Unlink(rel);
        InsertByLayer(rel->m_parent, rel);
    }
    FrameRenderListInvalidate();
}

int32_t FrameGetLayer(const Frame* frame) {
    return frame->relation.m_layer;
}

// Changes the child order but not the depth order. With [A, B, C], moving C with where 0 and
// sibling A gives [A, C, B], and without a sibling [C, A, B]; moving A with where 1 and no sibling
// gives [B, C, A]. The sibling must not be the frame itself, which is unlinked first.
void FrameSetSiblingOrderRecord(Frame* frame, uint32_t where, Frame* sibling) {
    FrameRelationPart* parent = frame->relation.m_parent;
    ASSERTMSG(parent, "parent");
    ASSERTMSG(!sibling || sibling->relation.m_parent == parent, "!sibling || sibling->relation.GetParent() == parent");
    if (!parent || where > 1)
        return;
    ASSERTMSG(sibling != frame, "node != existingNode");
    TList<FrameRelationPart>& list = parent->m_childList;
    list.Unlink(&frame->relation);
    if (where == 0) {
        if (sibling)
            list.Link(&frame->relation, LIST_LINK_AFTER, &sibling->relation);
        else
            list.LinkHead(&frame->relation);
    } else {
        if (sibling)
            list.Link(&frame->relation, LIST_LINK_BEFORE, &sibling->relation);
        else
            list.LinkTail(&frame->relation);
    }
}

// A frame counts as its own descendant.
int FrameIsDescendantRecord(const Frame* ancestor, const Frame* frame) {
    for (const FrameRelationPart* rel = &frame->relation; rel; rel = rel->m_parent) {
        if (rel == &ancestor->relation)
            return 1;
    }
    return 0;
}

// Climbs to the nearest popup, the frame itself included. If there is none, the null passed on
// merely deactivates the last entry of the popup table.
void FrameActivateRecord(Frame* frame) {
    Frame* f = frame;
    while (f->relation.m_parent && !(f->styles & FRAME_STYLE_POPUP))
        f = FrameFromRelation(f->relation.m_parent);
    ActivatePopupNode((f->styles & FRAME_STYLE_POPUP) ? f : nullptr);
}

// Appends to the array without clearing it, from the bottom popup to the top.
void FrameCollectPopups(TArray<Frame*>* out) {
    ASSERT(out);
    for (Frame* f : s_popupTable)
        out->Add(f);
}

void FrameCollectOverlays(TArray<Frame*>* out) {
    ASSERT(out);
    for (Frame* f : s_overlayTable)
        out->Add(f);
}

// Does not restack anything; the value takes effect at later popup activations. Unregister resets
// it when the frame is destroyed.
void FrameSetDragFrame(Frame* frame) {
    s_dragFrame = frame;
}

uint32_t FrameGetState(const Frame* frame) {
    return frame->state;
}

uint32_t FrameGetStyles(const Frame* frame) {
    return frame->styles;
}

// Clears first, then sets, then toggles, so a bit in both set and clear ends up set. For example,
// 0101 with clear 0001, set 0010 and toggle 0100 becomes 0010, and changed is 0111. If nothing
// differs in the end, no part is told.
void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
    uint32_t old = frame->state;
    uint32_t state = ((old & ~clear) | set) ^ toggle;
    frame->state = state;
    uint32_t changed = old ^ state;
    if (!changed)
        return;
    FrameRenderStateChanged(state, changed);
    FrameId id = frame->msg.m_id;
    FrameContentStateChanged(frame, state, changed);
    FrameKeyStateChanged(frame, state, changed);
    // The notices before this one may have ended the frame, so the saved id is tested before the
    // record is used again.
    if (FrameAlive(id, frame))
        FrameMouseStateChanged(frame, state, changed);
}

uint32_t FrameStateTest(const Frame* frame, uint32_t mask) {
    return frame->state & mask;
}

// The climb stops at a popup or overlay after testing its own bit, so a disabled owner does not
// disable the popups and overlays beneath it.
int FrameIsEffectivelyEnabledRecord(const Frame* frame) {
    for (const Frame* f = frame; f; f = FrameGetParent(f)) {
        if (f->state & FRAME_STATE_DISABLED)
            return 0;
        if (f->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return 1;
}

// Unlike the enabled test, this one climbs through popups and overlays, so a hidden owner hides
// them as well.
int FrameIsVisibleRecord(const Frame* frame) {
    for (const Frame* f = frame; f; f = FrameGetParent(f)) {
        if (f->state & FRAME_STATE_VISIBILITY_MASK)
            return 0;
    }
    return 1;
}

// Recovers the old state by flipping the changed bits back. The result is 1 only if the frame goes
// between no mask bit and at least one; swapping one mask bit for another gives 0.
int FrameVisibilityChanged(uint32_t newState, uint32_t changed) {
    uint32_t oldState = newState ^ changed;
    return !(newState & FRAME_STATE_VISIBILITY_MASK) != !(oldState & FRAME_STATE_VISIBILITY_MASK);
}

// Derives the virtual screen from the pixel size and the interface scale, which must not be zero
// because it is divided by.
void FrameApplyScreenSize(uint32_t width, uint32_t height) {
    float w = (float)width, h = (float)height;
    float f = FrameGetUiScaleFactor();
    if (width < 792 || height < 536) {
        // The smaller ratio wins, so that neither side falls below 792 by 536 before the interface
        // scale is applied. For 640 by 480 the ratios are about 0.808 and 0.896; dividing by 0.808
        // gives 792 by 594. A zero width or height gives a ratio of 0 and skips the division.
        float s = (float)height / 536.0f < (float)width / 792.0f ? (float)height / 536.0f : (float)width / 792.0f;
        if (s > 0) {
            w = w / s;
            h = h / s;
        }
    } else if (width * width + height * height < 1638400u) {
        // At 800 by 600 the sum is 1000000, so a scale of 1 becomes 0.9 and the virtual screen
        // about 889 by 667. 1024 by 768 sums to exactly 1638400 and keeps its scale.
        f = f * 0.9f;
    }
    s_pixelUnit = 1.0f / f;
    s_screenSize[0] = w * s_pixelUnit;
    s_screenSize[1] = h * s_pixelUnit;
    // The virtual size is updated in either case, but the message goes out only for a new pixel
    // size. The new values are stored first, so handlers already read them.
    if (width != s_screenPixels[0] || height != s_screenPixels[1]) {
        s_screenPixels[0] = width;
        s_screenPixels[1] = height;
        FrameMsgBroadcast(FRAME_MSG_SCREEN_SIZE, 0, 0);
    }
}

// Picks up a changed interface scale. The pixel size is the stored one, so no screen size message
// is sent.
void FrameReapplyScreenSize() {
    FrameApplyScreenSize(s_screenPixels[0], s_screenPixels[1]);
}

float FrameGetPixelUnit() {
    return s_pixelUnit;
}

void FrameGetVirtualScreen(float* width, float* height) {
    *width = s_screenSize[0];
    *height = s_screenSize[1];
}
