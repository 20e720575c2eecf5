/*
 * Keeps the current settings in fixed arrays, one for each kind of setting, and passes changes on
 * to the frames and to storage. Public setters check the start-up state and the index, then go
 * through an internal setter that drops a change which makes no difference, stores the rest and,
 * if asked, marks the setting's location dirty. A dirty mark arms one timer per location, and the
 * timer ends in PrefFlush, which saves a server blob or writes the local file. Resets pass through
 * the same arrays without arming anything. PrefInitialize must run before the public calls, which
 * otherwise assert and do nothing.
 */
#include "pref/prapi.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/sortedarray.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "char/charchat.h"
#include "char/charpref.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "net/gamelib/gcaccount.h"
#include "param/param.h"
#include "pref/prapiint.h"
#include "pref/prdata.h"

namespace {

// A mapped value whose stored form differs from its client value.
struct PrefMappedValue {
    // The key of the value's table row, not its preference index; s_mappedValues is sorted by it.
    uint32_t key;
    uint32_t stored;
};

const uint32_t s_delay[] = {3000, 30000};  // by volatility

bool s_initialized;
// Positions in each row's option list, not the option values themselves.
uint32_t s_enumIndex[PREF_ENUMS];
// Kept as given, not reduced to 0 or 1; test for zero or non-zero.
uint32_t s_flags[PREF_FLAGS];
char16_t s_strings[PREF_STRINGS][PREF_STRING_CHARS];
uint32_t s_values[PREF_VALUES];
PrefWindow s_windows[PREF_WINDOWS];
uint32_t s_keys[KEYS];
// Sparse: a mapped value without an entry here has a stored form equal to its client value. Must
// stay sorted by key for the binary search.
TArray<PrefMappedValue> s_mappedValues;

// One bit per location, set while a change still has to be written. It can outlast the pending bit
// when a local write fails.
uint32_t s_dirtyFlags;
// One bit per location, set from the first change until the flush; while it is set, s_firstChange
// holds the start of the delay.
uint32_t s_pendingFlags;
uint32_t s_firstChange[PREF_LOCATION_COUNT];
// The delay last armed, in milliseconds. PREF_FLUSH_NONE is the largest 32-bit value, so any real
// delay is smaller and wins the comparison in PrefMarkDirty.
uint32_t s_flushDelay[PREF_LOCATION_COUNT];

// The result repeats the assert's condition so that callers can still back out when execution
// continues past the assert.
bool Ready() {
    ASSERTMSG(s_initialized, "s_initialized");
    return s_initialized;
}

bool EnumOk(uint32_t pref) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    return Ready() && pref < PREF_ENUMS;
}
bool FlagOk(uint32_t pref) {
    ASSERTMSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    return Ready() && pref < PREF_FLAGS;
}
bool StringOk(uint32_t pref) {
    ASSERTMSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    return Ready() && pref < PREF_STRINGS;
}
bool ValueOk(uint32_t pref) {
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    return Ready() && pref < PREF_VALUES;
}
bool WindowOk(uint32_t pref) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return Ready() && pref < PREF_WINDOWS;
}

void Notify(uint32_t msgId, uint32_t pref, uint32_t value) {
    PrefNotice notice{pref, value};
    FrameBroadcastMsg(msgId, (uintptr_t)&notice, 0);
}

// Hands out the stored record itself, so s_windows must already hold the new state when this is
// called.
void NotifyWindow(uint32_t pref) {
    PrefWindowNotice notice{pref, &s_windows[pref]};
    FrameBroadcastMsg(PREF_MSG_WINDOW_CHANGED, (uintptr_t)&notice, 0);
}

// The pair table of a mapped value; asserts the user interface gave one.
void MappingTable(uint32_t pref, const PrefValueMapping** table, uint32_t* length) {
    // The row is used unchecked: pref must be a valid index of a value that has a getMappingProc.
    const PrefValueRow* row = PrefValueInfo(pref);
    *table = nullptr;
    *length = 0;
    ASSERTMSG(row->getMappingProc, "info.getMappingProc");
    row->getMappingProc(pref, table, length);
    ASSERTMSG(*table, "mappingPtr");
    ASSERTMSG(*length, "tableSize");
}

void FlushTimerProc(const EventInfo*, const void* payload) {
    // Copied out because the payload is an untyped pointer; param is the location given to
    // EvtSetTimer.
    EvtTimerData data;
    memcpy(&data, payload, sizeof(data));
    PrefFlush(data.param);
}

}  // namespace

void PrefInitialize() {
    ASSERTMSG(!s_initialized, "!s_initialized");
    // Set before the resets below, since anything that asks Ready() would be refused until then.
    s_initialized = true;
    uint32_t now = TimeGet();
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location) {
        s_flushDelay[location] = PREF_FLUSH_NONE;
        s_firstChange[location] = now;
    }
    s_dirtyFlags = s_pendingFlags = 0;
    PrefInitKeptValues();
    PrefResetWindows();
    PrefResetAccount();
    PrefResetCharacter();
    PrefResetLocal();
    // The local defaults are already in place, so skipping the file leaves a complete set of
    // settings.
    if (!ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL))
        PrefLoadLocal();
    // The server's skill-bar reset (the sealed deck's preferences) comes
    // through the character module, which cannot call this one.
    static const CharPrefOps s_charPrefs = {PrefSetFlag, PrefSetValue};
    // Hooked up last, when the defaults and the local file have been applied; a server change then
    // lands on a finished store.
    CharCliSetPrefOps(&s_charPrefs);
    // The server's preference blob (character message 180) comes the same way.
    CharCliSetServerDataOp(PrefLoadCharacterData);
}

void PrefTestReset() {
    // Unhooked first, so the character module no longer holds a way into a store that is being
    // emptied.
    CharCliSetPrefOps(nullptr);
    CharCliSetServerDataOp(nullptr);
    if (PropContextGet()) {
        for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location)
            EvtKillTimer(FlushTimerProc, location);
    }
    // Lets PrefInitialize run again without tripping its assert.
    s_initialized = false;
    MemZero(s_enumIndex, sizeof(s_enumIndex));
    MemZero(s_flags, sizeof(s_flags));
    MemZero(s_strings, sizeof(s_strings));
    MemZero(s_values, sizeof(s_values));
    MemZero(s_windows, sizeof(s_windows));
    MemZero(s_keys, sizeof(s_keys));
    s_mappedValues.Clear();
    s_dirtyFlags = s_pendingFlags = 0;
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location) {
        s_flushDelay[location] = PREF_FLUSH_NONE;
        s_firstChange[location] = 0;
    }
}

// Enums.

int32_t PrefGetEnum(uint32_t pref) {
    if (!EnumOk(pref))
        return 0;
    return PrefEnumInfo(pref)->options[s_enumIndex[pref]];
}

// Unlike PrefGetEnum this does not ask Ready(), and it returns the position rather than the option
// value.
uint32_t PrefGetEnumIndex(uint32_t pref) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    return pref < PREF_ENUMS ? s_enumIndex[pref] : 0;
}

void PrefSetEnumIndex(uint32_t pref, uint32_t index, bool markDirty) {
    const PrefEnumRow* row = PrefEnumInfo(pref);
    if (!row)
        return;
    ASSERTMSG(index < row->optionCount, "index < info.tableCount");
    if (index >= row->optionCount || index == s_enumIndex[pref])
        return;
    // Stored before the notice goes out, so a receiver that reads the setting back sees the new
    // option.
    s_enumIndex[pref] = index;
    if (markDirty)
        PrefMarkDirty(row->location, PREF_VOLATILITY_SETTING);
    Notify(PREF_MSG_ENUM_CHANGED, pref, index);
}

void PrefSetEnumInternal(uint32_t pref, int32_t optionValue, bool markDirty) {
    const PrefEnumRow* row = PrefEnumInfo(pref);
    if (!row)
        return;
    ASSERTMSG(row->optionCount, "tableCount");
    // A value that is not among the options falls back to the first one. With options 2, 4, 8, the
    // value 8 gives index 2 and the value 5 gives index 0.
    uint32_t index = 0;
    for (uint32_t i = 0; i < row->optionCount; ++i) {
        if (row->options[i] == optionValue) {
            index = i;
            break;
        }
    }
    PrefSetEnumIndex(pref, index, markDirty);
}

void PrefSetEnum(uint32_t pref, int32_t optionValue) {
    if (EnumOk(pref))
        PrefSetEnumInternal(pref, optionValue, true);
}

// Flags.

uint32_t PrefGetFlag(uint32_t pref) {
    return FlagOk(pref) ? s_flags[pref] : 0;
}

void PrefSetFlagInternal(uint32_t pref, uint32_t value, bool markDirty) {
    const PrefFlagRow* row = PrefFlagInfo(pref);
    // Compares truth, not numbers: with 1 stored, setting 4 changes nothing and 1 stays; with 0
    // stored, setting 4 stores and announces 4.
    if (!row || !value == !s_flags[pref])
        return;
    s_flags[pref] = value;
    if (markDirty)
        PrefMarkDirty(row->location, PREF_VOLATILITY_SETTING);
    Notify(PREF_MSG_FLAG_CHANGED, pref, value);
}

void PrefSetFlag(uint32_t pref, uint32_t value) {
    if (FlagOk(pref))
        PrefSetFlagInternal(pref, value, true);
}

// Strings.

const char16_t* PrefGetString(uint32_t pref) {
    return StringOk(pref) ? s_strings[pref] : nullptr;
}

void PrefSetStringInternal(uint32_t pref, const char16_t* text, bool markDirty) {
    const PrefStringRow* row = PrefStringInfo(pref);
    ASSERT(text);
    if (!row || !text)
        return;
    char16_t filtered[PREF_STRING_CHARS];
    if (row->filterProc) {
        // Leaves an empty string if the filter writes nothing. The filter is given no length, so
        // its result must fit in PREF_STRING_CHARS.
        filtered[0] = 0;
        row->filterProc(text, filtered);
        filtered[PREF_STRING_CHARS - 1] = 0;
        text = filtered;
    }
    // Without the case-sensitive flag, a change of case alone counts as no change: "Bob" stays
    // when "BOB" is set. Strings send no change notice.
    bool same = (row->flags & PREF_STRING_FLAG_CASE_SENSITIVE) ? !StrCmp(text, s_strings[pref], PREF_STRING_CHARS)
                                                               : !StrCmpI(text, s_strings[pref], PREF_STRING_CHARS);
    if (same)
        return;
    StrCopy(s_strings[pref], text, PREF_STRING_CHARS);
    if (markDirty)
        PrefMarkDirty(row->location, PREF_VOLATILITY_SETTING);
}

void PrefSetString(uint32_t pref, const char16_t* text) {
    if (StringOk(pref))
        PrefSetStringInternal(pref, text, true);
}

// Values.

uint32_t PrefGetValue(uint32_t pref) {
    return ValueOk(pref) ? s_values[pref] : 0;
}

uint32_t PrefGetValueStored(uint32_t pref) {
    if (!ValueOk(pref))
        return 0;
    // No entry means that both forms are the same number, so the client value is the answer.
    const PrefMappedValue* entry = ArraySearchSorted(&s_mappedValues, PrefValueInfo(pref)->key, nullptr);
    return entry ? entry->stored : s_values[pref];
}

void PrefSetValueInternal(uint32_t pref, uint32_t value, bool markDirty) {
    const PrefValueRow* row = PrefValueInfo(pref);
    if (!row)
        return;
    // Clamped before the comparison, so an out-of-range value that clamps to the one held counts
    // as unchanged.
    if (row->clampProc)
        value = row->clampProc(value);
    bool changed = value != s_values[pref];
    // A mapped value also checks its stored form when the client value is
    // held already: the first pair's value may be the one held from the
    // start, and its stored form must still be recorded.
    if (!changed && !row->getMappingProc)
        return;
    s_values[pref] = value;
    if (row->getMappingProc) {
        const PrefValueMapping* table;
        uint32_t length;
        MappingTable(pref, &table, &length);
        const PrefValueMapping* pair = table;
        const PrefValueMapping* term = table + length;
        while (pair != term && pair->clientValue != value)
            ++pair;
        ASSERTMSG(pair != term, "mappingPtr != mappingTerm");
        // The first pair with this client value decides. A client value outside the table gets the
        // stored form 0.
        uint32_t stored = pair != term ? pair->storedValue : 0;
        uint32_t position;
        // On a hit, position is the entry's place; on a miss, it is where an insertion keeps the
        // order. Both uses follow below.
        PrefMappedValue* entry = ArraySearchSorted(&s_mappedValues, row->key, &position);
        // Client 2 with stored form 7 adds or updates an entry; a later change to client 1 with
        // stored form 1 removes it, since the forms agree.
        if (stored != value) {
            if (!entry)
                entry = ArrayInsertAt(&s_mappedValues, position);
            entry->key = row->key;
            entry->stored = stored;
        } else if (entry) {
            s_mappedValues.DeleteOrdered(position);
        }
    }
    // Correcting the stored form alone does not mark the location dirty. No notice is sent from
    // here either; PrefSetValue does that.
    if (changed && markDirty)
        PrefMarkDirty(row->location, PREF_VOLATILITY_SETTING);
}

void PrefSetValueStored(uint32_t pref, uint32_t stored, bool markDirty) {
    const PrefValueRow* row = PrefValueInfo(pref);
    if (!row)
        return;
    uint32_t value = stored;
    if (row->getMappingProc) {
        const PrefValueMapping* table;
        uint32_t length;
        MappingTable(pref, &table, &length);
        if (!length)
            return;
        // An unknown stored value falls back to the first pair. With client 0 stored as 3 and
        // client 2 stored as 7, a stored 7 gives 2, while a stored 9 gives 0 and is then recorded
        // as 3. An empty table leaves the setting alone.
        value = table[0].clientValue;
        for (uint32_t i = 0; i < length; ++i) {
            if (table[i].storedValue == stored) {
                value = table[i].clientValue;
                break;
            }
        }
    }
    PrefSetValueInternal(pref, value, markDirty);
}

// The first pair of the table serves as the default. Only for mapped values, because MappingTable
// needs the row's procedure.
void PrefResetMappedValue(uint32_t pref, bool markDirty) {
    const PrefValueMapping* table;
    uint32_t length;
    MappingTable(pref, &table, &length);
    if (length)
        PrefSetValueInternal(pref, table[0].clientValue, markDirty);
}

void PrefSetValue(uint32_t pref, uint32_t value) {
    if (!ValueOk(pref))
        return;
    const PrefValueRow* row = PrefValueInfo(pref);
    if ((row->flags & PREF_VALUE_FLAG_STRICT) && row->clampProc) {
        uint32_t clamped = row->clampProc(value);
        if (clamped != value) {
            // Only reported here; the value is still set, clamped by PrefSetValueInternal.
            LogMsg(LOG_ERROR, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref, value, clamped);
            ASSERTMSG(clamped == value, "clampedValue == clientValue");
        }
    }
    PrefSetValueInternal(pref, value, true);
    // Sent even when nothing changed, and with the value held after clamping rather than the
    // argument.
    Notify(PREF_MSG_VALUE_CHANGED, pref, s_values[pref]);
}

// Windows.

int32_t PrefRoundMargin(float margin) {
    // NaN fails every ordered comparison, so it would slip past both limits to the cast.
    if (std::isnan(margin))
        return 0;
    // Limits come before the cast, because converting a float outside the int range is undefined.
    // As a float this constant is 2147483648, and the next float below it, 2147483520, still fits.
    if (margin >= 2147483647.0f)
        return INT32_MAX;
    if (margin <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)std::round(margin);
}

// Flags must match exactly, margins only after rounding: 10.4 equals 10.0 but not 10.6. Moves too
// small to change the rounded margin therefore cause neither a write nor a notice.
bool PrefWindowEquals(const PrefWindow& a, const PrefWindow& b) {
    return a.flags == b.flags && PrefRoundMargin(a.left) == PrefRoundMargin(b.left) &&
           PrefRoundMargin(a.top) == PrefRoundMargin(b.top) && PrefRoundMargin(a.right) == PrefRoundMargin(b.right) &&
           PrefRoundMargin(a.bottom) == PrefRoundMargin(b.bottom);
}

// All margins are zero. An unknown window gets the default flag without being visible.
void PrefDefaultWindowRecord(uint32_t pref, PrefWindow* record) {
    const PrefWindowRow* row = PrefWindowInfo(pref);
    *record = PrefWindow{};
    record->flags = PREF_WINDOW_DEFAULT;
    if (row && (row->flags & PREF_WINDOW_FLAG_VISIBLE))
        record->flags |= PREF_WINDOW_VISIBLE;
}

void PrefResetWindows() {
    // Silently: nothing is shown yet, or everything is about to be rebuilt.
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
        PrefDefaultWindowRecord(pref, &s_windows[pref]);
}

void PrefGetWindow(uint32_t pref, PrefWindow* record) {
    ASSERT(record);
    if (WindowOk(pref) && record)
        *record = s_windows[pref];
}

// False covers both a record newly stored and a call that was refused, so it is no sign of
// success. On true the old record stays, including its unrounded margins.
bool PrefSetWindowInternal(uint32_t pref, const PrefWindow* record, bool markDirty) {
    const PrefWindowRow* row = PrefWindowInfo(pref);
    ASSERT(record);
    if (!row || !record)
        return false;
    if (PrefWindowEquals(*record, s_windows[pref]))
        return true;
    s_windows[pref] = *record;
    if (markDirty)
        PrefMarkDirty(row->location, PREF_VOLATILITY_WINDOW);
    NotifyWindow(pref);
    return false;
}

bool PrefSetWindow(uint32_t pref, const PrefWindow* record) {
    return WindowOk(pref) ? PrefSetWindowInternal(pref, record, true) : false;
}

void PrefResetWindow(uint32_t pref) {
    if (!WindowOk(pref))
        return;
    PrefWindow record;
    PrefDefaultWindowRecord(pref, &record);
    PrefSetWindowInternal(pref, &record, true);
}

bool PrefIsWindowDefault(uint32_t pref) {
    if (!WindowOk(pref))
        return false;
    PrefWindow record;
    PrefDefaultWindowRecord(pref, &record);
    return PrefWindowEquals(record, s_windows[pref]);
}

bool PrefIsWindowVisible(uint32_t pref) {
    return WindowOk(pref) && (s_windows[pref].flags & PREF_WINDOW_VISIBLE);
}

void PrefSetWindowVisible(uint32_t pref, bool visible) {
    if (!WindowOk(pref) || visible == !!(s_windows[pref].flags & PREF_WINDOW_VISIBLE))
        return;
    // The check above has shown that the bit differs, so flipping it gives the wanted state;
    // placement flags and margins are kept.
    s_windows[pref].flags ^= PREF_WINDOW_VISIBLE;
    PrefMarkDirty(PrefWindowInfo(pref)->location, PREF_VOLATILITY_WINDOW);
    NotifyWindow(pref);
}

void PrefWindowFromPosition(uint32_t pref, const FramePosition* position, PrefWindow* record) {
    ASSERT(position);
    ASSERT(record);
    if (!WindowOk(pref) || !position || !record)
        return;
    // A frame position carries no visibility, so that bit comes from the stored record while the
    // rest comes from the position.
    uint32_t flags = s_windows[pref].flags & PREF_WINDOW_VISIBLE;
    if (position->anchors & FRAME_ANCHOR_DEFAULT)
        flags |= PREF_WINDOW_DEFAULT;
    if (position->anchors & FRAME_ANCHOR_LEFT)
        flags |= PREF_WINDOW_ANCHOR_LEFT;
    if (position->anchors & FRAME_ANCHOR_BOTTOM)
        flags |= PREF_WINDOW_ANCHOR_BOTTOM;
    if (position->anchors & FRAME_ANCHOR_RIGHT)
        flags |= PREF_WINDOW_ANCHOR_RIGHT;
    if (position->anchors & FRAME_ANCHOR_TOP)
        flags |= PREF_WINDOW_ANCHOR_TOP;
    record->flags = flags;
    record->left = position->left;
    record->top = position->top;
    record->right = position->right;
    record->bottom = position->bottom;
}

// The reverse of PrefWindowFromPosition, except that the visible bit has no counterpart and is
// dropped.
void PrefWindowToPosition(const PrefWindow* record, FramePosition* position) {
    ASSERT(record);
    ASSERT(position);
    if (!record || !position)
        return;
    uint32_t anchors = 0;
    if (record->flags & PREF_WINDOW_DEFAULT)
        anchors |= FRAME_ANCHOR_DEFAULT;
    if (record->flags & PREF_WINDOW_ANCHOR_LEFT)
        anchors |= FRAME_ANCHOR_LEFT;
    if (record->flags & PREF_WINDOW_ANCHOR_BOTTOM)
        anchors |= FRAME_ANCHOR_BOTTOM;
    if (record->flags & PREF_WINDOW_ANCHOR_RIGHT)
        anchors |= FRAME_ANCHOR_RIGHT;
    if (record->flags & PREF_WINDOW_ANCHOR_TOP)
        anchors |= FRAME_ANCHOR_TOP;
    position->anchors = anchors;
    position->left = record->left;
    position->bottom = record->bottom;
    position->right = record->right;
    position->top = record->top;
}

// Key bindings.

const uint32_t* PrefGetKeys() {
    // The live table, not a copy: later binding changes show through the pointer.
    return Ready() ? s_keys : nullptr;
}

void PrefSetKeysInternal(uint32_t count, const uint32_t* bindings, bool markDirty) {
    ASSERTMSG(count == KEYS, "count == KEYS");
    ASSERT(bindings);
    // The table is replaced as a whole; a count other than KEYS is refused, and an identical table
    // causes no write and no remap.
    if (count != KEYS || !bindings || !memcmp(bindings, s_keys, sizeof(s_keys)))
        return;
    memcpy(s_keys, bindings, sizeof(s_keys));
    if (markDirty)
        PrefMarkDirty(PREF_LOCATION_ACCT, PREF_VOLATILITY_SETTING);
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefSetKeys(uint32_t count, const uint32_t* bindings) {
    if (Ready())
        PrefSetKeysInternal(count, bindings, true);
}

// The chat filter.

uint32_t PrefGetChatFilter() {
    if (!Ready())
        return 0;
    // The account's territory comes before the user's own flags, which stay stored but have no
    // effect here.
    uint32_t territory = GcGetAccountTerritory();
    if (territory == 5 || territory == 6)
        return 3;
    // Strict wins when both flags are set.
    if (s_flags[PREF_FLAG_CHAT_FILTER_STRICT])
        return 2;
    if (s_flags[PREF_FLAG_CHAT_FILTER_OFF])
        return 0;
    return 1;
}

void PrefSetChatFilter(uint32_t level) {
    if (!Ready())
        return;
    // Levels 1 and 3 clear both flags and so read back as 1. Each flag announces itself: going
    // from 2 to 0, receivers of the first notice briefly read level 1.
    PrefSetFlagInternal(PREF_FLAG_CHAT_FILTER_STRICT, level == 2, true);
    PrefSetFlagInternal(PREF_FLAG_CHAT_FILTER_OFF, level == 0, true);
}

// Server blobs.

void PrefLoadAccountData(uint32_t bytes, const void* data) {
    ASSERT(data || !bytes);
    if (!Ready())
        return;
    PrefDataLoad(PREF_LOCATION_ACCT, bytes, data);
    // Pushed whether or not the blob changed a binding, so the frame layer matches s_keys after
    // each load.
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefLoadCharacterData(uint32_t bytes, const void* data) {
    ASSERT(data || !bytes);
    if (!Ready())
        return;
    // A blob leaves out the windows at their default: the previous
    // character's places must not carry over to this one (and into its
    // record). The character window thus opens only when its blob says so.
    PrefWindowRow row;
    for (uint32_t pref = 0; PrefNextWindow(PREF_LOCATION_CHAR, &pref, &row); ++pref) {
        // Written directly and announced even if unchanged, with no dirty mark: taking over a
        // character is not a user's change to write back.
        PrefDefaultWindowRecord(pref, &s_windows[pref]);
        NotifyWindow(pref);
    }
    PrefDataLoad(PREF_LOCATION_CHAR, bytes, data);
}

void PrefResetServerPrefs() {
    if (!Ready())
        return;
    for (uint32_t location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
        // Done before the defaults go in, so changes left from before the login are not written
        // afterwards. The local location is left out and keeps its timer and dirty bit.
        EvtKillTimer(FlushTimerProc, location);
        s_dirtyFlags &= ~(1u << location);
        s_pendingFlags &= ~(1u << location);
        s_flushDelay[location] = PREF_FLUSH_NONE;
    }
    PrefResetWindows();
    PrefResetAccount();
    PrefResetCharacter();
}

// Write-back.

void PrefMarkDirty(uint32_t location, uint32_t volatility) {
    ASSERTMSG(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    ASSERTMSG(volatility < std::size(s_delay), "volatility < arrsize(s_delay)");
    if (location >= PREF_LOCATION_COUNT || volatility >= std::size(s_delay))
        return;
    // A recording played back changes the store but never the files.
    if (EvtIsPlayback())
        return;
    uint32_t now = TimeGet();
    uint32_t bit = 1u << location;
    int32_t elapsed = 0;
    // Tests the pending bit, not the dirty bit: after a failed local write the dirty bit is still
    // set, yet the next change must start a fresh delay.
    if (!(s_pendingFlags & bit)) {
        s_pendingFlags |= bit;
        s_firstChange[location] = now;
    } else {
        // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFFB to 5 gives 10.
        elapsed = (int32_t)(now - s_firstChange[location]);
    }
    // Counted from the first change, so repeated settings do not postpone the write: a second one
    // after 1000 ms leaves 2000. A setting 10000 ms after a window move gives -7000, raised to 0,
    // and is written at once.
    int64_t remaining = (int64_t)s_delay[volatility] - elapsed;
    if (remaining < 0)
        remaining = 0;
    uint32_t delay = s_flushDelay[location] < (uint32_t)remaining ? s_flushDelay[location] : (uint32_t)remaining;
    // The old timer goes first, so a location has one timer running at a time.
    EvtKillTimer(FlushTimerProc, location);
    // Half a millisecond over: the timer cuts its seconds to whole
    // milliseconds, and a float just below the delay would fire a
    // millisecond early.
    EvtSetTimer((float)(((double)delay + 0.5) / 1000.0), FlushTimerProc, location);
    s_dirtyFlags |= bit;
    s_flushDelay[location] = delay;
}

void PrefFlush(uint32_t location) {
    ASSERTMSG(s_dirtyFlags != 0, "s_dirtyFlags != 0");
    if (location >= PREF_LOCATION_COUNT) {
        ASSERT_SWITCH(location);
        return;
    }
    uint32_t bit = 1u << location;
    // Nothing to write for this location, for example after PrefResetServerPrefs has cleared its
    // bit.
    if (!(s_dirtyFlags & bit))
        return;
    // Stays true for the two server locations: PrefDataSave reports nothing back, so their dirty
    // bit is cleared once it returns.
    bool written = true;
    switch (location) {
        case PREF_LOCATION_ACCT:
        case PREF_LOCATION_CHAR:
            PrefDataSave(location);
            break;
        case PREF_LOCATION_LOCAL:
            written = PrefWriteLocal();
            break;
    }
    // Cleared even after a failed write, so the next change arms a full delay instead of
    // inheriting the old one.
    s_flushDelay[location] = PREF_FLUSH_NONE;
    s_pendingFlags &= ~bit;
    s_firstChange[location] = TimeGet();
    // A local file that could not be written is tried again at the next
    // change or at shut-down.
    if (written)
        s_dirtyFlags &= ~bit;
}

void PrefFlushLocal() {
    if (!Ready())
        return;
    // Also catches a change whose earlier write failed, since its dirty bit is still set. Writes
    // directly, without waiting for the timer or changing the write-back state.
    if ((s_dirtyFlags & (1u << PREF_LOCATION_LOCAL)) && !EvtIsPlayback())
        PrefWriteLocal();
}

uint32_t PrefTestDirtyFlags() {
    return s_dirtyFlags;
}

uint32_t PrefTestFlushDelay(uint32_t location) {
    // PREF_FLUSH_NONE stands both for an unknown location and for one with no delay armed.
    return location < PREF_LOCATION_COUNT ? s_flushDelay[location] : PREF_FLUSH_NONE;
}
