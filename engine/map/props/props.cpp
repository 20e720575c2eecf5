// The props object: prop records, lookups by index and id, the tables of
// colour adjustments and texture callbacks, the visible lists of a frame.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapvis.h"
#include "engine/map/props/propsint.h"
#include "engine/map/props/propsvis.h"
#include "engine/model/mdldebug.h"
#include "engine/services/postproc/postproc.h"

namespace {

// A tile is 96 units wide and a cell 16 tiles, so a cell spans 1536 units. The default view
// distance of 21504 is 14 cells and the maximum of 36864 is 24.
constexpr float TILE = 96.0f;
constexpr uint32_t TILES_PER_CELL = 16;
constexpr float CELL = TILE * TILES_PER_CELL;
constexpr float VIEW_DISTANCE = 21504.0f;
constexpr float MAX_VIEW_DISTANCE = 36864.0f;
constexpr float DEFAULT_GRID_RADIUS = 200.0f;
constexpr uint32_t VIS_LEVEL = 3;
// Per-prop factors on the animation step in the main pass. Their average is 1.03, so a prop that
// keeps its place in the list runs about 3 percent fast over seven consecutive frames.
constexpr float ANIM_RATES[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

// Whole multiplier on the view distance; PropsSetDetailScale keeps it at 1 or more, so it cannot
// reduce the distance to nothing.
uint32_t g_detail = 1;

// Lookup for callers that must pass a valid index. Functions whose index comes from outside data
// test the range themselves and return null or 0 instead of asserting.
Prop* At(const Props* props, uint32_t index) {
    ASSERTMSG(props, "props");
    ASSERTMSG(index < props->propArray.size(), "propIndex < props->propArray.Count()");
    return props->propArray[index].get();
}

// Takes the prop out of the grid and closes its model handle. The Prop itself stays allocated,
// because the unique_ptr in propArray owns it.
void DestroyProp(Props* props, Prop* prop) {
    if (props->gridMade)
        PartitionRemove(&props->grid, prop);
    if (prop->model)
        HandleClose(prop->model);
    prop->model = nullptr;
}

// The bit of a cell in a visibility bit map of the level around the eye's
// block; false outside the map's 25 x 25 blocks.
bool CellBit(const uint32_t* bits, int32_t cx, int32_t cy, int32_t eyeBx, int32_t eyeBy) {
    // Without a bit map nothing is known to be hidden, so the cell counts as visible.
    if (!bits)
        return true;
    // At level 3 the shift is 1: a block is two cells wide, and the window of 25 blocks is 50
    // cells wide.
    const int32_t shift = 4 - (int32_t)VIS_LEVEL;
    const int32_t mask = (1 << shift) - 1;
    // The eye's block sits at block 12 of the window. With eyeBx 10, cell 21 is the second half of
    // block 10, giving 1 + (10 - 10 + 12) * 2 = 25.
    int32_t bx = std::max(0, (cx & mask) + ((cx >> shift) - eyeBx + 12) * (1 << shift));
    int32_t by = std::max(0, (cy & mask) + ((cy >> shift) - eyeBy + 12) * (1 << shift));
    const int32_t side = 25 << shift;
    if (bx >= side || by >= side)
        return false;
    // A row holds 400 >> 3 = 50 bits, rounded up to two 32-bit words. Column 25 of row 3 is
    // therefore bit 25 of word 6.
    const uint32_t words = ((400u >> VIS_LEVEL) + 31) / 32;
    return (bits[(uint32_t)by * words + (uint32_t)bx / 32] >> (bx & 31)) & 1;
}

// Cells around the point whose main (1) or reflection (2) bit is set.
void QueryVisible(Props* props, const Coord3f& point, std::vector<std::pair<IPartition::Cell*, uint32_t>>* out) {
    IPartition* grid = &props->grid;
    out->clear();
    // An eye that is no point sees no cell.
    if (!grid->m_cells || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const MathRect& w = grid->m_worldRect;
    // The clamp keeps an eye outside the map at its nearest edge, so the cells there are still
    // found.
    float x = std::clamp(point.x, w.x0, w.x1 - 1.0f);
    float y = std::clamp(point.y, w.y0, w.y1 - 1.0f);
    // Rows count from the top: y clamped to the bottom edge would fall a
    // row past the grid, so the tile is clamped as well.
    const int32_t tilesX = (int32_t)(grid->m_dims.x * TILES_PER_CELL), tilesY = (int32_t)(grid->m_dims.y * TILES_PER_CELL);
    int32_t column = std::clamp((int32_t)std::floor((x - w.x0) / TILE), 0, tilesX - 1);
    // For a map from -6144 to 6144 with 8 rows of cells, y = -6144 gives 12288 / 96 = 128, while
    // the last tile row is 127.
    int32_t row = std::clamp((int32_t)std::floor((w.y1 - y) / TILE), 0, tilesY - 1);
    // The bit maps lie around the block the visibility map took for the eye
    // (its window starts 12 blocks before it); the grid's cells may stop
    // short of the map's far edges, so the eye's tile is not that block.
    const MapVisSource area{w.x0, w.y0, w.x1, w.y1, nullptr, nullptr, nullptr};
    const MapVisWindow window = MapVisPlaceWindow(area, point);
    const int32_t eyeBx = window.originX / MAP_CHUNK_SIZE + CAMERA_CHUNK_X;
    const int32_t eyeBy = window.originY / MAP_CHUNK_SIZE + CAMERA_CHUNK_Y;
    // The shift by 4 divides by the 16 tiles of a cell, turning the tile into a cell coordinate.
    // It has to agree with TILES_PER_CELL.
    int32_t cx = column >> (VIS_LEVEL + 1), cy = row >> (VIS_LEVEL + 1);
    int32_t r = (int32_t)props->queryRadius;
    int32_t x0 = std::max(0, cx - r), y0 = std::max(0, cy - r);
    // The upper bounds are exclusive: with a radius of 14 and cx = 20 the columns run from 6 to
    // 33, grid permitting. A radius of 0 leaves no cells at all.
    int32_t x1 = std::min((int32_t)grid->m_dims.x, cx + r), y1 = std::min((int32_t)grid->m_dims.y, cy + r);
    const uint32_t* mainBits = PropsVisLevelBits(0, VIS_LEVEL);
    const uint32_t* reflectionBits = PropsVisLevelBits(1, VIS_LEVEL);
    for (int32_t j = y0; j < y1; ++j)
        for (int32_t i = x0; i < x1; ++i) {
            // The two views are tested separately, because a cell can be hidden from the camera
            // and still show in the reflection.
            uint32_t flags = (CellBit(mainBits, i, j, eyeBx, eyeBy) ? 1u : 0u) |
                             (CellBit(reflectionBits, i, j, eyeBx, eyeBy) ? 2u : 0u);
            IPartition::Cell* cell = grid->CellAt((uint32_t)i, (uint32_t)j);
            if (flags && cell->m_tags.Head())
                out->push_back({cell, flags});
        }
}

}  // namespace

// Folds ASCII letters to upper case, so "a.mdl" and "A.MDL" share one key. Other letters are left
// as they are, and names differing in the case of those stay distinct.
std::u16string PropsModelKey(const char16_t* name) {
    std::u16string key(name);
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z')
            c = (char16_t)(c - 32);
    return key;
}

Props* PropsCreate(const MapParams& params) {
    Props* props = new Props();
    // Entry 0 of both tables means "no adjustment" and "no callback". Props refer to it with index
    // 0, and the searches in the tables start at 1, so it must stay first.
    props->colors.push_back(PropColorEntry{});
    props->callbacks.push_back(PropCallbackEntry{});
    // The multiplier is read at creation: 2 would give 43008, which is capped to 36864. A later
    // PropsSetDetailScale does not alter this object.
    props->viewDistance = std::min(VIEW_DISTANCE * (float)g_detail, MAX_VIEW_DISTANCE);
    PartitionInit(&props->grid);
    // The grid keeps its link data inside the Prop, and this offset tells it where, so it has to
    // be set before a prop is linked.
    props->grid.m_entryOffset = offsetof(Prop, grid);
    // The result is kept because the object remains usable without a grid. Props are then not
    // linked, and the visible lists hold just the always-visible ones.
    props->gridMade = PartitionCreate(&props->grid, MathRect{params.x0, params.y0, params.x1, params.y1},
                                      TILES_PER_CELL);
    // Remembered so that PropsRender can notice when the render target has been replaced.
    props->postProcTarget = PostProcGetRenderTarget(3);
    return props;
}

// The order matters: raw pointers and grid links to the props go first, and the delete at the end
// frees the props themselves.
void PropsDestroy(Props* props) {
    ASSERTMSG(props, "props");
    props->alwaysVisible.clear();
    for (auto& prop : props->propArray)
        DestroyProp(props, prop.get());
    if (props->gridMade)
        PartitionUnlinkAll(&props->grid);
    delete props;
}

// Returns the one record shared by the props of a model, creating it on first use. The record
// keeps the spelling of the first name asked for, and its address stays put when the table grows,
// since the table holds pointers.
PropModelData* PropsFindModelData(Props* props, const char16_t* name) {
    std::u16string key = PropsModelKey(name);
    auto& slot = props->modelData[key];
    if (!slot) {
        slot = std::make_unique<PropModelData>();
        slot->name = name;
    }
    return slot.get();
}

// Adds a prop without loading its model, which PropsRender does when the prop is first drawn. The
// returned pointer stays good as propArray grows, because the array holds unique_ptrs; the props
// object keeps ownership.
Prop* PropsPlace(Props* props, const char16_t* modelName, const Coord3f& position, const Coord3f& up,
                 const Coord3f& forward, float scale, float gridRadius, uint32_t flags) {
    auto owned = std::make_unique<Prop>();
    Prop* prop = owned.get();
    // Taken before the push, so that the index equals the prop's position in propArray.
    prop->index = (uint32_t)props->propArray.size();
    prop->position = position;
    prop->up = up;
    prop->forward = forward;
    prop->scale = scale;
    prop->flags = flags;
    prop->modelData = PropsFindModelData(props, modelName);
    props->propArray.push_back(std::move(owned));
    float radius = gridRadius;
    // A radius of 0 asks for one to be chosen. With bounds read, a model radius of 12 at scale 2
    // gives 24; before that, the default of 200 stands in.
    if (radius == 0.0f)
        radius = (prop->modelData->flags & PROP_MODEL_BOUNDS_READ) ? prop->modelData->radius * scale
                                                                   : DEFAULT_GRID_RADIUS;
    // An always-visible prop goes on its own list here and is not linked in the grid. The fabs
    // below is for a negative scale, which would make the radius negative.
    if (flags & PROP_FLAG_ALWAYS_VISIBLE)
        props->alwaysVisible.push_back(prop);
    else if (props->gridMade)
        PartitionSetCircle(&props->grid, prop, Coord2f{position.x, position.y}, std::fabs(radius));
    return prop;
}

// Appends the points and returns the index of the first one. Callers keep the index rather than a
// pointer, because a later append may move the store.
uint32_t PropsStoreVertices(Props* props, const Coord2f* points, uint32_t count) {
    const Coord2f* begin = props->vertexStore.data();
    // Points that lie in the store itself are refused, since growing the store could free them
    // while they are being copied.
    ASSERTMSG(!(points >= begin && points <= begin + props->vertexStore.size()),
              "!(vertex >= m_vertexArray.Ptr() && vertex <= m_vertexArray.Term())");
    uint32_t first = (uint32_t)props->vertexStore.size();
    props->vertexStore.insert(props->vertexStore.end(), points, points + count);
    return first;
}

void PropsSetDetailScale(float scale) {
    // The fraction is dropped: 2.9 becomes 2, and 0.5 becomes 0, which the next line raises to 1.
    uint32_t multiplier = (uint32_t)std::clamp(scale, 0.0f, 16.0f);
    g_detail = multiplier ? multiplier : 1;
}

uint32_t PropsGetCount(const Props* props) {
    ASSERTMSG(props, "props");
    return (uint32_t)props->propArray.size();
}

// Goes from id to an entry and from there to the prop's index; an unknown id gives -1.
int32_t PropsFindById(const Props* props, uint32_t id) {
    ASSERTMSG(props, "props");
    auto found = props->idTable.find(id);
    return found == props->idTable.end() ? -1 : (int32_t)props->idEntries[found->second].index;
}

const char16_t* PropsGetModelName(const Props* props, uint32_t index) {
    ASSERTMSG(props, "props");
    // Game code names props by what the servers sent.
    if (index >= props->propArray.size())
        return nullptr;
    const Prop* prop = props->propArray[index].get();
    // The name is also null while the model is not loaded. The string belongs to the shared model
    // data, so the caller must not free it.
    return prop->model ? prop->modelData->name.c_str() : nullptr;
}

// The caller receives its own handle and has to close it; a prop with no loaded model gives null.
HModel PropsGetModel(const Props* props, uint32_t index) {
    const Prop* prop = At(props, index);
    return prop->model ? (HModel)HandleDuplicate(prop->model) : nullptr;
}

uint32_t PropsGetModelFlags(const Props* props, uint32_t index) {
    ASSERTMSG(props, "props");
    // The index comes from the path maps' planes, which are map data.
    if (index >= props->propArray.size())
        return 0;
    const Prop* prop = props->propArray[index].get();
    return prop->model ? ModelGetFileFlags(prop->model) : 0;
}

// The pointer leads into the shared vertex store, so it may go stale at the next
// PropsStoreVertices. A prop without a footprint gives a count of 0 and null.
const float* PropsGetFootprint(const Props* props, uint32_t index, uint32_t* count) {
    const Prop* prop = At(props, index);
    *count = prop->footprintCount;
    return prop->footprintCount ? &props->vertexStore[prop->footprintFirst].x : nullptr;
}

void PropsGetFade(const Props* props, uint32_t index, float* opacity, float* delay) {
    const Prop* prop = At(props, index);
    *opacity = prop->opacity;
    *delay = prop->fadeDelay;
}

uint32_t PropsGetVisMode(const Props* props) {
    return props->visMode;
}

float PropsGetViewDistance(const Props* props) {
    return props->viewDistance;
}

const char16_t* PropsGetTextureName(const Props* props, uint32_t index) {
    const Prop* prop = At(props, index);
    return prop->hasTexture ? prop->textureName.c_str() : nullptr;
}

// Replaces the contents of the output with the list built by the last PropsUpdate, in list order.
void PropsGetVisible(const Props* props, uint32_t reflection, std::vector<uint32_t>* indices) {
    indices->clear();
    for (const Prop* prop : reflection ? props->reflectionList : props->mainList)
        indices->push_back(prop->index);
}

void PropsRestoreBlitTexture(Props* props, uint32_t index, uint32_t blitId) {
    Prop* prop = At(props, index);
    if (prop->model)
        ModelRestoreBlitTexture(prop->model, blitId);
}

// The choice is stored in the prop even when no model is loaded; a loaded model starts playing at
// once.
void PropsPlayAnim(Props* props, uint32_t index, uint32_t animId, uint32_t animFlags) {
    Prop* prop = At(props, index);
    prop->animId = animId;
    prop->animFlags = animFlags;
    if (prop->model)
        ModelPlayAnim(prop->model, animId, animFlags);
}

namespace {

// Texture 2 of the model, else texture 1 (flag 0); null without either.
HGrTexture AdjustTarget(HModel model, uint32_t* flag) {
    // The source handle is of no use here and is closed straight away. The blit handle passes to
    // the caller, who must close it.
    HGrTexture blit = nullptr, source = nullptr;
    ModelGetTexture(model, 2, &blit, &source);
    HandleCloseSafe(source);
    if (blit) {
        *flag = 1;
        // Restoring comes before the texture is handed out, so a new adjustment replaces the
        // previous one instead of being applied on top of it.
        ModelRestoreBlitTexture(model, 2);
        return blit;
    }
    ModelGetTexture(model, 1, &blit, &source);
    HandleCloseSafe(source);
    *flag = 0;
    if (blit)
        ModelRestoreBlitTexture(model, 1);
    return blit;
}

void ApplyColor(const Props* props, const Prop* prop) {
    ASSERTMSG(prop->model, "prop->model");
    uint32_t flag;
    HGrTexture texture = AdjustTarget(prop->model, &flag);
    if (!texture)
        return;
    // Index 0 makes no adjustment; the restore in AdjustTarget has then already removed the old
    // one.
    if (prop->colorIndex) {
        const float* v = props->colors[prop->colorIndex].values;
        GrTextureAdjust(texture, v[0], v[1], v[2], v[3], v[4]);
    }
    HandleClose(texture);
}

// The callback gets flag 1 for texture 2 and flag 0 for texture 1. The texture handle is closed
// after the call, so a callback that wants to keep the texture needs a handle of its own.
void ApplyCallback(const Props* props, const Prop* prop) {
    ASSERTMSG(prop->model, "prop->model");
    uint32_t flag;
    HGrTexture texture = AdjustTarget(prop->model, &flag);
    if (!texture)
        return;
    if (prop->callbackIndex) {
        const PropCallbackEntry& e = props->callbacks[prop->callbackIndex];
        if (e.callback)
            e.callback(texture, e.userValue, flag);
    }
    HandleClose(texture);
}

}  // namespace

// Equal sets of values share one table entry, and the prop stores its index. Values are compared
// bit by bit, so 0.0 and -0.0 count as different.
void PropsSetColorAdjust(Props* props, uint32_t index, const float values[PROP_COLOR_ADJUST_VALUES]) {
    Prop* prop = At(props, index);
    uint32_t hash = 0;
    for (uint32_t k = 0; k < PROP_COLOR_ADJUST_VALUES; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &values[k], 4);
        // The XOR ignores order: {1, 0, 0, 0, 0} and {0, 1, 0, 0, 0} have the same hash. That is
        // why the search below also compares the values.
        hash ^= bits;
    }
    uint32_t entry = 0;
    for (uint32_t k = 1; k < props->colors.size() && !entry; ++k)
        if (props->colors[k].hash == hash &&
            !std::memcmp(props->colors[k].values, values, sizeof(float) * PROP_COLOR_ADJUST_VALUES))
            entry = k;
    if (!entry) {
        PropColorEntry e;
        e.hash = hash;
        std::memcpy(e.values, values, sizeof(e.values));
        entry = (uint32_t)props->colors.size();
        props->colors.push_back(e);
    }
    // Setting the same values again leaves the texture alone.
    if (entry != prop->colorIndex) {
        prop->colorIndex = (uint16_t)entry;
        if (prop->model)
            ApplyColor(props, prop);
    }
}

// A userValue of 0 removes the callback. Entries are found by userValue alone, so the first
// callback stored under a value is the one that stays in use for it.
void PropsSetTextureCallback(Props* props, uint32_t index, uint32_t userValue, PropTextureCallback callback) {
    Prop* prop = At(props, index);
    uint32_t entry = 0;
    if (userValue) {
        for (uint32_t k = 1; k < props->callbacks.size() && !entry; ++k)
            if (props->callbacks[k].userValue == userValue)
                entry = k;
        if (!entry) {
            entry = (uint32_t)props->callbacks.size();
            props->callbacks.push_back({userValue, callback});
        }
    }
    prop->callbackIndex = (uint16_t)entry;
    // Unlike the colour adjustment, this runs even when the index has not changed, so repeating
    // the call invokes the callback again.
    if (prop->model)
        ApplyCallback(props, prop);
}

// Expects visMode to hold the new mode already; previous is the mode being left.
void PropsApplyVisMode(Props* props, Prop* prop, uint32_t previous) {
    ASSERTMSG(prop, "prop");
    ASSERTMSG(prop->model, "prop->model");
    // Mode 5 is the one mode that switches the material display on, so leaving it must switch that
    // off again.
    if (previous == 5)
        ModelSetMaterialDisplay(prop->model, 0);
    uint32_t display = 0;
    switch (props->visMode) {
    case 0:
        display = (prop->flags & PROP_FLAG_NO_COLLISION) ? 0 : 2;
        break;
    case 1:
        display = (prop->flags & PROP_FLAG_DEBUG_HIDE) ? 0 : 1;
        break;
    case 2:
        // The combined mode shows nothing if either flag is set, rather than falling back to the
        // half that is still allowed.
        display = (prop->flags & (PROP_FLAG_NO_COLLISION | PROP_FLAG_DEBUG_HIDE)) ? 0 : 3;
        break;
    case 3:
        display = 9;
        break;
    case 4:
        display = 10;
        break;
    case 5:
        ModelSetMaterialDisplay(prop->model, 2);
        break;
    // Mode 6 keeps display at 0, so the debug display is cleared.
    case 6:
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'props->visMode'");
    }
    ModelSetDebugDisplay(prop->model, display);
}

// Steps to the next mode, going back to 0 after the last, and applies it to the props whose model
// is loaded.
void PropsCycleVisMode(Props* props) {
    ASSERTMSG(props, "props");
    uint32_t previous = props->visMode;
    ASSERTMSG(previous < PROPS_VIS_MODES, "No valid case for switch variable 'props->visMode'");
    props->visMode = (previous + 1) % PROPS_VIS_MODES;
    for (auto& prop : props->propArray)
        if (prop->model)
            PropsApplyVisMode(props, prop.get(), previous);
}

void PropsSetFading(Props* props, uint32_t on) {
    ASSERTMSG(props, "props");
    // Stored inverted: a nonzero argument clears fadeOff.
    props->fadeOff = on ? 0 : 1;
}

// Prepares a frame: the line from eye to target, the query radius and the two visible lists. It
// has to run before PropsRender, which walks those lists and would otherwise draw the previous
// ones.
void PropsUpdate(Props* props, const Coord3f& eye, const Coord3f& target, float viewDistance) {
    ASSERTMSG(props, "props");
    props->eye = eye;
    props->toTarget = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    Coord3f& d = props->toTarget;
    // Squares in double: a long line would overflow them to infinity.
    const double length = std::sqrt((double)d.x * d.x + (double)d.y * d.y + (double)d.z * d.z);
    props->targetDistance = (float)length;
    // An eye on its target, or a line of no finite length, has no direction;
    // fading is skipped then.
    if (props->targetDistance > 0.0f && std::isfinite(props->targetDistance)) {
        // For an offset of (3, 4, 0) the distance is 5 and the unit vector (0.6, 0.8, 0).
        props->unit = {(float)(d.x / length), (float)(d.y / length), (float)(d.z / length)};
    } else {
        // Large coordinates can get here too: at x = 1e9 a target 10 units further on rounds to
        // the same float as the eye, and the distance is 0.
        props->targetDistance = 0.0f;
        props->unit = {0.0f, 0.0f, 0.0f};
    }
    float far = std::min(props->viewDistance, viewDistance);
    // Rounds up to whole cells: 3000 / 1536 gives 2, and 21504 gives 14. The cap of 256 cells
    // bounds the value before it is converted, and a distance of 0 or less gives radius 0.
    props->queryRadius = far > 0.0f ? (uint32_t)std::ceil(std::min(far, 256.0f * CELL) / CELL) : 0;
    // A new stamp makes the marks of the previous query stale at once, without a pass over the
    // props to clear them.
    ++props->queryStamp;
    props->mainList.clear();
    props->reflectionList.clear();
    std::vector<std::pair<IPartition::Cell*, uint32_t>> cells;
    QueryVisible(props, eye, &cells);
    for (auto& [cell, flags] : cells)
        for (IPartition::Tag* tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            Prop* prop = (Prop*)tag->m_object;
            // A prop whose circle overlaps four cells is met four times. The stamp lets it onto
            // the list at the first meeting, with a separate stamp for each list.
            if ((flags & 1) && prop->mainStamp != props->queryStamp) {
                prop->mainStamp = props->queryStamp;
                props->mainList.push_back(prop);
            }
            if ((flags & 2) && prop->reflectionStamp != props->queryStamp) {
                prop->reflectionStamp = props->queryStamp;
                props->reflectionList.push_back(prop);
            }
        }
    for (Prop* prop : props->alwaysVisible) {
        // Once loaded, an always-visible prop is linked in the grid too; it
        // goes on each list once.
        if (prop->mainStamp != props->queryStamp) {
            prop->mainStamp = props->queryStamp;
            props->mainList.push_back(prop);
        }
        if (prop->reflectionStamp != props->queryStamp) {
            prop->reflectionStamp = props->queryStamp;
            props->reflectionList.push_back(prop);
        }
    }
}

// Pass 0 draws the main list, any other pass the reflection list. Both append to models, load
// missing models on first sight and advance the animations; opacity is updated in the main pass.
void PropsRender(Props* props, uint32_t pass, float seconds, uint32_t frame, std::vector<HGrModel>* models,
                 std::vector<HGrModel>* extra) {
    ASSERTMSG(props, "props");
    ASSERTMSG(models, "models");
    HGrTexture target = PostProcGetRenderTarget(3);
    // Loaded models still refer to the old target after it is replaced, so those that use it are
    // given the new one before anything is drawn.
    if (target != props->postProcTarget) {
        props->postProcTarget = target;
        for (auto& prop : props->propArray)
            if (prop->model && (prop->flags & PROP_FLAG_POSTPROC))
                ModelSetBlitTexture(prop->model, 5, target);
    }
    if (pass) {
        for (Prop* prop : props->reflectionList) {
            if (!prop->model)
                PropsLoadModel(props, prop);
            // A prop already animated in this frame gets a step of 0, so being in both lists does
            // not advance it twice.
            ModelAnimate(prop->model, prop->lastFrame == frame ? 0.0f : seconds, models, 2);
            prop->lastFrame = frame;
        }
        return;
    }
    ++props->renderCounter;
    props->grModels.clear();
    // The starting factor moves on with the frame and then with each prop. Frame 9 starts at index
    // 2, so the first prop uses 1.01 and the next 1.05; index 6 wraps to 0.
    uint32_t rate = frame % 7;
    for (Prop* prop : props->mainList) {
        if (!prop->model)
            PropsLoadModel(props, prop);
        // The prop's models are recorded as a range of grModels, not as a pointer, because the
        // vector may move while later props append to it. The range is complete before
        // PropsUpdateOpacity is called.
        prop->grIndex = (uint32_t)props->grModels.size();
        ModelAnimate(prop->model, prop->lastFrame == frame ? 0.0f : seconds * ANIM_RATES[rate], &props->grModels, 0);
        prop->grCount = (uint32_t)props->grModels.size() - prop->grIndex;
        prop->lastFrame = frame;
        prop->renderStamp = props->renderCounter;
        PropsUpdateOpacity(props, seconds, prop);
        for (uint32_t k = 0; k < prop->grCount; ++k) {
            HGrModel m = props->grModels[prop->grIndex + k];
            models->push_back(m);
            // Models of postproc props go to both outputs; extra may be null when the caller does
            // not want them separately.
            if ((prop->flags & PROP_FLAG_POSTPROC) && extra)
                extra->push_back(m);
        }
        rate = rate == 6 ? 0 : rate + 1;
    }
    PropsLogSight(props);
}

// Appends to both vectors without clearing them, so a caller can gather several sources in one
// pair.
void PropsGetPathData(const Props* props, std::vector<PropCollisionVertex>* collisionPoints,
                      std::vector<Coord2f>* portalPoints) {
    ASSERTMSG(props, "props");
    ASSERTMSG(collisionPoints, "collisionPoints");
    ASSERTMSG(portalPoints, "portalPoints");
    collisionPoints->insert(collisionPoints->end(), props->collisionVertices.begin(), props->collisionVertices.end());
    portalPoints->insert(portalPoints->end(), props->portalPoints.begin(), props->portalPoints.end());
}

// The array remains owned by the props object. With a count of 0 the pointer must not be read.
const uint16_t* PropsGetPlaneOwners(const Props* props, uint32_t* count) {
    ASSERTMSG(props, "props");
    ASSERTMSG(count, "count");
    *count = (uint32_t)props->planeOwners.size();
    return props->planeOwners.data();
}

// Appends one source per prop, leaving out those flagged PROP_FLAG_DEBUG_HIDE. The name is
// borrowed from the model data, so the list must not outlive the props object.
void PropsGetSightSources(const Props* props, std::vector<SightSource>* out) {
    ASSERTMSG(props, "props");
    for (const auto& prop : props->propArray) {
        if (prop->flags & PROP_FLAG_DEBUG_HIDE)
            continue;
        const uint32_t key = prop->idEntry ? prop->idEntry->id : SIGHT_NO_KEY;
        out->push_back({prop->modelData->name.c_str(), prop->position, prop->forward, prop->up, prop->scale, key});
    }
}

// Unlike PropsGetSightSources, this takes in the hidden props too and passes their flags along. A
// prop without an id is marked with -1, and the borrowed name has the same lifetime limit.
void PropsGetSightList(const Props* props, std::vector<PropSightRecord>* out) {
    ASSERTMSG(props, "props");
    for (const auto& prop : props->propArray) {
        PropSightRecord r;
        r.modelName = prop->modelData->name.c_str();
        std::memcpy(r.position, &prop->position, sizeof(r.position));
        std::memcpy(r.forward, &prop->forward, sizeof(r.forward));
        std::memcpy(r.up, &prop->up, sizeof(r.up));
        r.scale = prop->scale;
        r.id = prop->idEntry ? (int32_t)prop->idEntry->id : -1;
        r.flags = prop->flags;
        r.index = prop->index;
        out->push_back(r);
    }
}
