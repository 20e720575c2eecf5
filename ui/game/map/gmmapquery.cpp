/*
 * Answers the world map's questions by combining the installed service table with the constant
 * mission rows: what is explored, where a mission lies, which ports are offered and what travel
 * allows. Nothing is cached here; S() is read anew on a call, so results follow the current map
 * and unlocks. MISSIONS doubles as the "no mission" value, which is why ids are compared with it
 * before they index the table.
 */
#include "ui/game/map/gmmapquery.h"

#include <cmath>
#include <limits>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "ui/game/map/gmmapservice.h"

namespace {

constexpr uint32_t PORT_RESERVE = 5;
// The harbour that joins a chapter's ports when it lies in their world.
constexpr uint32_t EXTRA_PORT = 857;
constexpr uint32_t REGION_TYPE_EXPLORABLE = 2;
constexpr uint32_t REGION_TYPE_PASSAGE = 14;
constexpr uint32_t REGION_TYPE_OUTPOST_A = 17;
constexpr uint32_t REGION_TYPE_OUTPOST_B = 18;

const GmMapServices& S() {
    return GmMapGetServices();
}

// Infinity cannot collide with a real map pixel, and the map view's MarkerSet rejects it with its
// finite test.
constexpr GmMapPoint NOWHERE = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};

GmMapBounds RectAt(const uint32_t* row, uint32_t word) {
    return {row[word], row[word + 1], row[word + 2], row[word + 3]};
}

bool IsZero(const GmMapBounds& b) {
    return !b.x0 && !b.y0 && !b.x1 && !b.y1;
}

// The negated test also catches reversed edges. It is wider than IsZero: {5, 5, 5, 5} is empty but
// not zero.
bool IsEmpty(const GmMapBounds& b) {
    return !(b.x0 < b.x1 && b.y0 < b.y1);
}

// The row's rectangle for the current map's kind, the other one standing in
// when it is all zero.
GmMapBounds RowRect(const uint32_t* row) {
    const bool outpost = S().mapKind() == GM_MAP_KIND_OUTPOST;
    const GmMapBounds first = RectAt(row, outpost ? MISSION_WORD_OUTPOST_RECT : MISSION_WORD_GAME_RECT);
    return IsZero(first) ? RectAt(row, outpost ? MISSION_WORD_GAME_RECT : MISSION_WORD_OUTPOST_RECT) : first;
}

// A chapter's port, MISSIONS when it has none the mission table holds.
uint32_t ChapterPort(uint32_t chapter) {
    const uint32_t port = ConstMissionGetChapterData(chapter)[0];
    return port < MISSIONS ? port : MISSIONS;
}

}  // namespace

bool GmMapIsFullyRevealed() {
    if (S().isObserver())
        return true;
    const uint32_t mapId = S().mapId();
    if (mapId >= MISSIONS)
        return false;
    const uint32_t* row = ConstMissionGetClientData(mapId);
    // A fully revealed map needs an image file, the revealed flag and a kind other than outpost,
    // all at once.
    return row[MISSION_WORD_IMAGE_FILE] && (S().mapFlags() & GM_MAP_FLAG_REVEALED) &&
           S().mapKind() != GM_MAP_KIND_OUTPOST;
}

uint32_t GmMapUsesExploration(uint32_t mapKind, uint32_t flags) {
    return mapKind != GM_MAP_KIND_OUTPOST && !(flags & GM_MAP_FLAG_REVEALED) ? 1 : 0;
}

bool GmMapIsCellExplored(uint32_t cellX, uint32_t cellY, uint32_t width) {
    uint32_t x = 0, y = 0;
    S().exploredDims(&x, &y);
    // This test must precede the empty-grid one: with a non-zero `width` and no grid, 0 != width
    // gives unexplored, while `width` 0 falls through to explored.
    if (width && x != width)
        return false;
    if (!x)
        return true;
    return S().exploredCell(cellX, cellY);
}

bool GmMapIsExplored(const GmMapPoint& point) {
    uint32_t x = 0, y = 0;
    S().exploredDims(&x, &y);
    if (!x)
        return true;
    // Negative, huge and NaN points lie outside every grid.
    const double cx = std::floor((double)point.x / GM_MAP_EXPLORED_CELL);
    const double cy = std::floor((double)point.y / GM_MAP_EXPLORED_CELL);
    // The range is checked in double before the casts, since converting a negative or NaN value to
    // uint32_t is undefined. Point (70, 40) gives cell (2, 1); x = -1 floors to -1 and fails.
    if (!(cx >= 0 && cx < x && cy >= 0 && cy < y))
        return false;
    return GmMapIsCellExplored((uint32_t)cx, (uint32_t)cy, 0);
}

GmMapPoint GmMapWorldToMap(const GmMapBounds& bounds, const GmMapPoint& world) {
    if (IsEmpty(bounds))
        return {(float)bounds.x0, (float)bounds.y0};
    MathRect r = {};
    S().mapRect(&r);
    // Height is measured down from the world rectangle's top, y1, because the axes run opposite
    // ways. With r.x0 = 0, r.y1 = 9600 and bounds starting at (100, 200), world (960, 8640)
    // becomes (110, 210).
    return {(world.x - r.x0) / GM_MAP_WORLD_UNITS_PER_PIXEL + (float)bounds.x0,
            (r.y1 - world.y) / GM_MAP_WORLD_UNITS_PER_PIXEL + (float)bounds.y0};
}

GmMapBounds GmMapGetMissionRect(uint32_t mission) {
    if (mission >= MISSIONS)
        return {};
    return RowRect(ConstMissionGetClientData(mission));
}

GmMapPoint GmMapGetMissionWorldPos(const GmMapBounds& bounds, uint32_t mission) {
    const uint32_t mapId = S().mapId();
    if (mission >= MISSIONS || IsEmpty(bounds) || mapId >= MISSIONS)
        return NOWHERE;
    const uint32_t* row = ConstMissionGetClientData(mission);
    if (row[MISSION_WORD_CATEGORY] != ConstMissionGetClientData(mapId)[MISSION_WORD_CATEGORY])
        return NOWHERE;
    const uint32_t x = row[MISSION_WORD_MAP_X], y = row[MISSION_WORD_MAP_Y];
    // Only (0, 0) means that the row has no point; one non-zero coordinate is enough. The rise is
    // subtracted in float, so a y below 35 turns negative instead of wrapping.
    if (x || y)
        return {(float)x, (float)y - GM_MAP_MARKER_RISE};
    const GmMapBounds rect = RowRect(row);
    if (IsZero(rect))
        return NOWHERE;
    // Without a point the rectangle's centre serves, in whole pixels: edges 10 and 15 give 12.
    return {(float)((rect.x0 + rect.x1) / 2), (float)((rect.y0 + rect.y1) / 2)};
}

uint32_t GmMapGetActiveQuestMission() {
    uint32_t mission = MISSIONS;
    if (!S().activeQuest(&mission))
        return MISSIONS;
    return mission < MISSIONS ? mission : MISSIONS;
}

// The order is part of the result: chapters from the highest down, chapter 0 after them, the extra
// harbour last. `sourceWorld` matters only when the local player flag is set; then chapter 0's
// port is the sole chapter port and needs no travel bit.
void GmMapGetPortList(uint32_t sourceWorld, std::vector<uint32_t>* portList) {
    ASSERT(sourceWorld < WORLDS);
    ASSERT(portList);
    portList->clear();
    if (S().isObserver())
        return;
    portList->reserve(PORT_RESERVE);
    if (!S().localPlayerFlag11()) {
        const uint32_t unlocked = S().unlockedChapters();
        // Chapter 0 is left out of the loop, which also keeps the unsigned counter from wrapping
        // below zero.
        for (uint32_t chapter = CHAPTERS - 1; chapter >= 1; --chapter) {
            if (!(unlocked & (1u << chapter)))
                continue;
            const uint32_t port = ChapterPort(chapter);
            if (port != MISSIONS && S().travelBit(port))
                portList->push_back(port);
        }
        // Chapter 0 is offered only beside another reachable port, and without a check of its
        // unlock or travel bit.
        if (!portList->empty() && ChapterPort(0) != MISSIONS)
            portList->push_back(ChapterPort(0));
    } else if (sourceWorld != 3 && ChapterPort(0) != MISSIONS) {
        portList->push_back(ChapterPort(0));
    }
    const uint32_t extraWorld = ConstMissionGetClientData(EXTRA_PORT)[MISSION_WORD_CATEGORY];
    bool sameWorld = false;
    // An empty list never matches, so the extra harbour cannot appear alone.
    for (uint32_t port : *portList)
        sameWorld = sameWorld || ConstMissionGetClientData(port)[MISSION_WORD_CATEGORY] == extraWorld;
    if (sameWorld && S().travelBit(EXTRA_PORT))
        portList->push_back(EXTRA_PORT);
}

uint32_t GmMapGetMissionFaction(uint32_t mission) {
    if (mission >= MISSIONS)
        return GM_MAP_FACTION_NONE;
    const uint32_t* row = ConstMissionGetClientData(mission);
    if (row[MISSION_WORD_CATEGORY] != GM_MAP_FACTION_WORLD)
        return GM_MAP_FACTION_NONE;
    const uint32_t faction = row[MISSION_WORD_FACTION];
    if (faction != GM_MAP_FACTION_NONE)
        return faction;
    const uint32_t threshold = row[MISSION_WORD_FACTION_THRESHOLD];
    if (!threshold)
        return GM_MAP_FACTION_NONE;
    // A row without a fixed faction but with a threshold is decided by the guild value: for a
    // threshold of 50, 49 gives faction 1 and 50 gives faction 0.
    return S().guildLocationValue() < threshold ? 1 : 0;
}

uint32_t GmMapGetFactionColor(uint32_t faction) {
    switch (faction) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 5;
    }
}

uint32_t GmMapGetMissionTravelFlags(uint32_t mission, bool* locked) {
    // Set first so that the early return for a bad id already reports locked.
    if (locked)
        *locked = true;
    if (mission >= MISSIONS) {
        LogMsg(LOG_ERROR, "World map: mission %u is not in the table, no travel", mission);
        return 0;
    }
    const uint32_t* row = ConstMissionGetClientData(mission);
    if (row[MISSION_WORD_FLAGS] & GM_MAP_FLAG_SUCCESSOR) {
        ASSERTMSG(row[MISSION_WORD_SUCCESSOR] != MISSIONS, "MISSIONS != testMissionData.successor");
        // One step only: a successor's own successor is not followed. From here on the row, the
        // travel bit and the quest comparison all concern the successor.
        mission = row[MISSION_WORD_SUCCESSOR];
        row = ConstMissionGetClientData(mission);
    }
    // The region type limits which bits are possible at all; the blocking tests below can only
    // take more away. An unlisted type keeps all three.
    bool location = true, outpost = true, travel = true;
    switch (row[MISSION_WORD_REGION_TYPE]) {
        case REGION_TYPE_EXPLORABLE:
            location = outpost = false;
            break;
        case REGION_TYPE_PASSAGE:
            location = outpost = travel = false;
            break;
        case REGION_TYPE_OUTPOST_A:
        case REGION_TYPE_OUTPOST_B:
            location = travel = false;
            break;
        default:
            break;
    }
    const uint32_t flags = row[MISSION_WORD_FLAGS];
    const bool isLocked = !(flags & GM_MAP_FLAG_NO_TRAVEL_UNLOCK) && !S().travelBit(mission);
    // A missing map point counts only for types that may be shown as outposts, but it then blocks
    // the location bit too.
    const bool atNoPoint = outpost && !row[MISSION_WORD_MAP_X] && !row[MISSION_WORD_MAP_Y];
    const bool blocked = (flags & GM_MAP_FLAG_BLOCKED) || isLocked || atNoPoint;
    if (locked)
        *locked = isLocked;
    uint32_t result = 0;
    if (location && !blocked)
        result |= GM_MAP_TRAVEL_LOCATION;
    if (outpost && !blocked)
        result |= GM_MAP_TRAVEL_OUTPOST;
    // The active quest's mission keeps its travel bit even when blocked, while `locked` still
    // tells the truth about the unlock. A passage stays closed, because `travel` is already false.
    if (travel && (mission == GmMapGetActiveQuestMission() || !blocked))
        result |= GM_MAP_TRAVEL_TRAVEL;
    return result;
}
