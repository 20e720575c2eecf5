/*
 * Keeps the map state in the character context: receive operations check and store what arrives,
 * then mostly broadcast a UI message, and queries read the same context. An explored map is
 * collected in the accumMapInit fields, from a begin through its data pieces, and decoded only
 * when the last byte is in. The decoded map replaces the current one as a whole, without a
 * broadcast, and later marks set further cells in it. Markers sit in an array indexed by their own
 * id, while mission progress is kept as bit tables read in pairs. Minimap drawings and pings are
 * passed on without being stored.
 */
#include "char/charmap.h"

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frapi.h"

namespace {

CharCliContext* Ctx() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

void Fill(CharCliMarkerOut* out, const CharCliMarker& marker) {
    out->markerId = marker.markerId;
    out->position = marker.position;
    out->kind = marker.kind;
    out->value = marker.value;
    out->value2 = marker.value2;
    out->name = CharCliTextGet(marker.name);
}

// The row of a marker in use, or none.
CharCliMarker* InUse(CharCliContext* context, uint32_t markerId) {
    // Ids double as row numbers, and a zero markerId in a row means it is free.
    if (markerId >= context->markerArray.Count())
        return nullptr;
    CharCliMarker& marker = context->markerArray[markerId];
    return marker.markerId ? &marker : nullptr;
}

void MarkerChanged(uint32_t markerId) {
    FrameBroadcastMsg(CHAR_UI_MARKER_CHANGED, markerId, 0);
}

// Sets `count` bits from bit `first`.
void SetBits(uint32_t* words, uint64_t first, uint64_t count) {
    // Works a word at a time. For first 30 and count 5, word 0 gets bits 30 and 31, then word 1
    // gets bits 0 to 2. A full word has its own mask because shifting a 32-bit value by 32 is
    // undefined.
    uint64_t word = first / 32;
    uint32_t bit = (uint32_t)(first % 32);
    while (count) {
        const uint32_t n = count < 32 - bit ? (uint32_t)count : 32 - bit;
        const uint32_t mask = n == 32 ? 0xffffffffu : ((1u << n) - 1) << bit;
        words[word] |= mask;
        count -= n;
        bit = 0;
        ++word;
    }
}

// A width that is a multiple of 32 makes each row start on a word and x * y / 32 exact. The
// product is taken in 64 bits and limited as well as the sides: 8192 x 2048 just passes, 8192 x
// 2049 does not.
bool DimsOk(uint32_t x, uint32_t y, uint32_t bytes) {
    if (x % 32 || x > CHAR_MAP_SIDE_MAX || y > CHAR_MAP_SIDE_MAX || (uint64_t)x * y > CHAR_MAP_CELLS_MAX) {
        LogMsg(LOG_ERROR, "Char: explored map of %u x %u cells, dropped", x, y);
        return false;
    }
    if (bytes > CHAR_MAP_DATA_MAX) {
        LogMsg(LOG_ERROR, "Char: explored map stream of %u bytes, dropped", bytes);
        return false;
    }
    return true;
}

// Decodes into a scratch array and replaces dimensions and bits together only on success, so a bad
// stream leaves the current map as it was. The array must be zeroed first because the decoder only
// sets the bits of explored runs.
void Apply(CharCliContext* context) {
    const uint32_t x = context->accumMapInitDims[0];
    const uint32_t y = context->accumMapInitDims[1];
    TArray<uint32_t> bits;
    const uint32_t words = (uint32_t)((uint64_t)x * y / 32);
    bits.SetCount(words);
    bits.ZeroRange(0, words);
    const char* why = nullptr;
    if (!CharMapDecode(x, y, context->accumMapInitData.Ptr(), context->accumMapInitData.Count(), bits.Ptr(),
                       &why)) {
        LogMsg(LOG_ERROR, "Char: explored map stream dropped: %s", why);
        return;
    }
    context->mapDims[0] = x;
    context->mapDims[1] = y;
    context->mapBits = std::move(bits);
}

// An empty buffer with offset 0 is the closed state: CharCliMapInitData then finds its offset not
// below the size and refuses the piece.
void EndStream(CharCliContext* context) {
    context->accumMapInitOffset = 0;
    context->accumMapInitData.Destroy();
}

void MarkSpan(CharCliContext* context, uint32_t x, uint32_t row, uint32_t span) {
    ASSERT(x + span <= context->mapDims[0]);
    ASSERT(row < context->mapDims[1]);
    ASSERT(span);
    SetBits(context->mapBits.Ptr(), x + (uint64_t)row * context->mapDims[0], span);
}

bool BitOk(const char* what, uint32_t bit) {
    if (bit < CHAR_TABLE_BIT_LIMIT)
        return true;
    LogMsg(LOG_ERROR, "Char: %s bit %u out of range, dropped", what, bit);
    return false;
}

// Packs two tables into 0 to 3: the first counts 2, the second 1. A mission with its done bit but
// not its bonus bit gives 2.
uint32_t PairState(const CBitArray& first, const CBitArray& second, uint32_t bit) {
    return (BitArrayTest(&first, bit) ? 2 : 0) + (BitArrayTest(&second, bit) ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Queries.

uint32_t CharCliMarkerEnum(uint32_t* index, CharCliMarkerOut* out) {
    // The index is an array position, not a count of markers found, because free rows are skipped.
    // At the end it is left at the array's size and `out` is not written.
    ASSERT(index && out);
    const CharCliContext* context = Ctx();
    for (uint32_t i = *index; i < context->markerArray.Count(); ++i) {
        if (!context->markerArray[i].markerId)
            continue;
        Fill(out, context->markerArray[i]);
        *index = i + 1;
        return 1;
    }
    *index = context->markerArray.Count();
    return 0;
}

// `out` is reset before the lookup, so a caller that ignores a 0 result does not read an earlier
// marker.
uint32_t CharCliGetMarker(uint32_t markerId, CharCliMarkerOut* out) {
    ASSERT(out);
    *out = {};
    const CharCliMarker* marker = InUse(Ctx(), markerId);
    if (!marker)
        return 0;
    ASSERT(marker->markerId == markerId);
    Fill(out, *marker);
    return 1;
}

const uint32_t* CharCliGetMapBits() {
    return Ctx()->mapDims;
}

// Gives the context's own array, whose contents are replaced when a new map decodes; do not keep a
// pointer to its words across that.
const TArray<uint32_t>* CharCliGetMapBitArray() {
    return &Ctx()->mapBits;
}

bool CharCliMapIsExplored(uint32_t x, uint32_t y) {
    const CharCliContext* context = Ctx();
    if (x >= context->mapDims[0] || y >= context->mapDims[1])
        return false;
    // With a width of 64, cell (5, 2) is bit 133: word 4, bit 5.
    const uint64_t bit = x + (uint64_t)y * context->mapDims[0];
    return (context->mapBits[(uint32_t)(bit / 32)] >> (bit % 32)) & 1;
}

void CharCliGetHeroFlagPoint(CharCliPosition* out) {
    ASSERT(out);
    *out = Ctx()->heroFlagPoint;
}

uint32_t CharCliGetMissionBitState(uint32_t bit) {
    const CharCliContext* context = Ctx();
    return PairState(context->missionBits[CHAR_MISSIONS_DONE], context->missionBits[CHAR_MISSIONS_BONUS], bit);
}

uint32_t CharCliGetMissionHardBitState(uint32_t bit) {
    const CharCliContext* context = Ctx();
    return PairState(context->missionBits[CHAR_MISSIONS_HARD], context->missionBits[CHAR_MISSIONS_HARD_BONUS], bit);
}

const CBitArray* CharCliGetMissionsHardTable() {
    return &Ctx()->missionBits[CHAR_MISSIONS_HARD];
}
const CBitArray* CharCliGetMissionsHardBonusTable() {
    return &Ctx()->missionBits[CHAR_MISSIONS_HARD_BONUS];
}
const CBitArray* CharCliGetMissionsDoneTable() {
    return &Ctx()->missionBits[CHAR_MISSIONS_DONE];
}
const CBitArray* CharCliGetMissionsBonusTable() {
    return &Ctx()->missionBits[CHAR_MISSIONS_BONUS];
}
const CBitArray* CharCliGetMissionBits4() {
    return &Ctx()->missionBits[CHAR_MISSIONS_BITS4];
}

const CBitArray* CharCliGetTravelBits() {
    return CharCliGetMissionBits4();
}

// ---------------------------------------------------------------------------
// Receive operations.

void CharCliHeroFlagAll(const CharCliPosition& position) {
    CharCliContext* context = Ctx();
    context->heroFlagPoint = position;
    CharCliPosition payload = position;
    FrameBroadcastMsg(CHAR_UI_HERO_FLAG_ALL, (uintptr_t)&payload, 0);
}

// A valid begin discards any stream still open and restarts at offset 0. The current map stays in
// use until the new stream is complete.
void CharCliMapInitBegin(uint32_t x, uint32_t y, uint32_t bytes) {
    CharCliContext* context = Ctx();
    if (!DimsOk(x, y, bytes)) {
        // The pieces that follow belong to the refused stream: an earlier one
        // left open must not take them as its own.
        EndStream(context);
        return;
    }
    context->accumMapInitDims[0] = x;
    context->accumMapInitDims[1] = y;
    context->accumMapInitData.SetCount(bytes);
    context->accumMapInitOffset = 0;
    // No data piece would ever complete an empty stream, so it is applied at once; it decodes to a
    // wholly unexplored map of the given size.
    if (!bytes) {
        Apply(context);
        EndStream(context);
    }
}

void CharCliMapInitData(uint32_t count, const uint32_t* words) {
    CharCliContext* context = Ctx();
    const uint32_t expected = context->accumMapInitData.Count();
    if (context->accumMapInitOffset >= expected) {
        LogMsg(LOG_ERROR, "Char: explored map data without its begin, dropped");
        return;
    }
    // Pieces come in whole words but the stream's size is in bytes, so the last piece may carry
    // padding. With 10 bytes left and 3 words offered, 10 bytes are taken and 2 ignored. Bytes are
    // unpacked from each word lowest first.
    const uint32_t left = expected - context->accumMapInitOffset;
    const uint64_t offered = (uint64_t)count * 4;
    const uint32_t n = offered < left ? (uint32_t)offered : left;
    uint8_t* dest = context->accumMapInitData.Ptr() + context->accumMapInitOffset;
    for (uint32_t i = 0; i < n; ++i)
        dest[i] = (uint8_t)(words[i / 4] >> (8 * (i % 4)));
    context->accumMapInitOffset += n;
    if (context->accumMapInitOffset == expected) {
        Apply(context);
        EndStream(context);
    }
}

// Marks the cell and its neighbours, a 3 x 3 block clipped to the map. Before any map has been
// decoded there is nothing to mark, and the call is silently ignored.
void CharCliMapMark(uint32_t x, uint32_t y) {
    CharCliContext* context = Ctx();
    if (!context->mapBits.Count())
        return;
    if (x >= context->mapDims[0] || y >= context->mapDims[1]) {
        LogMsg(LOG_ERROR, "Char: explored cell %u, %u outside the %u x %u map, dropped", x, y, context->mapDims[0],
               context->mapDims[1]);
        return;
    }
    // The subtraction is limited to x itself so that column 0 does not wrap. `right` is exclusive:
    // at x = 10 the span covers 9 to 11, while at x = 63 on a 64-wide map it covers 62 and 63.
    const uint32_t x0 = x - (x < 1 ? x : 1);
    const uint32_t right = x + 2 < context->mapDims[0] ? x + 2 : context->mapDims[0];
    const uint32_t span = right - x0;
    const uint32_t below = y + 1 < context->mapDims[1] - 1 ? y + 1 : context->mapDims[1] - 1;
    // On the top or bottom edge two of the three rows coincide, which does no harm because setting
    // a bit twice changes nothing.
    MarkSpan(context, x0, y - (y < 1 ? y : 1), span);
    MarkSpan(context, x0, y, span);
    MarkSpan(context, x0, below, span);
    FrameBroadcastMsg(CHAR_UI_MAP_MARKED, 0, 0);
}

void CharCliMarkerAdd(uint32_t markerId, const CharCliPosition& position, uint32_t kind, uint32_t value,
                      uint32_t value2, const char16_t* name) {
    // The array grows to the highest id seen, so this limit also bounds its size.
    if (markerId >= CHAR_MARKER_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Char: marker %u out of range, dropped", markerId);
        return;
    }
    CharCliContext* context = Ctx();
    if (markerId >= context->markerArray.Count())
        context->markerArray.SetCount(markerId + 1);
    // Taken only after the array has grown, since growing may move the rows. An id already in use
    // is overwritten.
    CharCliMarker& marker = context->markerArray[markerId];
    marker.markerId = markerId;
    marker.position = position;
    marker.kind = kind & 0xff;
    marker.value = value;
    marker.value2 = value2;
    CharCliTextSet(&marker.name, name);
    MarkerChanged(markerId);
}

// Resets the row but keeps the array's length, because moving other rows would break the match
// between id and index. An unknown id changes nothing and sends no message.
void CharCliMarkerRemove(uint32_t markerId) {
    CharCliMarker* marker = InUse(Ctx(), markerId);
    if (!marker)
        return;
    *marker = CharCliMarker();
    MarkerChanged(markerId);
}

void CharCliMarkerSetKind(uint32_t markerId, uint32_t kind) {
    CharCliMarker* marker = InUse(Ctx(), markerId);
    if (!marker)
        return;
    marker->kind = kind & 0xff;
    MarkerChanged(markerId);
}

// Changes value2 only; `value` is left as CharCliMarkerAdd stored it.
void CharCliMarkerSetValue(uint32_t markerId, uint32_t value2) {
    CharCliMarker* marker = InUse(Ctx(), markerId);
    if (!marker)
        return;
    marker->value2 = value2;
    MarkerChanged(markerId);
}

void CharCliMinimapDraw(uint32_t agent, uint32_t value, uint32_t count, const CharCliMinimapKnot* knots) {
    if (count > CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT) {
        LogMsg(LOG_ERROR, "Char: minimap drawing of %u knots, dropped", count);
        return;
    }
    // The payload passes the caller's knots by pointer, without a copy, so they must stay valid
    // throughout the broadcast.
    CharCliMinimapDrawPayload payload{agent, value, count, knots};
    FrameBroadcastMsg(CHAR_UI_MINIMAP_DRAW, (uintptr_t)&payload, 0);
}

void CharCliMinimapPing(int32_t x, int32_t y, uint32_t agent) {
    // Negative coordinates keep their bit pattern in the unsigned words; a receiver has to convert
    // them back to signed.
    uint32_t payload[3] = {(uint32_t)x, (uint32_t)y, agent};
    FrameBroadcastMsg(CHAR_UI_MINIMAP_PING, (uintptr_t)payload, 0);
}

void CharCliMissionBitsSetAll(const uint32_t bytes[CHAR_MISSION_BIT_TABLES], const uint8_t* const data[]) {
    CharCliContext* context = Ctx();
    for (uint32_t i = 0; i < CHAR_MISSION_BIT_TABLES; ++i)
        BitArraySetBytes(&context->missionBits[i], data[i], bytes[i]);
    FrameBroadcastMsg(CHAR_UI_MISSION_BITS, 0, 0);
}

// Writes both bits of one pair: a missing flag clears its bit rather than leaving it alone. Flags
// 0x5 select the done and bonus tables, set done and clear bonus. `pair + 1` relies on each pair
// being adjacent in CharMissionTable.
void CharCliMissionBitsSet(uint32_t bit, uint32_t flags) {
    if (!BitOk("mission", bit))
        return;
    CharCliContext* context = Ctx();
    const uint32_t pair = flags & CHAR_MISSION_FLAG_PAIR_B ? CHAR_MISSIONS_DONE : CHAR_MISSIONS_HARD;
    CBitArray* first = &context->missionBits[pair];
    CBitArray* second = &context->missionBits[pair + 1];
    if (flags & CHAR_MISSION_FLAG_FIRST)
        BitArraySet(first, bit);
    else
        BitArrayClearBit(first, bit);
    if (flags & CHAR_MISSION_FLAG_SECOND)
        BitArraySet(second, bit);
    else
        BitArrayClearBit(second, bit);
    FrameBroadcastMsg(CHAR_UI_MISSION_BITS, 0, 0);
}

// The bit is set whatever `value` holds; the value only travels on to the UI.
void CharCliMissionBit4Set(uint32_t bit, uint32_t value) {
    if (!BitOk("mission table 4", bit))
        return;
    BitArraySet(&Ctx()->missionBits[CHAR_MISSIONS_BITS4], bit);
    uint32_t payload[2] = {bit, value};
    FrameBroadcastMsg(CHAR_UI_MISSION_BIT4, (uintptr_t)payload, 0);
}

bool CharMapDecode(uint32_t x, uint32_t y, const uint8_t* data, uint32_t bytes, uint32_t* words,
                   const char** why) {
    const uint64_t bandCells = (uint64_t)x * CHAR_MAP_BAND_ROWS;
    // Rows left over when y is not a multiple of 16 belong to no band and keep the zeros the
    // caller put there.
    const uint32_t bands = y / CHAR_MAP_BAND_ROWS;
    uint32_t at = 0;
    uint32_t band = 0;
    for (; band < bands && bytes - at >= 2; ++band) {
        const uint32_t length = ByteLoadU16(data + at);
        at += 2;
        // A band cut short by the stream's end keeps the runs that arrived.
        const uint32_t term = at + (length < bytes - at ? length : bytes - at);
        const uint64_t base = bandCells * band;
        uint64_t cell = 0;
        uint32_t extra = 0;
        bool explored = false;
        while (at < term) {
            // Later runs start from 1 because only a band's first run may be empty, which is how a
            // band begins explored. Bytes 5, 2 mean 5 unexplored cells and then 3 explored; bytes
            // 255, 3 make a first run of 258 or a later one of 259.
            uint64_t run = extra;
            uint8_t b;
            do {
                if (at == term) {
                    *why = "a run past its band's bytes";
                    return false;
                }
                b = data[at++];
                run += b;
            } while (b == 255);
            // Tested before any bit is set, so a run cannot write outside its band. `cell` never
            // exceeds `bandCells`, so the subtraction cannot wrap.
            if (run > bandCells - cell) {
                *why = "a run past its band";
                return false;
            }
            if (explored)
                SetBits(words, base + cell, run);
            cell += run;
            explored = !explored;
            extra = 1;
        }
        // Cells go out a whole word at a time: those of a word the band's
        // runs leave unfinished are never written. Bands start on a word.
        if (cell % 32)
            words[(base + cell) / 32] = 0;
    }
    // A lone byte where a band's length would start is no band: the bands
    // before it stand, as with any stream that stops short of the map.
    if (band < bands && bytes - at < 2)
        return true;
    // Reached only after every band has been read; bytes still left mean the stream was made for a
    // larger map.
    if (at != bytes) {
        *why = "bands beyond the map";
        return false;
    }
    return true;
}

// The decoded map and its dimensions are not touched; only data pieces of the dropped stream are
// refused until a new begin.
void CharCliMapReset(CharCliContext* context) {
    EndStream(context);
    context->accumMapInitDims[0] = context->accumMapInitDims[1] = 0;
}
