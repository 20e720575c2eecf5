// Keeps the predicted world near the server's: the clock rate follows the
// lag, agents the client does not control replay the server's history, and
// the controlled agent's own history is checked against the server's moves.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/agent/agentint.h"

namespace {

// Rates are counted in thirty-seconds. AgentTrackAdjustRate divides with a shift by 5 and a mask
// of 31, so this value and those two must change together.
constexpr uint32_t RATE_DENOM = 32;
// Signed, so that comparisons with wrapped clock differences cast to int32_t stay signed.
constexpr int32_t TOLERANCE_TIME = 250;
constexpr float MATCH_DIST = 25.0f;
constexpr uint32_t REFRESH_MS = 3333;
constexpr uint32_t NEW_ENTRY_MS = 2500;
constexpr uint32_t REUSE_AGE_MS = 5000;
constexpr uint32_t STALL_MS = 1250;
constexpr uint32_t STOP_MS = 3250;

AgentTrackState& Track() {
    return AgentContextGet()->track;
}

// The pointer leads into a vector that AgentTrackAddAgent may resize, so it must not be kept
// across calls that can add or remove agents.
AgentTrackRecord* RecordOf(AgentId agent) {
    AgentTrackState& track = Track();
    return agent < track.records.size() ? &track.records[agent] : nullptr;
}

bool SamePoint(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

// Without a connection or send function this returns before stallTold changes. A stall that could
// not be told is thus not marked as told, and its later resume is dropped as well.
void SendBare(uint32_t id) {
    AgentMsgSendFunc send = g_agentMsgSend;
    AgentTrackState& track = Track();
    MsgConn* conn = track.conn;
    if (!conn || !send)
        return;
    if (id == AGENT_MSG_CLOCK_RESUMED && !track.stallTold)
        return;
    // The last agent's removal forgets the previous count, so a stall may
    // seem to begin again; this server heard of it already.
    if (id == AGENT_MSG_CLOCK_STALLED && track.stallTold)
        return;
    track.stallTold = id == AGENT_MSG_CLOCK_STALLED;
    const uint32_t record[1] = {id};
    send(conn, 4, record);
}

bool InBuffer(const AgentHistoryBuffer* buffer, const AgentHistoryEntry* entry) {
    return entry >= buffer->history && entry < buffer->history + AGENT_HISTORY_ENTRIES;
}

// Hands out zeroed entries from fixed-size buffers. The last buffer is the one being filled. When
// it is full, the front one is emptied and moved to the back if its last entry is more than
// REUSE_AGE_MS older than t; otherwise a new buffer is allocated. With a single buffer, front and
// back are the same, so a full one leads to an allocation.
AgentHistoryEntry* TakeEntry(uint32_t t) {
    AgentTrackState& track = Track();
    AgentHistoryBuffer* buffer = track.buffers.empty() ? nullptr : track.buffers.back();
    if (!buffer || buffer->alloc >= AGENT_HISTORY_ENTRIES) {
        AgentHistoryBuffer* oldest = track.buffers.empty() ? nullptr : track.buffers.front();
        if (oldest && oldest != buffer &&
            (!oldest->alloc || (int32_t)(t - oldest->history[oldest->alloc - 1].time) > (int32_t)REUSE_AGE_MS)) {
            // Entries of the reused buffer are about to be overwritten. Links to them from other
            // entries must be cut first, or an old chain would run on into another agent's new
            // history.
            for (AgentHistoryBuffer* b : track.buffers) {
                for (uint32_t i = 0; i < b->alloc; ++i) {
                    if (b->history[i].older && InBuffer(oldest, b->history[i].older))
                        b->history[i].older = nullptr;
                }
            }
            // Records may also point straight into the reused buffer, and those agents lose their
            // history here. AgentTrackStep skips the replay for a record without history.
            for (AgentTrackRecord& r : track.records) {
                if (r.history && InBuffer(oldest, r.history))
                    r.history = nullptr;
            }
            track.buffers.erase(track.buffers.begin());
            oldest->alloc = 0;
            track.buffers.push_back(oldest);
            buffer = oldest;
        } else {
            buffer = new AgentHistoryBuffer;
            track.buffers.push_back(buffer);
        }
    }
    ASSERTMSG(buffer->alloc < AGENT_HISTORY_ENTRIES, "buffer->alloc < arrsize(buffer->history)");
    AgentHistoryEntry* e = &buffer->history[buffer->alloc++];
    *e = {};
    e->time = t;
    return e;
}

// Notes the agent's present state. The key point is the end of the newest segment: for a moving
// agent its segment point and the time it stops, for a standing one its position now. An entry is
// added only when that end, the velocity, the speeds or the facing changed, or the latest entry is
// older than NEW_ENTRY_MS.
void RecordHistory(AgentTrackRecord* record, CAgent* agent) {
    const uint32_t t = agent->Now();
    const AgentPoint p = agent->GetPointAt(t);
    AgentPoint key = p;
    uint32_t keyTime = t;
    if (agent->IsMoving()) {
        key = agent->m_segmentPoint;
        keyTime = agent->m_timeStopMovement;
    }
    AgentHistoryEntry* latest = record->history;
    const bool add = !latest || (int32_t)(t - latest->time) > (int32_t)NEW_ENTRY_MS ||
                     !SamePoint(key, record->keyPoint) || agent->m_velocity[0] != latest->velocity[0] ||
                     agent->m_velocity[1] != latest->velocity[1] || agent->m_maxSpeed != latest->maxSpeed ||
                     agent->m_moveSpeed != latest->moveSpeed || agent->m_facing != latest->facing;
    // Must follow the comparison above, which needs the old key point, and precede the early
    // return, so that the key time of a standing agent moves on even when no entry is added.
    record->keyPoint = key;
    record->keyTime = keyTime;
    if (!add)
        return;
    // Taking an entry may reuse a buffer and clear record->history, so the link to the older entry
    // is read only after this call.
    AgentHistoryEntry* e = TakeEntry(t);
    e->older = record->history;
    e->point = p;
    e->velocity[0] = agent->m_velocity[0];
    e->velocity[1] = agent->m_velocity[1];
    e->maxSpeed = agent->m_maxSpeed;
    e->moveSpeed = agent->m_moveSpeed;
    e->facing = agent->m_facing;
    record->history = e;
}

// Position at time t on the segment that starts at e. At nextTime the stored end is returned
// exactly, without rounding from the velocity. Otherwise the velocity, per second, is applied: 500
// ms after the entry at 200 units per second gives 100 units.
AgentPoint EntryAt(const AgentHistoryEntry* e, uint32_t t, const AgentPoint& next, uint32_t nextTime) {
    if (nextTime && t == nextTime && AgentPointIsValid(next))
        return next;
    const float dt = (float)(int32_t)(t - e->time) / 1000.0f;
    return {e->point.x + e->velocity[0] * dt, e->point.y + e->velocity[1] * dt, e->point.plane, 0};
}

// h is where the agent should be, d is where it should walk on to, invalid when it should stand,
// and entry supplies the speeds and facing for that walk. The entry may be null when the history
// has run out.
struct Resolved {
    AgentPoint h;
    AgentPoint d;
    AgentHistoryEntry* entry;
};

// Finds the place in the recorded path that suits time a and the predicted position p. A point
// within MATCH_DIST of p and about TOLERANCE_TIME of a is preferred, so that small timing
// differences cause no jump; failing that, the path's position at time a is used. The record must
// have a history.
Resolved ResolveHistory(uint32_t a, const AgentPoint& p, const float v[2], AgentTrackRecord* record) {
    Resolved out = {AgentInvalidPoint(), AgentInvalidPoint(), nullptr};
    AgentHistoryEntry* e = record->history;
    ASSERTMSG(e, "historyState->history");
    // The clock is past the end of the known path, so the agent belongs at its end. With a key
    // time of 10000, this holds from 10251 on.
    if ((int32_t)(a - record->keyTime) > TOLERANCE_TIME) {
        out.h = AgentPointIsValid(record->keyPoint) ? record->keyPoint : e->point;
        return out;
    }
    // next and nextTime describe the end of the segment that starts at e: the key point for the
    // newest entry, then the start of the entry last visited.
    AgentPoint next = record->keyPoint;
    uint32_t nextTime = record->keyTime;
    // Entries that start too far ahead of a are passed over. If even the oldest does, the agent
    // waits at that entry's point with no destination.
    while ((int32_t)(e->time - a) > TOLERANCE_TIME) {
        if (!e->older) {
            out.h = e->point;
            out.entry = e;
            return out;
        }
        next = e->point;
        nextTime = e->time;
        e = e->older;
    }
    // Also serves as a flag: while best still has this starting value, no near match has replaced
    // the choice made by time alone.
    float best = MATCH_DIST * MATCH_DIST;
    for (; e; next = e->point, nextTime = e->time, e = e->older) {
        uint32_t tA = a;
        if ((int32_t)(tA - e->time) < 0)
            tA = e->time;
        if (nextTime && (int32_t)(tA - nextTime) > 0)
            tA = nextTime;
        const bool moving = e->velocity[0] != 0 || e->velocity[1] != 0;
        // The choice by time. The first segment is taken in any case, which guarantees an entry;
        // older ones replace it while they reach up to a. With a at 1000, a newest entry at 1200
        // is taken first, then the segment from 800 to 1200 replaces it with its position at 1000.
        if (best == MATCH_DIST * MATCH_DIST && (!out.entry || (int32_t)(tA - a) >= 0)) {
            out.entry = e;
            out.h = AgentPointIsValid(next) ? EntryAt(e, tA, next, nextTime) : e->point;
            out.d = moving ? next : AgentInvalidPoint();
        }
        if (!moving) {
            const float dx = p.x - e->point.x, dy = p.y - e->point.y;
            if (dx * dx + dy * dy <= best) {
                out.entry = e;
                out.h = e->point;
                out.d = AgentInvalidPoint();
                best = dx * dx + dy * dy;
            }
        } else if (AgentPointIsValid(next) && nextTime) {
            const float sx = next.x - e->point.x, sy = next.y - e->point.y;
            const float len2 = sx * sx + sy * sy;
            float u = 0;
            // A segment shorter than one unit keeps u at 0, which avoids dividing by a length near
            // zero.
            if (len2 >= 1)
                u = std::fmin(1.0f, std::fmax(0.0f, ((p.x - e->point.x) * sx + (p.y - e->point.y) * sy) / len2));
            // Time at which the segment passes closest to p, held within the tolerance around a.
            // For a segment from 1000 to 2000 with u at 0.5 this is 1500; with a at 1100 it is
            // pulled back to 1350.
            int64_t tP = (int64_t)e->time + std::llround((double)(int32_t)(nextTime - e->time) * u);
            uint32_t tp = (uint32_t)tP;
            if ((int32_t)(tp - (a - TOLERANCE_TIME)) < 0)
                tp = a - TOLERANCE_TIME;
            if ((int32_t)(tp - (a + TOLERANCE_TIME)) > 0)
                tp = a + TOLERANCE_TIME;
            // The clamping can push the time off the segment, which then offers no match.
            if ((int32_t)(tp - e->time) >= 0 && (int32_t)(nextTime - tp) >= 0) {
                const AgentPoint q = EntryAt(e, tp, next, nextTime);
                const float dx = p.x - q.x, dy = p.y - q.y;
                if (dx * dx + dy * dy <= best) {
                    out.entry = e;
                    out.h = q;
                    out.d = next;
                    best = dx * dx + dy * dy;
                }
            }
        }
        // A standing agent is content with the first near match. A moving one looks on through the
        // tolerance window for a closer one, up to the first entry that starts before it.
        if ((v[0] == 0 && v[1] == 0 && best < MATCH_DIST * MATCH_DIST) || (int32_t)(a - e->time) > TOLERANCE_TIME)
            break;
    }
    ASSERTMSG(out.entry, "returnedSegment");
    // History behind the chosen entry is dropped, so a later call cannot lead the agent back along
    // its path. The entry itself stays in its buffer until that is reused.
    out.entry->older = nullptr;
    return out;
}

float WalkDistance(const AgentPoint& a, const AgentPoint& b, float limit) {
    return MapGetPathDistance(AgentToMap(a), AgentToMap(b), limit, 0);
}

// Tells whether the server's position for the controlled agent fits what the client did: it lies
// near the client's recorded path, or the predicted agent is close by and directly reachable from
// it. On false the caller resyncs the world.
bool CheckControlled(AgentTrackRecord* record, CAgent* sync) {
    ASSERTMSG(record->clientControlled, "state->clientControlled");
    ASSERTMSG(sync->GetWorld() == WORLD_SYNC, "source.GetWorld() == WORLD_SYNC");
    if ((sync->IsMoving() && sync->m_facing == 9) || !AgentPointIsValid(sync->m_point))
        return true;
    const AgentPoint s = sync->m_point;
    AgentPoint newer = record->keyPoint;
    AgentHistoryEntry* remembered = nullptr;
    // The search does not stop at the first hit. If the path crosses itself near s, the oldest
    // matching segment wins, and the newer history stays for checking later server moves.
    for (AgentHistoryEntry* e = record->history; e; e = e->older) {
        if (AgentTrackNearSegment(s, e->point, newer, 100))
            remembered = e;
        newer = e->point;
    }
    if (remembered) {
        remembered->older = nullptr;
        return true;
    }
    CAgent* predicted = AgentFind(1, sync->m_agent);
    if (!predicted)
        return false;
    const AgentPoint s0 = sync->GetPointAt(sync->Now());
    const AgentPoint a1 = predicted->GetPointAt(predicted->Now());
    if (MapGetPathDistance(AgentToMap(s0), AgentToMap(a1), 300, 1) > 300)
        return false;
    MapPos points[4];
    uint32_t count = 0;
    // Only the first point of the path is used: the way from the server's position to it must be
    // free.
    MapFindPathDirect(AgentToMap(s0), AgentToMap(a1), 300, 4, &count, points);
    if (!count)
        return false;
    return sync->IsWayFree(s0, AgentFromMap(points[0])) != 0;
}

}  // namespace

AgentMsgSendFunc g_agentMsgSend;

// True when s lies within radius of the segment from a to b, first in a straight line, which is
// cheap, then by path distance, so that a point behind an obstacle does not count. A segment of no
// length is settled by the straight test alone, before the division by its squared length.
bool AgentTrackNearSegment(const AgentPoint& s, const AgentPoint& a, const AgentPoint& b, float radius) {
    if (!AgentPointIsValid(a) || !AgentPointIsValid(b))
        return false;
    const float r2 = radius * radius;
    if (a.x == b.x && a.y == b.y) {
        const float dx = s.x - a.x, dy = s.y - a.y;
        return dx * dx + dy * dy < r2;
    }
    const float sx = b.x - a.x, sy = b.y - a.y;
    const float u = ((s.x - a.x) * sx + (s.y - a.y) * sy) / (sx * sx + sy * sy);
    const float uc = std::fmin(1.0f, std::fmax(0.0f, u));
    const float px = a.x + sx * uc, py = a.y + sy * uc;
    const float d2 = (s.x - px) * (s.x - px) + (s.y - py) * (s.y - py);
    if (!(d2 < r2))
        return false;
    // Near the end b itself is taken, with its own plane; elsewhere the point gets the plane of a.
    const AgentPoint c = u >= 0.99f ? b : AgentPoint{a.x + sx * u, a.y + sy * u, a.plane, 0};
    return WalkDistance(s, c, radius) < radius;
}

// Scales the elapsed time in place, so that the predicted clock runs slightly fast or slow to
// follow the lag, slows down when the server stays silent, and stands still at STOP_MS.
void AgentTrackAdjustRate(uint32_t* elapsedMs) {
    AgentContext* context = AgentContextGet();
    AgentTrackState& track = context->track;
    // Held once the clock stands: a count that wrapped would start the
    // stopped world again and tell the server it resumed.
    context->sinceSync = (uint32_t)std::min<uint64_t>((uint64_t)context->sinceSync + *elapsedMs, STOP_MS);
    // At 1250 ms the formula still gives 32, at 2250 it gives 16, and at 3249 it gives 1, before
    // the clock stops at 3250. Below the stall limit the rate is 33, 32 or 31, depending on the
    // lag.
    const uint32_t s = context->sinceSync;
    uint32_t rate;
    if (s >= STOP_MS)
        rate = 0;
    else if (s >= STALL_MS)
        rate = RATE_DENOM - (s * 32 - 40000) / 2000;
    else if (context->lag >= 251)
        rate = RATE_DENOM + 1;
    else if (context->lag >= -50)
        rate = RATE_DENOM;
    else
        rate = RATE_DENOM - 1;
    ASSERTMSG(rate <= RATE_DENOM + 1, "rate <= RATE_DENOM + 1");
    // The remainder is carried to the next call, or short steps would lose the correction: at rate
    // 33, steps of 10 ms yield 10, 10, 10 and then 11.
    const uint64_t v = (uint64_t)*elapsedMs * rate + track.rateRemainder;
    *elapsedMs = (uint32_t)(v >> 5);
    track.rateRemainder = (uint32_t)(v & 31);
    // Compared with the previous count so that a message goes out only when the limit is crossed,
    // as from 1240 to 1260, not on each step beyond it.
    if (s >= STALL_MS && track.previousSinceSync < STALL_MS)
        SendBare(AGENT_MSG_CLOCK_STALLED);
    else if (s < STALL_MS && track.previousSinceSync >= STALL_MS)
        SendBare(AGENT_MSG_CLOCK_RESUMED);
    track.previousSinceSync = s;
}

// Corrects the predicted agents that the client does not control against their history, then
// renews histories that have grown old. It works on the predicted world's clock, so it belongs
// after that clock has moved.
void AgentTrackStep() {
    AgentContext* context = AgentContextGet();
    const uint32_t t1 = context->worlds[1].timerQueue.m_time;
    for (AgentId id = 1; id < context->track.records.size(); ++id) {
        AgentTrackRecord* record = &context->track.records[id];
        CAgent* predicted = AgentFind(1, id);
        if (!predicted)
            continue;
        if (record->history && !record->clientControlled && !predicted->IsDestroying() && predicted->IsInWorld()) {
            const AgentPoint p = predicted->GetPointAt(t1);
            const Resolved r = ResolveHistory(t1, p, predicted->m_velocity, record);
            ASSERTMSG(AgentPointIsValid(r.h), "historyPoint.position != AGENT_INVALID_POSITION");
            const bool hasD = AgentPointIsValid(r.d);
            // Too far off, the agent is set on the path and sent on from there. When it is close
            // enough it keeps its position and is only redirected if its target differs, so a
            // movement already going the right way is not restarted.
            if (WalkDistance(r.h, p, MATCH_DIST) > MATCH_DIST) {
                predicted->SetPoint(r.h);
                if (hasD && !SamePoint(r.d, r.h) && r.entry) {
                    predicted->SetMoveSpeed(r.entry->moveSpeed, r.entry->facing);
                    predicted->m_maxSpeed = r.entry->maxSpeed;
                    predicted->MoveTo(r.d, 0, -1);
                }
            } else if (hasD && !SamePoint(r.d, p) && !SamePoint(r.d, predicted->m_targetPoint) && r.entry) {
                predicted->SetMoveSpeed(r.entry->moveSpeed, r.entry->facing);
                predicted->m_maxSpeed = r.entry->maxSpeed;
                predicted->MoveTo(r.d, 0, -1);
            }
            // Fetched again because a resize of the records during the calls above would leave the
            // old pointer dangling.
            record = &context->track.records[id];
        }
        if (record->history && (int32_t)(t1 - record->history->time) > (int32_t)REFRESH_MS) {
            // A controlled agent's history comes from its own prediction, any other's from the
            // server's world, as in AgentTrackOnMoved.
            CAgent* source = record->clientControlled ? predicted : AgentFind(WORLD_SYNC, id);
            if (source && !source->IsDestroying())
                RecordHistory(record, source);
        }
    }
}

// Moves in the server's world feed the history of uncontrolled agents; their predicted moves are
// ignored, since they are themselves replays. For a controlled agent it is the reverse: predicted
// moves are recorded and the server's moves are checked against them.
void AgentTrackOnMoved(CAgent* agent) {
    AgentTrackRecord* record = RecordOf(agent->m_agent);
    if (!record)
        return;
    const bool world0 = agent->GetWorld() == WORLD_SYNC;
    if (!record->clientControlled) {
        if (world0)
            RecordHistory(record, agent);
        return;
    }
    if (!world0) {
        RecordHistory(record, agent);
        return;
    }
    if (CheckControlled(record, agent))
        return;
    AgentTrackRelease(agent->m_agent);
    RecordHistory(RecordOf(agent->m_agent), agent);
    AgentTrackResyncAll();
}

void AgentTrackSetControlled(AgentId agent) {
    AgentTrackRecord* record = RecordOf(agent);
    if (!record || record->clientControlled)
        return;
    Track().controlled = agent;
    record->clientControlled = 1;
    // The old history came from the server's world and must not be mixed with the client's own
    // moves.
    record->history = nullptr;
}

void AgentTrackRelease(AgentId agent) {
    AgentTrackRecord* record = RecordOf(agent);
    if (!record || !record->clientControlled)
        return;
    record->clientControlled = 0;
    record->history = nullptr;
}

bool AgentTrackIsControlled(AgentId agent) {
    AgentTrackRecord* record = RecordOf(agent);
    // AgentTrackRelease clears the record's flag but leaves track.controlled, so a released agent
    // still counts as controlled here.
    return (record && record->clientControlled) || (agent && Track().controlled == agent);
}

// Must be paired with AgentTrackRemoveAgent, whose last call frees the buffers by this count. An
// id used again starts without control.
void AgentTrackAddAgent(AgentId agent) {
    AgentTrackState& track = Track();
    if (track.records.size() <= agent)
        track.records.resize(agent + 1, AgentTrackRecord{});
    ++track.agentCount;
    if (track.controlled == agent)
        track.controlled = 0;
}

void AgentTrackRemoveAgent(AgentId agent) {
    AgentTrackState& track = Track();
    if (agent < track.records.size())
        track.records[agent] = {};
    ASSERTMSG(track.agentCount, "m_agentCount");
    if (--track.agentCount)
        return;
    // stallTold is left out on purpose of this reset, because SendBare needs it to avoid telling
    // the same server of a stall twice.
    track.controlled = 0;
    track.rateRemainder = 0;
    track.previousSinceSync = 0;
    for (AgentHistoryBuffer* b : track.buffers)
        delete b;
    track.buffers.clear();
    track.records.clear();
}

// Gives up the client's prediction and copies the server's state over each live predicted agent
// that has a counterpart there. Histories are dropped because they no longer lead to the new
// positions.
void AgentTrackResyncAll() {
    AgentContext* context = AgentContextGet();
    const std::vector<CAgent*>& array = context->worlds[1].agentArray;
    for (AgentId id = 1; id < array.size(); ++id) {
        CAgent* predicted = array[id];
        CAgent* sync = AgentFind(WORLD_SYNC, id);
        if (!predicted || predicted->IsDestroying() || !sync)
            continue;
        if (AgentTrackRecord* record = RecordOf(id)) {
            record->clientControlled = 0;
            record->history = nullptr;
        }
        predicted->CopyFrom(sync, id != context->track.controlled);
    }
}

// The buffer list alone owns the history entries; the pointers in records and entries own nothing,
// so both lists are cleared together.
void AgentTrackDestroy(AgentTrackState* track) {
    for (AgentHistoryBuffer* b : track->buffers)
        delete b;
    track->buffers.clear();
    track->records.clear();
}
