// Observable games: the list is received into pending and made visible
// whole by message 413, so the user interface never reads half a list.
#include "mission/cli/mscliobserve.h"

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "mission/cli/mscliint.h"

namespace {

constexpr uint32_t MSG_OBSERVE_GAME = 140;
constexpr uint32_t MSG_OBSERVE_LIST = 141;
constexpr uint32_t OBSERVE_REQUEST_MS = 15000;

}  // namespace

// Takes ownership, so a game past the limit is freed on return. The limit bounds the memory held
// when games keep arriving and no commit follows.
void MissionObserveTable::AddPending(std::unique_ptr<ObserveEntry> entry) {
    if (m_pending.size() >= MISSION_OBSERVE_MAX_PENDING) {
        LogMsg(LOG_WARNING, "Observable game %u beyond %u dropped", entry->game.gameKey, MISSION_OBSERVE_MAX_PENDING);
        return;
    }
    m_pending.push_back(std::move(entry));
}

void MissionObserveTable::Commit() {
    // The held games are freed here, so a pointer got from Get or Find is dead after a commit.
    // m_byKey holds plain pointers to the same games and has to be emptied with them.
    m_entries.clear();
    m_byKey.clear();
    for (std::unique_ptr<ObserveEntry>& entry : m_pending) {
        // One key names one game: a second one would be listed but never found.
        if (!m_byKey.emplace(entry->game.gameKey, entry.get()).second) {
            LogMsg(LOG_WARNING, "Observable game %u listed twice: the second dropped", entry->game.gameKey);
            continue;
        }
        // Moving the unique_ptr leaves the game at its address, so the pointer just stored in
        // m_byKey stays good. A duplicate stays behind in m_pending and is freed by the clear
        // below.
        m_entries.push_back(std::move(entry));
    }
    m_pending.clear();
}

void MissionObserveTable::Clear() {
    m_entries.clear();
    m_pending.clear();
    m_byKey.clear();
}

const MissionObserveGame* MissionObserveTable::Get(uint32_t n) const {
    return n < m_entries.size() ? &m_entries[n]->game : nullptr;
}

const MissionObserveGame* MissionObserveTable::Find(uint32_t gameKey) const {
    const auto found = m_byKey.find(gameKey);
    return found == m_byKey.end() ? nullptr : &found->second->game;
}

int MissionCliOnObserveEntry(const void* record, void*) {
    ByteReader r(record, MissionCliRecordBytes(record));
    r.U32();
    auto entry = std::make_unique<ObserveEntry>();
    MissionObserveGame& game = entry->game;
    game.gameKey = r.U32();
    for (uint32_t& value : game.values16)
        value = r.U32();
    for (uint32_t& value : game.values8)
        value = r.U32();
    // The message layer refuses more sides than the definition holds.
    game.sideCount = r.U32();
    // sides and nameStart hold two elements each, so the count is checked before the loop writes
    // to either.
    if (game.sideCount > MISSION_OBSERVE_SIDES) {
        LogMsg(LOG_WARNING, "Observable game %u with %u sides dropped", game.gameKey, game.sideCount);
        return 1;
    }
    // Offsets, not pointers, because a later append may move the characters of names. For the
    // names "Ab" and "C" they are 0 and 3, as the zero after each name counts too.
    size_t nameStart[MISSION_OBSERVE_SIDES] = {};
    for (uint32_t i = 0; i < game.sideCount; ++i) {
        MissionObserveSide& side = game.sides[i];
        const uint32_t flags = r.U32();
        side.flag0 = flags & 1;
        side.flag1 = (flags >> 1) & 1;
        side.value = r.U32();
        for (uint32_t& value : side.guild)
            value = r.U32();
        char16_t name[MISSION_OBSERVE_NAME_UNITS];
        r.Utf16(name, MISSION_OBSERVE_NAME_UNITS);
        // Makes the append below stop within the array: at most 47 units of a name are kept.
        name[MISSION_OBSERVE_NAME_UNITS - 1] = 0;
        nameStart[i] = entry->names.size();
        entry->names.append(name);
        entry->names.push_back(0);
    }
    // One test covers the reads above. Nothing has reached the table yet, so a short record leaves
    // it unchanged.
    if (!r.Ok()) {
        LogMsg(LOG_WARNING, "Observable game %u: short record dropped", game.gameKey);
        return 1;
    }
    // The names are complete: only now may the sides point into them.
    for (uint32_t i = 0; i < game.sideCount; ++i)
        game.sides[i].name = entry->names.c_str() + nameStart[i];
    // Only ownership moves: the names string stays where it is, so the sides' pointers into it
    // hold.
    MissionCliGetContext()->observeTable.AddPending(std::move(entry));
    return 1;
}

// The broadcast follows the commit, so a listener that reads the list at once finds the new one.
int MissionCliOnObserveCommit(const void*, void*) {
    MissionCliGetContext()->observeTable.Commit();
    MissionCliBroadcast(MISSION_UI_OBSERVE_LIST, 0);
    return 1;
}

uint32_t MissionCliGetObserveCount() {
    return MissionCliGetContext()->observeTable.Count();
}

const MissionObserveGame* MissionCliGetObserveEntry(uint32_t n) {
    return MissionCliGetContext()->observeTable.Get(n);
}

const MissionObserveGame* MissionCliFindObserveEntry(uint32_t gameKey) {
    return MissionCliGetContext()->observeTable.Find(gameKey);
}

void MissionCliObserveGame(uint32_t gameKey) {
    if (!MissionCliGetContext()->observeTable.Find(gameKey)) {
        LogMsg(LOG_NOTE, "Observable game %u is no longer listed: not requested", gameKey);
        return;
    }
    const uint32_t record[] = {MSG_OBSERVE_GAME, gameKey};
    MissionCliSend(sizeof(record), record);
}

void MissionCliRequestObserveList() {
    MissionCliContext* context = MissionCliGetContext();
    const uint32_t now = TimeGet();
    // A time of zero means nothing was requested yet. The unsigned difference survives a wrap of
    // the clock: from 0xFFFFF000 to 0x1000 it is 8192 ms, still within the limit.
    if (context->observeRequestTime && now - context->observeRequestTime < OBSERVE_REQUEST_MS) {
        MissionCliBroadcast(MISSION_UI_OBSERVE_LIST, 0);
        return;
    }
    MissionCliSendEmpty(MSG_OBSERVE_LIST);
    context->observeRequestTime = now;
}
