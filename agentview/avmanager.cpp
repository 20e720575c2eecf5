/*
 * Holds the agent views of one map and carries them through each frame. ManagerUpdate steps every
 * view and links it again in the partition at its new place. ManagerRender then takes the visible
 * cells, stamps the views linked there, animates all views and keeps the resulting models. Picks
 * and ManagerWasDrawn read those stamps and models, so they answer for the last render. The views
 * are owned by one array indexed by AgentId; the other lists and the partition hold plain pointers
 * and must let go of a view before it is deleted. ManagerStartup comes first, and ManagerShutdown
 * before the next startup.
 */
#include "agentview/avmanager.h"

#include <algorithm>
#include <cmath>

#include "agentview/avaction.h"
#include "agentview/avchardata.h"
#include "agentview/avmannequin.h"
#include "agentview/avselect.h"
#include "agentview/avseq.h"
#include "agentview/avtarget.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapvis.h"

namespace {

struct Manager {
    std::vector<std::unique_ptr<AvView>> views;
    std::vector<const void*> deferred;
    Coord3f reference = {0, 0, 0};
    Coord3f eye = {0, 0, 0};
    AgentId focusAgent = 0;
    uint32_t focusMarker = 0;
    uint32_t mask1 = 0, mask2 = 0;
    uint32_t tally = 0;
    uint32_t flags = 0;
    // 0 while active, one lower for each ManagerSuspend in force: -2 means two resumes are still
    // owed.
    int32_t suspension = 0;
    const void* camera = nullptr;
    ManagerPlayerSource player = {};
    // Registration order of each kind.
    std::vector<AvView*> chars, others;
    // Handles from the last render, closed by the next one or by ManagerShutdown. Each view's
    // m_drawStart and m_drawCount index into this list, so its order must not change between a
    // render and the picks that follow.
    std::vector<HGrModel> models;
    // One counter serves both renders and rectangle queries, so a stamp left by one is not
    // mistaken for the other's. It is raised before use, which keeps 0 free to mean no stamp.
    uint32_t stamp = 0;
    uint32_t renderStamp = 0;
    // Views under the cursor (view flag 0x8).
    std::vector<AvView*> hover;
};

Manager& M() {
    static Manager manager;
    return manager;
}

// The views' circles; partition stamps and visibility stamps are the
// entries' owner words.
constexpr float kMinRadius = 0.5f;
// Cells of 8 tiles are the bits of visibility level 2.
constexpr uint32_t kCellTiles = 8;
constexpr uint32_t kVisLevel = 2;
constexpr float kVisibleDistance = 5000.0f;

IPartition& P() {
    static IPartition partition;
    return partition;
}

// Called on registration and again after every update, since the partition keeps the circle it was
// last given and does not follow the view by itself.
void Link(AvView* v) {
    if (!P().m_created)
        return;
    // A view without a size yet (no model) is still a point in its cell:
    // a circle of radius 0 would be an empty rectangle and link nowhere.
    float radius = std::max(v->m_size[1][0], kMinRadius);
    PartitionSetCircle(&P(), &v->m_partitionItem, {v->m_position.x, v->m_position.y}, radius);
}

AvView* OfType(AgentId agent, uint32_t type) {
    AvView* v = ManagerFindAgent(agent);
    return v && v->m_type == type ? v : nullptr;
}

void Erase(std::vector<AvView*>* list, AvView* v) {
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i] == v) {
            list->erase(list->begin() + (ptrdiff_t)i);
            return;
        }
}

// A mask of 0 clears the flag without asking the view's filter.
void Mark(AvView* view, uint32_t mask, uint32_t flag) {
    float preference;
    view->SetFlags(flag, mask && view->MatchesFilter(mask, &preference));
}

// An unchanged mask returns at once, so a view whose own answer to the filter has changed is not
// picked up here; ManagerRefreshMarks is for that.
void MarkAll(uint32_t mask, uint32_t* remembered, uint32_t flag) {
    if (mask == *remembered)
        return;
    for (auto& v : M().views)
        if (v)
            Mark(v.get(), mask, flag);
    *remembered = mask;
}

}  // namespace

// Replaces the whole state and carries over only the player source. The assignment drops the model
// and deferred lists without closing the handles in them, so ManagerShutdown has to have emptied
// them first.
void ManagerStartup(const MathRect* worldRect) {
    ManagerPlayerSource player = M().player;
    M() = Manager();
    M().player = player;
    TargetCycleReset();
    IPartition& p = P();
    PartitionInit(&p);
    p.m_entryOffset = offsetof(IAgentView::CPartitionItem, entry);
    if (worldRect && PartitionCreate(&p, *worldRect, kCellTiles)) {
        // Range in whole cells, rounded up: with cells of 768 units, 5000 / 768 is 6.5, which
        // gives 7. PartitionCreate must have succeeded, as the cell size comes from it.
        p.m_visibleRange = (uint32_t)std::ceil(kVisibleDistance * p.m_invCellSize);
        p.m_visLevel = kVisLevel;
    }
}

// The pointer lists and the partition links go before the views they refer to. Focus, flags and
// masks stay as they are until the next ManagerStartup resets them.
void ManagerShutdown() {
    Manager& m = M();
    for (HGrModel h : m.models)
        HandleClose(h);
    m.models.clear();
    m.chars.clear();
    m.others.clear();
    // The views go: a pick before the next map must not reach them.
    m.hover.clear();
    TargetCycleReset();
    m.renderStamp = 0;
    if (P().m_created)
        PartitionUnlinkAll(&P());
    m.views.clear();
    // Closed after the views are gone, so a handle deferred while a view is being destroyed is
    // closed here too.
    for (const void* h : m.deferred)
        HandleClose(h);
    m.deferred.clear();
}

// The new view gets its filter flags from the masks already in force, because MarkAll would skip
// it for as long as the mask stays the same.
bool ManagerAddAgent(std::unique_ptr<AvView> view) {
    Manager& m = M();
    AgentId id = view->m_agent;
    if (id < m.views.size() && m.views[id])
        return false;
    // Ids index the array directly: adding id 5 to an array of 3 grows it to 6 and leaves entries
    // 3 and 4 empty. Every walk over the array therefore has to test for null.
    if (id >= m.views.size())
        m.views.resize(id + 1);
    AvView* v = view.get();
    m.views[id] = std::move(view);
    (v->m_type == AV_TYPE_CHAR ? m.chars : m.others).push_back(v);
    Link(v);
    float preference;
    if (m.mask1 && v->MatchesFilter(m.mask1, &preference))
        v->SetFlags(AV_VIEW_FILTER1, true);
    if (m.mask2 && v->MatchesFilter(m.mask2, &preference))
        v->SetFlags(AV_VIEW_FILTER2, true);
    return true;
}

// The steps that call out to other code run while the view is still registered. After each of them
// the entry is looked up again, because that code may itself have removed the agent or shrunk the
// array.
void ManagerRemoveAgent(AgentId agent) {
    Manager& m = M();
    if (agent >= m.views.size() || !m.views[agent])
        return;
    if (TargetCycleIsVisited(agent))
        TargetCycleUnlink(agent);
    Erase(&m.hover, m.views[agent].get());
    // A character that leaves is selected again when it comes back.
    SelectOnViewDestroyed(agent, m.views[agent]->m_type == AV_TYPE_CHAR);
    if (agent >= m.views.size() || !m.views[agent])
        return;
    // Its queued work runs while it can still be found.
    m.views[agent]->Flush();
    if (agent >= m.views.size() || !m.views[agent])
        return;
    // From here on a lookup no longer finds the agent, but the object lives until the function
    // returns, so the lists and the partition can still be cleaned by its address.
    std::unique_ptr<AvView> gone = std::move(m.views[agent]);
    Erase(gone->m_type == AV_TYPE_CHAR ? &m.chars : &m.others, gone.get());
    if (P().m_created)
        PartitionRemove(&P(), &gone->m_partitionItem);
    // Keeps the size at the highest id + 1: with views 2 and 7, removing 7 shrinks the array from
    // 8 entries to 3.
    while (!m.views.empty() && !m.views.back())
        m.views.pop_back();
}

AvView* ManagerFindAgent(AgentId agent) {
    Manager& m = M();
    return agent < m.views.size() ? m.views[agent].get() : nullptr;
}

AvView* ManagerFindCharView(AgentId agent) {
    return OfType(agent, AV_TYPE_CHAR);
}

AvView* ManagerFindGadgetView(AgentId agent) {
    return OfType(agent, AV_TYPE_GADGET);
}

AvView* ManagerFindItemView(AgentId agent) {
    return OfType(agent, AV_TYPE_ITEM);
}

// Works by whole cells, so a view just outside the rectangle can be reported when it shares a cell
// with it. Results are appended; the caller clears the list. Without a partition nothing is added.
void ManagerEnumAgentsInRect(const MathRect& rect, uint32_t mask, std::vector<AgentId>* out) {
    Manager& m = M();
    IPartition& p = P();
    if (!p.m_created)
        return;
    PartitionCellRect cells = PartitionRectToCells(&p, rect);
    if (cells.IsEmpty())
        return;
    p.m_result.Clear();
    PartitionQueryRect(&p, cells);
    uint32_t stamp = ++m.stamp;
    std::vector<AvView*> found;
    for (uint32_t i = 0; i < p.m_result.Count(); ++i) {
        for (IPartition::Tag* t = p.m_result[i]->m_tags.Head(); t; t = p.m_result[i]->m_tags.Next(t)) {
            auto* item = static_cast<IAgentView::CPartitionItem*>(t->m_object);
            // A view whose circle touches four cells has a tag in each. The first visit writes the
            // stamp and the other three skip it. This overwrites the main view's visibility stamp
            // from the last render.
            if (item->entry.m_ownerData[0] != stamp) {
                item->entry.m_ownerData[0] = stamp;
                found.push_back(item->view);
            }
        }
    }
    float preference;
    for (AvView* v : found)
        if (v->MatchesFilter(mask, &preference))
            out->push_back(v->m_agent);
}

uint32_t ManagerArrayCount() {
    return (uint32_t)M().views.size();
}

// Appends in ascending id order and, unlike the rectangle query, needs no partition.
void ManagerEnumAgents(uint32_t mask, std::vector<AgentId>* out) {
    float preference;
    for (auto& v : M().views)
        if (v && v->MatchesFilter(mask, &preference))
            out->push_back(v->m_agent);
}

// Takes over the handle: it is closed at the start of the next ManagerUpdate, or at shutdown.
void ManagerDeferClose(const void* handle) {
    M().deferred.push_back(handle);
}

void ManagerSetFlags(uint32_t bits) {
    M().flags |= bits;
}

void ManagerClearFlags(uint32_t bits) {
    M().flags &= ~bits;
}

uint32_t ManagerTestFlags(uint32_t bits) {
    return M().flags & bits;
}

void ManagerSetReferencePosition(const Coord3f& point) {
    M().reference = point;
}

const Coord3f& ManagerGetReferencePosition() {
    return M().reference;
}

// The stored id is kept while its view is missing, so the focus returns by itself once the agent
// is registered again.
AgentId ManagerGetFocusAgent() {
    AgentId a = M().focusAgent;
    return ManagerFindAgent(a) ? a : 0;
}

// An agent and a marker exclude each other as focus, so setting one clears the other. Both the old
// and the new agent have their marks worked out again, after the new state is in place.
void ManagerSetFocusAgent(AgentId agent) {
    Manager& m = M();
    AgentId old = m.focusAgent;
    m.focusAgent = agent;
    m.focusMarker = 0;
    // Without the player's side no agent is known to be someone else's.
    bool own = !m.player.playerAgent || agent == m.player.playerAgent();
    if (own)
        m.flags &= ~MANAGER_FLAG_NOT_OWN_FOCUS;
    else
        m.flags |= MANAGER_FLAG_NOT_OWN_FOCUS;
    for (AgentId id : {agent, old})
        if (AvView* v = ManagerFindAgent(id))
            ManagerRefreshMarks(v);
}

void ManagerSetFocusMarker(uint32_t marker, float x, float y) {
    Manager& m = M();
    AgentId old = m.focusAgent;
    m.flags |= MANAGER_FLAG_NOT_OWN_FOCUS;
    m.focusAgent = 0;
    m.focusMarker = marker;
    m.reference = {x, y, MapGetAltitude({x, y, 0, 0}, 0)};
    if (AvView* v = ManagerFindAgent(old))
        ManagerRefreshMarks(v);
}

void ManagerSetPlayerSource(const ManagerPlayerSource& source) {
    M().player = source;
}

bool ManagerIsObserving() {
    Manager& m = M();
    return (m.player.isObserver && m.player.isObserver()) || (m.flags & MANAGER_FLAG_NOT_OWN_FOCUS);
}

uint32_t ManagerGetFocusMarker() {
    return M().focusMarker;
}

void ManagerMarkByFilter(uint32_t mask) {
    MarkAll(mask, &M().mask1, AV_VIEW_FILTER1);
}

void ManagerMarkByFilterAlt(uint32_t mask) {
    MarkAll(mask, &M().mask2, AV_VIEW_FILTER2);
}

void ManagerRefreshMarks(AvView* view) {
    Mark(view, M().mask1, AV_VIEW_FILTER1);
    Mark(view, M().mask2, AV_VIEW_FILTER2);
}

// Suspensions nest. Two calls take the count from 0 to -1 to -2, and only the first sets the view
// flags; two resumes bring it back, and only the last clears them. A resume with no suspension
// before it raises the count to 1, and the next suspend then merely returns it to 0.
void ManagerSuspend() {
    Manager& m = M();
    if (m.suspension == 0)
        SelectSuspend(true);
    if (m.suspension-- == 0)
        for (auto& v : m.views)
            if (v)
                v->SetFlags(AV_VIEW_SUSPENDED, true);
}

void ManagerResume() {
    Manager& m = M();
    // Undoes ManagerSuspend in reverse order: the views wake first, the selection after them.
    if (m.suspension++ == -1) {
        for (auto& v : m.views)
            if (v)
                v->SetFlags(AV_VIEW_SUSPENDED, false);
        SelectSuspend(false);
    }
}

bool ManagerIsActive() {
    return M().suspension >= 0;
}

// Counts the current reasons for combat, so each add needs exactly one remove.
void ManagerCombatTallyAdd() {
    ++M().tally;
}

void ManagerCombatTallyRemove() {
    ASSERTMSG(M().tally, "s_refCountAlert");
    --M().tally;
}

bool ManagerIsCombatActive() {
    return M().tally != 0;
}

void ManagerSetCamera(const void* camera) {
    M().camera = camera;
}

const void* ManagerGetCamera() {
    return M().camera;
}

void ManagerSetEyePoint(const Coord3f& point) {
    M().eye = point;
}

Coord3f AvGetEyePoint() {
    return M().eye;
}

float AvGetEyeDistance(const Coord3f& p) {
    const Coord3f& e = M().eye;
    float dx = p.x - e.x, dy = p.y - e.y, dz = p.z - e.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void ManagerUpdate(float seconds) {
    Manager& m = M();
    for (const void* h : m.deferred)
        HandleClose(h);
    m.deferred.clear();
    // Regeneration runs for characters with or without a view.
    CharDataStepAll(seconds);
    if (GlobalQueueStalled()) {
        AvLog(LOG_ERROR, u"Sequence queue congestion");
        WorldCharFlush();
        // Flushed work can remove views and shrink the array, so the size is tested again on every
        // pass.
        for (size_t i = 0; i < m.views.size(); ++i)
            if (AvView* v = m.views[i].get(); v && v->m_type == AV_TYPE_CHAR)
                v->Flush();
    }
    bool cinematic = m.flags & MANAGER_FLAG_CINEMATIC;
    // Views removed by an update leave empty entries; the array is re-read
    // by index as it may shrink.
    for (size_t i = 0; i < m.views.size(); ++i) {
        if (AvView* v = m.views[i].get()) {
            v->Update(seconds);
            v->FadeByDistance(AvGetEyeDistance(v->m_position), cinematic);
            // Relinked after the update, which may have moved or resized the view, so that the
            // next render finds it in the right cells.
            Link(v);
        }
    }
}

void ManagerCollectVisible(const Coord3f& eye, std::vector<PartitionVisibleCell>* cells) {
    // Before the map's first visibility pass (no reference height yet) its
    // planes say nothing: every cell in range counts.
    // Planes of a window placed for an eye in another block (the map's pass
    // ran before the eye moved) describe other cells: nearness decides too.
    const MathRect& w = P().m_worldRect;
    // The window this eye would be given. Its origin is compared with that of the window the
    // planes were made for.
    const MapVisWindow placed = MapVisPlaceWindow({w.x0, w.y0, w.x1, w.y1, nullptr, nullptr, nullptr}, eye);
    const MapVisWindow& window = MapVisGetWindow();
    const bool current = !std::isnan(MapVisGetReferenceZ()) && placed.originX == window.originX &&
                         placed.originY == window.originY;
    const uint32_t* rows[2] = {};
    for (uint32_t type = 0; type < 2 && current; ++type) {
        const uint32_t* end = nullptr;
        const uint32_t* bits = MapVisGetLevelData(type, kVisLevel, &end);
        // A plane is used only if it covers every row of the level; a shorter or absent one stays
        // null.
        if (bits && (size_t)(end - bits) >= (size_t)(MAP_CY >> kVisLevel) * MapVisLevelWords(kVisLevel))
            rows[type] = bits;
    }
    PartitionCollectVisible(&P(), eye, rows[0], rows[1], cells);
}

namespace {

// Hidden views are animated too, with the hidden argument set. The list is walked directly, so
// Animate must not add or remove views.
void AnimateAll(const std::vector<AvView*>& list, uint32_t stamp, float seconds) {
    std::vector<HGrModel>& models = M().models;
    for (AvView* v : list) {
        const uint32_t* stamps = v->m_partitionItem.entry.m_ownerData;
        bool hidden = stamps[0] != stamp && stamps[1] != stamp;
        // Kept apart from the visibility stamps, which a rectangle query
        // reuses: a pick until the next draw sees what this one drew.
        v->m_drawnStamp = hidden ? 0 : stamp;
        size_t start = models.size();
        bool drew = v->Animate(hidden, seconds, &models);
        // A range past 16 bits would wrap: only the ones that fit are kept.
        if (drew && start <= 0xFFFF) {
            v->m_drawStart = (uint16_t)start;
            // With a start of 65530 and 10 new models only 5 are recorded, so start plus count
            // stays within 65535.
            v->m_drawCount = (uint16_t)std::min<size_t>(models.size() - start, 0xFFFF - start);
        } else {
            v->m_drawStart = v->m_drawCount = 0;
        }
    }
}

}  // namespace

void ManagerRender(float seconds, std::vector<HGrModel>* drawList) {
    Manager& m = M();
    // The previous frame's handles had to stay open until now, because picks between renders test
    // against them.
    for (HGrModel h : m.models)
        HandleClose(h);
    m.models.clear();
    std::vector<PartitionVisibleCell> cells;
    ManagerCollectVisible(m.eye, &cells);
    uint32_t stamp = ++m.stamp;
    m.renderStamp = stamp;
    // A view linked in several cells counts as visible if one of them is. Word 0 takes the main
    // view's bit and word 1 the reflection's.
    for (const PartitionVisibleCell& c : cells)
        for (IPartition::Tag* t = c.cell->m_tags.Head(); t; t = c.cell->m_tags.Next(t)) {
            auto* item = static_cast<IAgentView::CPartitionItem*>(t->m_object);
            if (c.bits & 0x1)
                item->entry.m_ownerData[0] = stamp;
            if (c.bits & 0x2)
                item->entry.m_ownerData[1] = stamp;
        }
    if (!m.chars.empty()) {
        // The pushes keep the frame's world and view transforms, so whatever the characters set is
        // undone by the pops, made in reverse order.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformPush(GR_TRANSFORM_VIEW);
        AnimateAll(m.chars, stamp, seconds);
        // Characters may have drawn into targets of their own (their
        // shadows): the frame goes on in the back buffer, and their models
        // are culled by the frame's frustum.
        if (GrDeviceExists())
            GrDeviceSetRenderTargetTexture(nullptr, nullptr, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        if (!m.models.empty() && GrDeviceExists())
            GrModelsSetFrustum((uint32_t)m.models.size(), m.models.data());
    }
    AnimateAll(m.others, stamp, seconds);
    // These models lie behind all the view ranges, so no view's range covers them and the model
    // test in a pick never sees them.
    AvMannequinRender(m.eye, &m.models);
    // The caller gets handles of its own, appended to its list; the originals stay here for
    // picking.
    for (HGrModel h : m.models)
        drawList->push_back((HGrModel)HandleDuplicate(h));
}

// Hidden views carry 0, and the render stamp is 0 before the first render and after shutdown.
// Without the first test 0 would match 0 and count as drawn.
bool ManagerWasDrawn(const AvView* v) {
    uint32_t stamp = M().renderStamp;
    return stamp && v->m_drawnStamp == stamp;
}

namespace {

constexpr float kPickReach = 5000.0f;
constexpr float kHoverStart = 0.025f;
constexpr float kHoverKeep = 0.125f;
constexpr float kPreferenceWeight = 200.0f;

}  // namespace

// Makes two choices in one pass: the nearest view by its own Intersect, and as a fallback the
// nearest by its drawn models, which is returned only if the first found nothing. It also rebuilds
// the hover list. A ray refused at the top leaves the highlights as they were.
AvView* ManagerPickRay(uint32_t mask, const Coord3f& o, const Coord3f& d, float reach) {
    Manager& m = M();
    // A broken camera gives rays that are not finite: nothing lies on them.
    if (!std::isfinite(o.x + o.y + o.z) || !std::isfinite(d.x + d.y + d.z) || !(d.x || d.y || d.z) ||
        std::isnan(reach))
        return nullptr;
    const float origin[3] = {o.x, o.y, o.z}, direction[3] = {d.x, d.y, d.z};
    float s = reach;
    float nearLimit = 500;
    if (AvView* focus = ManagerFindAgent(ManagerGetFocusAgent())) {
        float dx = focus->m_position.x - o.x, dy = focus->m_position.y - o.y, dz = focus->m_position.z - o.z;
        // With the focus 1000 units away the limit is 900, so views between the eye and the focus
        // do not take the pick.
        nearLimit = 0.9f * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    bool active = ManagerIsActive();
    float preference;
    // First the flag is cleared on views that fail the test; the main loop then refills the list
    // from the flags still set. While suspended every view fails, so the list ends up empty.
    for (AvView* v : m.hover) {
        bool keep = ManagerWasDrawn(v) && v->MatchesFilter(mask, &preference) && active &&
                    v->IntersectRay(origin, direction, s, kHoverKeep);
        if (!keep)
            v->SetFlags(AV_VIEW_UNDER_CURSOR, false);
    }
    m.hover.clear();
    AvView* pick = nullptr;
    AvView* modelPick = nullptr;
    float best = s, bestModel = s;
    for (auto& owned : m.views) {
        AvView* v = owned.get();
        if (!v || !ManagerWasDrawn(v))
            continue;
        float w = 0;
        if (!v->MatchesFilter(mask, &w))
            continue;
        if (active) {
            if (v->m_flags & AV_VIEW_UNDER_CURSOR) {
                m.hover.push_back(v);
            } else if (v->IntersectRay(origin, direction, s, kHoverStart)) {
                v->SetFlags(AV_VIEW_UNDER_CURSOR, true);
                m.hover.push_back(v);
            }
        }
        float hit = best;
        if (v->Intersect(origin, direction, &hit)) {
            // Preference acts as extra distance: a hit at 600 with a preference of 0.5 ranks as
            // 700. The sum is capped at the reach, so a hit at 950 with preference 1 and reach
            // 1000 ranks as 1000 and can still win if nothing is nearer.
            float dist = std::min(hit + kPreferenceWeight * w, s);
            // The near limit is held against the weighted distance, not the raw hit. On a tie the
            // later view, the one with the higher id, wins.
            if (nearLimit < dist && dist <= best) {
                pick = v;
                best = dist;
            }
        }
        if (!pick) {
            float modelHit = s;
            bool any = false;
            // Every model in the range is tested without stopping at the first hit, so modelHit
            // can still come down to a nearer one.
            for (uint32_t i = v->m_drawStart; i < (uint32_t)v->m_drawStart + v->m_drawCount && i < m.models.size();
                 ++i)
                any |= v->IntersectModel(m.models[i], o, d, &modelHit);
            float dist = std::min(modelHit + kPreferenceWeight * w, s);
            // The fallback ignores the focus-based limit and only drops hits within 20 units of
            // the eye.
            if (any && dist > 20 && dist <= bestModel) {
                modelPick = v;
                bestModel = dist;
            }
        }
    }
    return pick ? pick : modelPick;
}

// Builds the ray from the point's near and far depth positions. The direction is brought to length
// 1, so that hit distances, the near limit and the reach are all in world units.
AvView* ManagerPickAgent(uint32_t mask, const float screenPoint[2]) {
    if (!screenPoint || !std::isfinite(screenPoint[0]) || !std::isfinite(screenPoint[1]))
        return nullptr;
    Coord3f o, far;
    GrTransformUnprojectPoint(&o, screenPoint[0], screenPoint[1], 0);
    GrTransformUnprojectPoint(&far, screenPoint[0], screenPoint[1], 1);
    Coord3f d = {far.x - o.x, far.y - o.y, far.z - o.z};
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negation so that a NaN length is refused as well as 0.
    if (!(len > 0))
        return nullptr;
    d = {d.x / len, d.y / len, d.z / len};
    float reach = kPickReach;
    // Set only when the terrain query reports a hit, and read only after that. Ground at 1200
    // shortens the reach to 1200; ground at 8000 leaves it at 5000.
    float ground;
    // Between maps there is no ground to stop the ray.
    if (MapIsCreated() && MapQueryTerrainIntersect(o, d, &ground) && ground < reach)
        reach = ground;
    return ManagerPickRay(mask, o, d, reach);
}
