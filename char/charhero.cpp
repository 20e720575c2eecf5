// The hero pool: pool rows by hero id, active rows by agent, both kept
// sorted and found by lower bound.
#include "char/charhero.h"

#include <cstring>
#include <limits>

#include "base/rtl/log.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"

namespace {

// Marks a flag point as not set. Unlike NaN, infinity equals itself, so a plain comparison finds
// it.
constexpr float NONE = std::numeric_limits<float>::infinity();

// Null without a context and also when the context holds no pool, so every user tests the result
// before touching rows.
CharHeroPool* Pool() {
    CharCliContext* context = CharCliContextGet();
    return context ? context->heroPool : nullptr;
}

// Gives the first index whose key is not below value, or Count when all keys are below it. The
// rows must be in ascending order of that key. With keys 3, 5, 9 and value 6, mid 1 (5) moves lo
// to 2, then mid 2 (9) moves hi to 2, and the result is 2.
template <typename Row>
uint32_t LowerBound(const TArray<Row>& rows, uint32_t Row::*key, uint32_t value) {
    uint32_t lo = 0, hi = rows.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (rows[mid].*key < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Writes the lower bound to at whether or not the key is found, so after a miss the caller already
// has the place where a new row keeps the order. The returned pointer goes stale once rows are
// added to or removed from the array.
template <typename Row>
Row* Find(TArray<Row>& rows, uint32_t Row::*key, uint32_t value, uint32_t* at = nullptr) {
    const uint32_t i = LowerBound(rows, key, value);
    if (at)
        *at = i;
    return i < rows.Count() && rows[i].*key == value ? &rows[i] : nullptr;
}

// Grows the array by one at the end, then shifts the tail up to open the slot. Keys 3, 5, 9 with 6
// going in at 2 become 3, 5, 9, 6, then the 9 moves to slot 3 and 6 is written to slot 2. The
// shift overwrites the appended copy, so row must be the caller's own object and not an element of
// rows.
template <typename Row>
Row& InsertAt(TArray<Row>& rows, uint32_t at, const Row& row) {
    rows.Add(row);
    if (at + 1 < rows.Count()) {
        rows.Move(at + 1, at, rows.Count() - 1 - at);
        rows[at] = row;
    }
    return rows[at];
}

CharHeroData* DataRow(CharHeroPool* pool, uint32_t hero) {
    return Find(pool->data, &CharHeroData::hero, hero);
}

CharHeroActive* ActiveRow(CharHeroPool* pool, uint32_t agent) {
    return Find(pool->active, &CharHeroActive::agent, agent);
}

// The payload travels as a bare pointer. Some payloads are locals of the sender, as in Deactivate
// and CommandMoveToPoint, so a receiver must copy what it wants to keep.
void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

// Takes the active row out; the pool row no longer names the agent.
bool Deactivate(CharHeroPool* pool, uint32_t agent) {
    uint32_t at = 0;
    CharHeroActive* row = Find(pool->active, &CharHeroActive::agent, agent, &at);
    if (!row)
        return false;
    // The copy is needed because row points into the array: after the delete that slot no longer
    // holds this hero, yet the broadcast still has to describe it.
    const CharHeroActive copy = *row;
    // The pool row is cleared only while it names this very agent, so a link to another agent
    // would survive.
    if (CharHeroData* data = DataRow(pool, copy.hero); data && data->agent == agent)
        data->agent = 0;
    pool->active.DeleteOrdered(at);
    // Sent after both tables have changed, so a receiver that queries the pool no longer finds the
    // hero active.
    Broadcast(CHAR_UI_HERO_DEACTIVATED, &copy);
    return true;
}

}  // namespace

void HeroDataAdd(const CharHeroDataIn& in) {
    CharHeroPool* pool = Pool();
    if (!pool)
        return;
    if (in.hero == HERO_UNUSED || in.hero >= HEROES) {
        LogMsg(LOG_ERROR, "HeroDataAdd (hero %u, level %u): no such hero, dropped", in.hero, in.level);
        return;
    }
    uint32_t at = 0;
    if (Find(pool->data, &CharHeroData::hero, in.hero, &at)) {
        LogMsg(LOG_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", (int)in.hero, (int)in.level);
        return;
    }
    // Zeroing the row makes the hero start as not active (agent 0) and leaves the name terminated
    // however much of it is filled.
    CharHeroData row{};
    row.hero = in.hero;
    row.level = in.level;
    memcpy(row.values, in.values, sizeof(row.values));
    row.flags = in.disabled ? CHAR_HERO_FLAG_DISABLED : 0;
    row.mercenarySource = in.mercenarySource;
    if (in.mercenarySource && in.name) {
        // Stops at 19 units at the latest, since i + 1 must stay below 20; the last unit keeps its
        // zero as the terminator.
        for (uint32_t i = 0; i + 1 < CHAR_HERO_NAME_UNITS && in.name[i]; ++i)
            row.name[i] = in.name[i];
    }
    memcpy(row.appearance, in.appearance, sizeof(row.appearance));
    memcpy(row.colours, in.colours, sizeof(row.colours));
    Broadcast(CHAR_UI_HERO_ADDED, &InsertAt(pool->data, at, row));
}

// The agent, the mode and the hero are all checked before the first change, so a dropped message
// leaves both tables as they were.
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventory, uint32_t aiMode) {
    CharHeroPool* pool = Pool();
    if (!pool)
        return;
    // A pool row's agent of 0 means not active, so agent 0 cannot be one.
    if (agent == 0 || agent >= CHAR_MAX_ID) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %u, agent %u): no such agent, dropped", hero, agent);
        return;
    }
    // The windows hand a row's mode back to the commands, which hold it to
    // the modes there are.
    if (aiMode >= CHAR_AI_MODES) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %u, agent %u): no AI mode %u, dropped", hero, agent, aiMode);
        return;
    }
    uint32_t at = 0;
    if (Find(pool->active, &CharHeroActive::agent, agent, &at)) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
               (int)hero, (int)agent, (int)inventory, (int)aiMode);
        return;
    }
    CharHeroData* data = DataRow(pool, hero);
    if (!data) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %u, agent %u): hero not in hero pool, dropped", hero, agent);
        return;
    }
    if (data->agent) {
        // One hero, one agent: the row of the agent it had goes first.
        LogMsg(LOG_ERROR, "HeroActivate (hero %u, agent %u): hero already active on agent %u", hero, agent,
               data->agent);
        Deactivate(pool, data->agent);
        // The removal may have shifted the rows, so the earlier index can't be used. With active
        // agents 4 and 9, moving a hero from 4 to 12 first gave index 2; without the 4 it is 1.
        // The pool row is looked up again too, because Deactivate has run the broadcast's
        // receivers.
        at = LowerBound(pool->active, &CharHeroActive::agent, agent);
        data = DataRow(pool, hero);
    }
    data->agent = agent;
    // A new row starts without a flag (x and y infinite) and without a locked target.
    const CharHeroActive row{hero, agent, inventory, aiMode, {NONE, NONE, 0, 0}, 0};
    Broadcast(CHAR_UI_HERO_ACTIVATED, &InsertAt(pool->active, at, row));
}

void HeroDeactivate(uint32_t agent) {
    CharHeroPool* pool = Pool();
    if (pool && !Deactivate(pool, agent))
        LogMsg(LOG_ERROR, "HeroDeactivate (agent %d): Hero not activated", (int)agent);
}

void HeroRemoveAgent(uint32_t agent) {
    if (CharHeroPool* pool = Pool())
        Deactivate(pool, agent);
}

// The row is looked up before the mode is checked, so for an agent that is no active hero even a
// bad mode passes without a log.
void HeroSetAiMode(uint32_t agent, uint32_t mode) {
    CharHeroPool* pool = Pool();
    CharHeroActive* row = pool ? ActiveRow(pool, agent) : nullptr;
    if (!row)
        return;
    if (mode >= CHAR_AI_MODES) {
        LogMsg(LOG_ERROR, "HeroSetAiMode (agent %u): no AI mode %u, dropped", agent, mode);
        return;
    }
    row->aiMode = mode;
    Broadcast(CHAR_UI_HERO_AI_MODE, row);
}

void HeroSetTarget(uint32_t agent, uint32_t target) {
    CharHeroPool* pool = Pool();
    CharHeroActive* row = pool ? ActiveRow(pool, agent) : nullptr;
    if (!row)
        return;
    row->target = target;
    Broadcast(CHAR_UI_HERO_TARGET, row);
}

void CommandMoveToPoint(uint32_t agent, const CharCliPosition& point) {
    CharHeroPool* pool = Pool();
    if (!pool)
        return;
    CharHeroActive* row = ActiveRow(pool, agent);
    if (!row) {
        LogMsg(LOG_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", (int)agent,
               (double)point.x, (double)point.y);
        return;
    }
    row->flagPoint = point;
    // The agent id is put in front of the point because the point alone would not tell receivers
    // which hero was flagged.
    struct {
        uint32_t agent;
        CharCliPosition point;
    } payload{agent, point};
    Broadcast(CHAR_UI_HERO_FLAGGED, &payload);
}

void HeroDisable(uint32_t hero) {
    CharHeroPool* pool = Pool();
    if (!pool)
        return;
    CharHeroData* row = DataRow(pool, hero);
    if (!row) {
        LogMsg(LOG_ERROR, "HeroDisable (hero %d): Hero not in hero pool", (int)hero);
        return;
    }
    // Only this bit changes, and the broadcast goes out even if the hero was already disabled.
    row->flags |= CHAR_HERO_FLAG_DISABLED;
    Broadcast(CHAR_UI_HERO_DISABLED, row);
}

void HeroEnable(uint32_t hero) {
    CharHeroPool* pool = Pool();
    if (!pool)
        return;
    CharHeroData* row = DataRow(pool, hero);
    if (!row) {
        LogMsg(LOG_ERROR, "HeroEnable (hero %d): Hero not in hero pool", (int)hero);
        return;
    }
    row->flags &= ~CHAR_HERO_FLAG_DISABLED;
    Broadcast(CHAR_UI_HERO_ENABLED, row);
}

void HeroSetValue(uint32_t hero, uint32_t value) {
    CharHeroPool* pool = Pool();
    if (!pool)
        return;
    CharHeroData* row = DataRow(pool, hero);
    if (!row) {
        LogMsg(LOG_ERROR, "HeroEnable (hero %d): Hero not in hero pool", (int)hero);
        return;
    }
    row->values[CHAR_HERO_VALUE_SET] = value;
    Broadcast(CHAR_UI_HERO_VALUE, row);
}

// Goes from the agent to its active row, and from that row's hero id to the pool row, which is
// where the level is kept. Nothing is broadcast, so a reader sees the new level only when it looks
// at the row again.
void HeroSetLevel(uint32_t agent, uint32_t level) {
    CharHeroPool* pool = Pool();
    const CharHeroActive* active = pool ? ActiveRow(pool, agent) : nullptr;
    if (!active)
        return;
    CharHeroData* row = DataRow(pool, active->hero);
    if (!row) {
        LogMsg(LOG_ERROR, "HeroSetLevel (agent %u, level %u): hero %u not in hero pool", agent, level, active->hero);
        return;
    }
    row->level = level;
}

// The iterator is the index of the next row. With two rows, calls from 0 return rows 0 and 1, then
// null with the iterator left at 2. Adding or removing rows during a walk shifts them, so one may
// be skipped or seen twice.
const CharHeroActive* HeroActiveEnum(uint32_t* iterator) {
    CharHeroPool* pool = Pool();
    if (!pool || *iterator >= pool->active.Count())
        return nullptr;
    return &pool->active[(*iterator)++];
}

const CharHeroData* HeroDataEnum(uint32_t* iterator) {
    CharHeroPool* pool = Pool();
    if (!pool || *iterator >= pool->data.Count())
        return nullptr;
    return &pool->data[(*iterator)++];
}

const CharHeroActive* HeroActiveFind(uint32_t agent) {
    CharHeroPool* pool = Pool();
    return pool ? ActiveRow(pool, agent) : nullptr;
}

const CharHeroData* HeroDataFind(uint32_t hero) {
    CharHeroPool* pool = Pool();
    return pool ? DataRow(pool, hero) : nullptr;
}

// An unknown hero gives 0, just as an enabled one does; use HeroDataFind to tell them apart.
uint32_t HeroIsDisabled(uint32_t hero) {
    const CharHeroData* row = HeroDataFind(hero);
    return row ? row->flags & CHAR_HERO_FLAG_DISABLED : 0;
}

// Works on the pool it is given, not on the current context's, and drops the rows without any
// broadcast.
void HeroPoolReset(CharHeroPool* pool) {
    if (!pool)
        return;
    pool->active.Destroy();
    pool->data.Destroy();
}
