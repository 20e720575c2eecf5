// Tournaments: a new list fills the table that is not shown and replaces
// it only when the server ends the list; single changes outside a list go
// to the shown table at once.
#include "mission/cli/msclitourn.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliint.h"
#include "party/cli/partycli.h"

namespace {

constexpr uint32_t MSG_REQUEST_STAGE = 148;
constexpr uint32_t STAGE_REQUEST_MIN_MS = 2000;
// Compared with "less than", so an age of exactly 60000 ms still counts as fresh.
constexpr uint32_t STAGE_STALE_MS = 60001;
constexpr uint32_t REGION_KIND_1 = 4;
constexpr uint32_t REGION_KIND_0 = 15;
constexpr uint32_t TEXT_STARTING = 59884;
constexpr uint32_t TEXT_FINISHED = 59901;
constexpr uint32_t TEXT_ENTRY_KIND_1 = 63053;
constexpr uint32_t TEXT_ENTRY_FINAL = 59885;
constexpr uint32_t TEXT_ENTRY = 61782;
constexpr uint32_t NOTICE_KIND_SHOW = 4;
constexpr uint32_t NOTICE_KIND_ENTER = 5;
constexpr uint32_t NOTICE_KIND_LEAD = 6;
constexpr uint32_t MATCH_SECOND_NONE = 0xFFFF;

const MissionTourneyHooks s_defaultHooks = {TimeGetUnix, PartyCliIsEntryFinal, PartyCliIsEnteringMission,
                                            PartyCliIsLeader};
MissionTourneyHooks s_hooks = s_defaultHooks;

MissionTourneyState& State() {
    return MissionCliGetContext()->tournaments;
}

// A reader limited to the record's own length and already past the message number. Handlers that
// serve several messages load that number from the record separately.
ByteReader Reader(const void* record) {
    ByteReader r(record, MissionCliRecordBytes(record));
    r.U32();
    return r;
}

// Reads the full width the name has in the message, whatever N is, so the fields after it are read
// from the right place. The string adds a terminator of its own, so a name that fills its field
// without a zero still ends.
template <size_t N>
void ReadName(ByteReader& r, char16_t (&out)[N], uint32_t wireUnits) {
    std::u16string text(wireUnits, 0);
    r.Utf16(text.data(), wireUnits);
    StrCopy(out, text.c_str(), N);
}

// Ids index the slots of a table, which grows to the highest id put in, so the bound also limits
// that growth.
bool ValidId(uint32_t id, uint32_t msg) {
    if (id < MISSION_TOURNEY_IDS)
        return true;
    LogMsg(LOG_WARNING, "Tournament message %u: id %u dropped", msg, id);
    return false;
}

// A name from the server as a literal parameter: no control words.
std::u16string Literal(const char16_t* text) {
    std::u16string out;
    for (; *text; ++text) {
        if (*text >= STRING_CHAR_FIRST)
            out.push_back(*text);
    }
    // The result is never empty: a name with nothing printable left becomes one space.
    if (out.empty())
        out.push_back(u' ');
    return out;
}

// Silent while a list is being received, since the shown table has not changed; the end of the
// list broadcasts once for the whole.
void ListChanged(MissionTourneyState& state) {
    if (!state.IsBatching())
        MissionCliBroadcast(MISSION_UI_TOURNEY_LIST, 0);
}

// Removes the entries of a tournament; true when there were any.
bool RemoveEntries(MissionTourneyState& state, uint32_t key) {
    const size_t before = state.entries.size();
    std::erase_if(state.entries, [key](const TournamentEntry& entry) { return entry.key == key; });
    return state.entries.size() != before;
}

// Does both things a change of entries calls for: listeners are told, then the notice is chosen
// again, because it depends on a tournament's first entry.
void EntriesChanged() {
    MissionCliBroadcast(MISSION_UI_TOURNEY_ENTRIES, 0);
    MissionCliRefreshTournamentNotice();
}

// First means first in the vector, which is arrival order until a removal by message 373 moves the
// last entry into a gap. The pointer dies with the next change of the entries.
const TournamentEntry* FirstEntry(const MissionTourneyState& state, uint32_t key) {
    for (const TournamentEntry& entry : state.entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// True for 1, 4 and 6 to 12. A tournament whose first entry has another kind gets no notice.
bool EntryKindCounts(uint32_t kind) {
    return kind == 1 || (kind >= 4 && kind <= 12 && kind != 5);
}

const char16_t* ScheduleText(const TournamentRecord& record) {
    return ConstTournamentGetScheduleText(record.values[MISSION_TOURNEY_VALUE_SCHEDULE],
                                          record.values[MISSION_TOURNEY_VALUE_FIRST],
                                          record.values[MISSION_TOURNEY_VALUE_SECOND]);
}

// The notice text of a tournament in one of the states that have one.
void NoticeOf(const TournamentRecord& record, const TournamentEntry& entry, const char16_t** text,
              uint32_t* kind) {
    const uint32_t first = record.values[MISSION_TOURNEY_VALUE_FIRST];
    const uint32_t second = record.values[MISSION_TOURNEY_VALUE_SECOND];
    // The caller lets only states 1 to 3 through; a state added here has to be admitted there too,
    // or it is never reached.
    switch (record.state) {
        case 1:
            *text = TextMakeCodedV(TEXT_STARTING, TEXT_PARAM_CODED1, TextMakeCoded(record.nameText), TEXT_PARAM_END);
            *kind = NOTICE_KIND_SHOW;
            return;
        case 3:
            *text = TextMakeCodedV(TEXT_FINISHED, TEXT_PARAM_CODED1, TextMakeCoded(record.nameText),
                                   TEXT_PARAM_CODED1 + 2, ScheduleText(record), TEXT_PARAM_NUM1, first,
                                   TEXT_PARAM_NUM1 + 1, second, TEXT_PARAM_END);
            *kind = NOTICE_KIND_SHOW;
            return;
        case 2: {
            uint32_t id;
            // The entry's kind is tested before the hooks, so an entry of kind 1 gets its own text
            // whatever the party's state is.
            if (entry.kind == 1) {
                id = TEXT_ENTRY_KIND_1;
                *kind = NOTICE_KIND_SHOW;
            } else if (s_hooks.isEntryFinal()) {
                id = TEXT_ENTRY_FINAL;
                *kind = s_hooks.isEnteringMission() && s_hooks.isLeader() ? NOTICE_KIND_LEAD : NOTICE_KIND_SHOW;
            } else {
                id = TEXT_ENTRY;
                *kind = NOTICE_KIND_ENTER;
            }
            // The entry's name goes in as a literal string and not as coded text, so it is
            // filtered first.
            const std::u16string name = Literal(entry.name);
            *text = TextMakeCodedV(id, TEXT_PARAM_NUM1, first, TEXT_PARAM_NUM1 + 1, second, TEXT_PARAM_CODED1,
                                   TextMakeCoded(record.nameText), TEXT_PARAM_STR1 + 1, name.c_str(),
                                   TEXT_PARAM_CODED1 + 2, ScheduleText(record), TEXT_PARAM_END);
            return;
        }
        default:
            ASSERT_SWITCH(record.state);
    }
}

}  // namespace

// The id is the slot: putting id 7 into a table of 3 slots makes 8, with those between left empty.
// m_count rises only when the slot was empty. A tournament already there is freed together with
// its stages, so pointers to it end here.
void MissionTourneyTable::Put(std::unique_ptr<MissionTourney> tourney) {
    const uint32_t id = tourney->record.id;
    ASSERT(id < MISSION_TOURNEY_IDS);
    if (id >= m_slots.size())
        m_slots.resize(id + 1);
    if (!m_slots[id])
        ++m_count;
    m_slots[id] = std::move(tourney);
}

void MissionTourneyTable::Remove(uint32_t id) {
    // An id that is not held is accepted and leaves the count alone, which keeps the count equal
    // to the filled slots.
    if (id < m_slots.size() && m_slots[id]) {
        m_slots[id].reset();
        --m_count;
    }
}

void MissionTourneyTable::Clear() {
    m_slots.clear();
    m_count = 0;
}

// Setting both indexes to the same table also abandons a list being received. The flags stay, so
// the next refresh still knows that a notice is up and withdraws it.
void MissionTourneyState::Clear() {
    tables[0].Clear();
    tables[1].Clear();
    shown = filling = 0;
    entries.clear();
    pendingMatches.clear();
}

// Opens a list: records go to the table not shown until the end message. A second begin must not
// pass, as it would throw away what the first has collected.
int MissionCliOnTourneyBegin(const void*, void*) {
    MissionTourneyState& state = State();
    if (state.IsBatching()) {
        LogMsg(LOG_WARNING, "Tournament list begun twice: ignored");
        return 1;
    }
    // Flips between 0 and 1; from here on filling and shown differ, until the end message makes
    // them equal again.
    state.filling = 1 - state.shown;
    state.Filling().Clear();
    // The entries exist once, not once per table, so the old ones go now and entry queries during
    // the list see only what has arrived so far.
    state.entries.clear();
    return 1;
}

int MissionCliOnTourneyEnd(const void*, void*) {
    MissionTourneyState& state = State();
    if (!state.IsBatching()) {
        LogMsg(LOG_WARNING, "Tournament list ended without one begun: ignored");
        return 1;
    }
    // Frees the old list before the switch: record and match pointers handed out from it are dead
    // when the broadcasts below go out.
    state.Shown().Clear();
    state.shown = state.filling;
    MissionCliBroadcast(MISSION_UI_TOURNEY_ENTRIES, 0);
    MissionCliBroadcast(MISSION_UI_TOURNEY_LIST, 0);
    // Refreshing does nothing while a list is being received, so it has to come after the switch.
    // It makes up for the refreshes skipped meanwhile.
    MissionCliRefreshTournamentNotice();
    return 1;
}

// Serves more than one message: 371 replaces a tournament that must exist, while any other number
// adds one or overwrites it. Outside a list the filling table is the shown one, so the change is
// visible at once.
int MissionCliOnTourneyRecord(const void* record, void*) {
    const uint32_t msg = ByteLoadU32(record);
    ByteReader r = Reader(record);
    auto tourney = std::make_unique<MissionTourney>();
    TournamentRecord& out = tourney->record;
    out.id = r.U32();
    out.kind = r.U32();
    out.nameText = r.U32();
    out.value = r.U32();
    const uint32_t age = r.U32();
    for (uint32_t& value : out.values)
        value = r.U32();
    // The pair arrives with its second element first.
    out.pair[1] = r.U32();
    out.pair[0] = r.U32();
    out.lastValue = r.U32();
    out.state = r.U32();
    if (!r.Ok() || !ValidId(out.id, msg))
        return 1;
    // An age beyond the clock would start the tournament in the far future.
    const uint32_t now = s_hooks.unixNow();
    // The message gives an age in seconds, which is turned into a fixed start time: at clock 1000
    // an age of 300 gives 700, and an age of 1200 gives 0.
    out.start = age < now ? now - age : 0;
    MissionTourneyState& state = State();
    if (msg == 371) {
        if (!state.Filling().Find(out.id)) {
            LogMsg(LOG_WARNING, "Tournament message 371: no tournament %u, ignored", out.id);
            return 1;
        }
        // The stages held for the old record go with it; the replacement starts with none.
        state.Filling().Remove(out.id);
    }
    state.Filling().Put(std::move(tourney));
    ListChanged(state);
    // The state and start of a tournament decide whether it gets the notice, so a changed record
    // calls for a new choice.
    MissionCliRefreshTournamentNotice();
    return 1;
}

int MissionCliOnTourneyRemove(const void* record, void*) {
    ByteReader r = Reader(record);
    const uint32_t id = r.U32();
    MissionTourneyState& state = State();
    if (!ValidId(id, 369))
        return 1;
    if (!state.Filling().Find(id)) {
        LogMsg(LOG_WARNING, "Tournament message 369: no tournament %u, ignored", id);
        return 1;
    }
    // Entries and tournament are both gone before anything is broadcast, so no listener sees one
    // without the other.
    const bool entries = RemoveEntries(state, id);
    state.Filling().Remove(id);
    ListChanged(state);
    // A tournament without entries is not considered for the notice, so without a removed entry no
    // refresh is made.
    if (entries)
        EntriesChanged();
    return 1;
}

// Keeps the tournament's record but drops its stages and entries. Match pointers taken from those
// stages end here.
int MissionCliOnTourneyReset(const void* record, void*) {
    ByteReader r = Reader(record);
    const uint32_t id = r.U32();
    MissionTourneyState& state = State();
    if (!ValidId(id, 370))
        return 1;
    MissionTourney* tourney = state.Filling().Find(id);
    if (!tourney) {
        LogMsg(LOG_WARNING, "Tournament message 370: no tournament %u, ignored", id);
        return 1;
    }
    tourney->stages.clear();
    const bool entries = RemoveEntries(state, id);
    ListChanged(state);
    // Only the broadcast, not EntriesChanged, because the refresh below runs in either case and
    // would otherwise run twice.
    if (entries)
        MissionCliBroadcast(MISSION_UI_TOURNEY_ENTRIES, 0);
    MissionCliRefreshTournamentNotice();
    return 1;
}

// One handler for three actions on the entries: 372 appends, 373 removes one, and any other number
// overwrites the first entry with the same key. The entries need not belong to a tournament that
// is held.
int MissionCliOnTourneyEntry(const void* record, void*) {
    const uint32_t msg = ByteLoadU32(record);
    ByteReader r = Reader(record);
    TournamentEntry entry = {};
    entry.key = r.U32();
    entry.value = r.U32();
    // Message 373 carries a key and a value only; reading on would run past its end and fail the
    // check below.
    if (msg != 373) {
        entry.kind = r.U32();
        ReadName(r, entry.name, 64);
    }
    if (!r.Ok() || !ValidId(entry.key, msg))
        return 1;
    MissionTourneyState& state = State();
    // For 373 a value of 0 matches the first entry of the key, while another value has to match as
    // well. With entries (3, 10) and (3, 20), removing (3, 20) takes the second and removing (3,
    // 0) the first.
    auto first = std::find_if(state.entries.begin(), state.entries.end(), [&](const TournamentEntry& e) {
        return e.key == entry.key && (msg != 373 || !entry.value || e.value == entry.value);
    });
    if (msg == 372) {
        if (state.entries.size() >= MISSION_TOURNEY_MAX_ENTRIES) {
            LogMsg(LOG_WARNING, "Tournament entry %u beyond %u dropped", entry.key, MISSION_TOURNEY_MAX_ENTRIES);
            return 1;
        }
        state.entries.push_back(entry);
    } else if (first == state.entries.end()) {
        return 1;
    } else if (msg == 373) {
        *first = state.entries.back();
        // The last entry has been copied over the removed one, which avoids shifting the rest but
        // changes the order. When the removed entry is itself the last, the copy changes nothing.
        state.entries.pop_back();
    } else {
        *first = entry;
    }
    EntriesChanged();
    return 1;
}

// Matches arrive ahead of the stage they belong to and carry no reference to it. They wait in
// pendingMatches, in order, until the stage message takes them.
int MissionCliOnTourneyMatch(const void* record, void*) {
    ByteReader r = Reader(record);
    auto match = std::make_unique<TournamentMatch>();
    match->first = r.U32();
    ReadName(r, match->name, 64);
    ReadName(r, match->tag, 6);
    const uint32_t second = r.U32();
    // 0xFFFF in the message stands for no second value and is stored as -1.
    match->second = second == MATCH_SECOND_NONE ? -1 : (int32_t)second;
    for (uint32_t& value : match->sideA)
        value = r.U32();
    match->pairA[1] = r.U32();
    match->pairA[0] = r.U32();
    for (uint32_t& value : match->sideB)
        value = r.U32();
    match->pairB[1] = r.U32();
    match->pairB[0] = r.U32();
    for (uint32_t& value : match->values)
        value = r.U32();
    match->last = r.U32();
    if (!r.Ok())
        return 1;
    MissionTourneyState& state = State();
    // Bounds what can pile up when no stage message follows. The matches already waiting are kept.
    if (state.pendingMatches.size() >= MISSION_TOURNEY_MAX_PENDING_MATCHES) {
        LogMsg(LOG_WARNING, "Tournament match beyond %u dropped", MISSION_TOURNEY_MAX_PENDING_MATCHES);
        return 1;
    }
    state.pendingMatches.push_back(std::move(match));
    return 1;
}

// Closes a run of matches: those waiting become the stage's matches and replace the ones it had.
int MissionCliOnTourneyStage(const void* record, void*) {
    ByteReader r = Reader(record);
    const uint32_t id = r.U32();
    const uint32_t stageId = r.U32();
    const uint32_t value = r.U32();
    MissionTourneyState& state = State();
    MissionTourney* tourney = id < MISSION_TOURNEY_IDS ? state.Filling().Find(id) : nullptr;
    if (!tourney) {
        if (id >= MISSION_TOURNEY_IDS)
            LogMsg(LOG_WARNING, "Tournament message 376: id %u dropped", id);
        // The waiting matches were meant for this stage. Left in place, they would be added to the
        // next one.
        state.pendingMatches.clear();
        return 1;
    }
    // The limit applies to new stages only: one already held can still be refilled when the
    // tournament is full.
    if (!tourney->stages.count(stageId) && tourney->stages.size() >= MISSION_TOURNEY_MAX_STAGES) {
        LogMsg(LOG_WARNING, "Tournament %u: stage %u beyond %u dropped", id, stageId, MISSION_TOURNEY_MAX_STAGES);
        state.pendingMatches.clear();
        return 1;
    }
    TournamentStage& stage = tourney->stages[stageId];
    // MissionCliRequestTournamentStage measures the age of the stage from this time.
    stage.time = TimeGet();
    stage.value = value;
    stage.matches = std::move(state.pendingMatches);
    // A vector that was moved from is valid but its contents are unspecified; the clear makes it
    // certainly empty for the next run.
    state.pendingMatches.clear();
    // Numbers the matches from 1 in order of arrival.
    for (size_t i = 0; i < stage.matches.size(); ++i)
        stage.matches[i]->index = (uint32_t)i + 1;
    MissionCliBroadcast(MISSION_UI_TOURNEY_STAGE, id, stageId);
    return 1;
}

uint32_t MissionCliGetTournamentCount() {
    return State().Shown().Count();
}

const TournamentRecord* MissionCliGetTournament(uint32_t id) {
    const MissionTourney* tourney = State().Shown().Find(id);
    return tourney ? &tourney->record : nullptr;
}

// Walks the shown tournaments in order of id. The caller starts with *index at 0 and passes it
// back unchanged: with ids 2 and 5 held, the calls return 2 (index 3), 5 (index 6) and then null.
// Empty slots are skipped.
const TournamentRecord* MissionCliNextTournament(uint32_t* index) {
    ASSERT(index);
    const MissionTourneyTable& table = State().Shown();
    for (; *index < table.Slots(); ++*index) {
        if (const MissionTourney* tourney = table.Find(*index)) {
            ++*index;
            return &tourney->record;
        }
    }
    return nullptr;
}

// Returns 0 both when there is no entry and when the first entry's value is 0.
uint32_t MissionCliGetTournamentEntryValue(uint32_t key) {
    const TournamentEntry* entry = FirstEntry(State(), key);
    return entry ? entry->value : 0;
}

namespace {

// Looks in the shown table only, so stages received as part of an unfinished list are not found
// yet.
const TournamentStage* FindStage(uint32_t tournament, uint32_t stage) {
    const MissionTourney* tourney = State().Shown().Find(tournament);
    if (!tourney)
        return nullptr;
    const auto found = tourney->stages.find(stage);
    return found == tourney->stages.end() ? nullptr : &found->second;
}

}  // namespace

// n counts from 0, while the index stored in a match counts from 1: n = 0 gives the match with
// index 1.
const TournamentMatch* MissionCliGetTournamentMatch(uint32_t tournament, uint32_t stage, uint32_t n) {
    const TournamentStage* found = FindStage(tournament, stage);
    return found && n < found->matches.size() ? found->matches[n].get() : nullptr;
}

uint32_t MissionCliGetTournamentMatchCount(uint32_t tournament, uint32_t stage) {
    const TournamentStage* found = FindStage(tournament, stage);
    return found ? (uint32_t)found->matches.size() : 0;
}

// Returns 0 when the request went out, and also when the tournament is not shown. Otherwise
// nothing was sent, and the result is the milliseconds since the stage was last received or
// requested.
uint32_t MissionCliRequestTournamentStage(uint32_t tournament, uint32_t stage) {
    MissionTourney* tourney = State().Shown().Find(tournament);
    if (!tourney)
        return 0;
    uint32_t value = 0;
    const auto found = tourney->stages.find(stage);
    if (found != tourney->stages.end()) {
        TournamentStage& held = found->second;
        const uint32_t now = TimeGet();
        if (held.time) {
            // Three ranges follow: after 500 ms the call is refused and returns 500, after 30000
            // ms the request carries the value held, and after 70000 ms it carries 0, as for a
            // stage that is not held. An age of 0 ms is returned as 1, since 0 means sent.
            const uint32_t passed = now - held.time;
            if (passed < STAGE_REQUEST_MIN_MS)
                return passed ? passed : 1;
            if (passed < STAGE_STALE_MS)
                value = held.value;
        } else {
            value = held.value;
        }
        // Counts from the request and not from its answer, so repeated calls are held back while
        // the answer is still on its way.
        held.time = now;
    }
    const uint32_t record[] = {MSG_REQUEST_STAGE, tournament, stage & 0xFFFF, value & 0xFF};
    MissionCliSend(sizeof(record), record);
    return 0;
}

// Chooses the shown tournament with the least time left among those that qualify and broadcasts
// its notice, or withdraws the notice when none qualifies. It has to run after any change to the
// records or entries.
void MissionCliRefreshTournamentNotice() {
    MissionTourneyState& state = State();
    // While a list is being received the entries are already those of the new list but the shown
    // table is still the old one, so a choice would mix the two.
    if (state.IsBatching())
        return;
    // A notice of the last tournament removed goes with it.
    if (!state.Shown().Count()) {
        if (state.flags & MISSION_TOURNEY_FLAG_NOTICE) {
            const MissionTourneyNotice none = {};
            MissionCliBroadcast(MISSION_UI_TOURNEY_NOTICE, (uintptr_t)&none);
            state.flags &= ~MISSION_TOURNEY_FLAG_NOTICE;
        }
        return;
    }
    const uint32_t region = MissionCliGetMapRegionType();
    // In any other region the function ends here and a notice already up is left as it is.
    if (region != REGION_KIND_1 && region != REGION_KIND_0)
        return;
    const int64_t now = s_hooks.unixNow();
    MissionTourneyNotice best = {};
    uint32_t bestRemaining = std::numeric_limits<uint32_t>::max();
    const TournamentEntry* bestEntry = nullptr;
    const MissionTourneyTable& table = state.Shown();
    for (uint32_t id = 0; id < table.Slots(); ++id) {
        const MissionTourney* tourney = table.Find(id);
        if (!tourney)
            continue;
        const TournamentRecord& record = tourney->record;
        const TournamentEntry* entry = FirstEntry(state, id);
        if (!entry)
            continue;
        // Kind 1 counts only in region type 4 and kind 0 only in 15; other kinds pass in both.
        if ((record.kind == 1 && region != REGION_KIND_1) || (record.kind == 0 && region != REGION_KIND_0))
            continue;
        // Worked out in 64 bits so that a moment already past gives a negative number and not a
        // huge one. Start 1000 and offset 300 leave 200 at clock 1100; at clock 1400 the result is
        // -100, which the next line turns into 0.
        const int64_t left = (int64_t)record.start + record.values[MISSION_TOURNEY_VALUE_OFFSET] - now;
        const uint32_t remaining = left > 0 ? (uint32_t)std::min<int64_t>(left, UINT32_MAX) : 0;
        // An equal time does not replace the choice, so of two tournaments with the same time left
        // the lower id wins.
        if (remaining >= bestRemaining || !EntryKindCounts(entry->kind))
            continue;
        // NoticeOf has texts for these three states and asserts on others.
        if (record.state < 1 || record.state > 3)
            continue;
        best = {nullptr, 0, id, remaining};
        bestEntry = entry;
        bestRemaining = remaining;
    }
    // The text is built for the chosen one only.
    if (bestEntry) {
        NoticeOf(table.Find(best.tournament)->record, *bestEntry, &best.text, &best.kind);
        // The notice is a local, so listeners have to take what they need during the broadcast.
        MissionCliBroadcast(MISSION_UI_TOURNEY_NOTICE, (uintptr_t)&best);
        state.flags |= MISSION_TOURNEY_FLAG_NOTICE;
    } else if (state.flags & MISSION_TOURNEY_FLAG_NOTICE) {
        // A zeroed notice tells listeners to take the old one down. The flag makes sure this is
        // sent once and not on each refresh.
        const MissionTourneyNotice none = {};
        MissionCliBroadcast(MISSION_UI_TOURNEY_NOTICE, (uintptr_t)&none);
        state.flags &= ~MISSION_TOURNEY_FLAG_NOTICE;
    }
}

// The table is copied, so the caller's need not outlive the call; null brings back the defaults.
// The functions are called without a null test, so a table passed in must have each of them set.
void MissionCliSetTourneyHooks(const MissionTourneyHooks* hooks) {
    s_hooks = hooks ? *hooks : s_defaultHooks;
}
