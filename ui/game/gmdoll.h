// The doll control: one character model in 3D inside a frame, built from an
// appearance word and nine equipment slots, or a ready-made composite handed
// in. A small camera frames it from a table of framing rows; dragging turns
// it, dragging or the wheel zoom towards an automatic framing row. The
// composites, models and drawing are reached through GmDollServices.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"

using GmDollHandle = void*;

// Frame styles.
constexpr uint32_t DOLL_STYLE_BACKGROUND = 0x1000;
constexpr uint32_t DOLL_STYLE_HIGH_RESOLUTION = 0x2000;
constexpr uint32_t DOLL_STYLE_FIT_HEIGHT = 0x4000;
constexpr uint32_t DOLL_STYLE_BACKGROUND_PASSES = 0x8000;
constexpr uint32_t DOLL_STYLE_ALT_COMPOSITE = 0x10000;
constexpr uint32_t DOLL_STYLE_NO_EQUIPMENT = 0x20000;

// Flags (DOLL_MSG_SET_FLAGS).
constexpr uint32_t DOLL_FLAG_NO_EMBLEM = 1;
constexpr uint32_t DOLL_FLAG_HIDE_SLOT4 = 2;
constexpr uint32_t DOLL_FLAG_HIDE_SLOT7 = 4;
constexpr uint32_t DOLL_FLAG_HIDE_SLOT8 = 8;

constexpr uint32_t DOLL_FRAMINGS = 14;  // also "none"
constexpr uint32_t DOLL_FRAMING_WHOLE = 6;
constexpr uint32_t DOLL_FRAMING_FOLLOW = 3;
constexpr uint32_t DOLL_EQUIP_SLOTS = 9;
constexpr uint32_t DOLL_COMPOSITE_ITEM_LIMIT = 3803;
constexpr float DOLL_FOV_DEFAULT = 0.9075712f;  // 52 degrees
constexpr float DOLL_YAW_DEFAULT = 1.5707964f;
constexpr float DOLL_DISTANCE = 110;

// Control messages.
constexpr uint32_t DOLL_MSG_SET_FREEZE_TIME = 70;          // first: const float*
constexpr uint32_t DOLL_MSG_SET_APPEARANCE = 71;           // first: the word
constexpr uint32_t DOLL_MSG_SET_BACKGROUND_COLOR = 72;     // first: const uint32_t[2] {ARGB, snap}
constexpr uint32_t DOLL_MSG_SET_HIDDEN_PARTS = 73;         // first: the mask
constexpr uint32_t DOLL_MSG_SET_COMPOSITE = 74;            // first: const GmDollHandle* or null
constexpr uint32_t DOLL_MSG_SET_COMPOSITE_ALT_BOUNDS = 75;  // as 74
constexpr uint32_t DOLL_MSG_SET_EQUIP_SLOT = 76;           // first: const uint32_t[3] {item, slot, dye}
constexpr uint32_t DOLL_MSG_SET_INTERACTION = 77;          // first: const uint32_t[3] {capture, rotate cursor, row}
constexpr uint32_t DOLL_MSG_SET_OPACITY = 78;              // first: const float*
constexpr uint32_t DOLL_MSG_SET_EMBLEM = 79;               // first: const GmDollEmblem* or null
constexpr uint32_t DOLL_MSG_SET_TEAM_COLOR = 80;           // first: the colour id
constexpr uint32_t DOLL_MSG_SET_FLAGS = 81;                // first: const uint32_t[2] {clear, set}
constexpr uint32_t DOLL_MSG_SET_FRAMING = 82;              // first: const uint32_t[2] {row, snap}
constexpr uint32_t DOLL_MSG_SET_COMPOSITE_ITEM = 83;       // first: const uint32_t[3] {item, extra, dye}
constexpr uint32_t DOLL_MSG_EX = 84;

// Notifications to the parent.
constexpr uint32_t DOLL_NOTIFY_BUTTON_DOWN = 6;  // param: the FrameMouseMsg
constexpr uint32_t DOLL_NOTIFY_HOVER = 7;        // data: 1 entered, 0 left

constexpr uint32_t DOLL_CURSOR_ROTATE = 122693;

// A guild emblem as the composites take it.
struct GmDollEmblem {
    uint32_t words[7];
};

// What the doll shows in one draw: the camera, the lights and the model,
// with whether the model is animated and the backdrop drawn.
struct GmDollScene {
    FrameId frame;
    GmDollHandle model;
    Coord3f eye, focus;
    float fov, yaw, zoom;
    Coord3f lightDirection[2];
    float diffuseIntensity[2], ambientIntensity[2];
    float animateSeconds;
    bool animate;     // false: the hidden-parts mask hides the whole model
    bool background;  // the backdrop is drawn
    uint32_t backgroundArgb;
    float textureScroll;
};

struct GmDollServices {
    // Player composites (closed with compositeClose): a new one with a new
    // handle to its model; an appearance in place (false: it needs a new
    // composite); an item; the part masks; the emblem.
    GmDollHandle (*playerCreate)(uint32_t kind, bool highResolution, uint32_t appearance, GmDollHandle* model);
    bool (*setAppearance)(GmDollHandle player, uint32_t appearance);
    void (*setItem)(GmDollHandle player, uint32_t compositeItem, uint32_t dye, uint32_t extra);
    void (*setPartMasks)(GmDollHandle player, uint32_t mask);
    void (*setEmblem)(GmDollHandle player, const GmDollEmblem* emblem, uint32_t teamColor);
    void (*setEmblemColor)(GmDollHandle player, uint32_t teamColor);
    void (*clearEmblem)(GmDollHandle player);
    // Any composite: a second handle, its model, closing a composite or a
    // model handle; one equipment slot's item put on it.
    GmDollHandle (*duplicate)(GmDollHandle composite);
    GmDollHandle (*compositeModel)(GmDollHandle composite);
    void (*compositeClose)(GmDollHandle composite);
    void (*modelClose)(GmDollHandle model);
    void (*equipSlot)(GmDollHandle composite, GmDollHandle model, const uint32_t items[DOLL_EQUIP_SLOTS],
                      const uint32_t dyes[DOLL_EQUIP_SLOTS], uint32_t slot, uint32_t flags);
    // Models: loaded and posed; posed by one step of no time; the focus point
    // and radius; the attach points of a key; the bounds (record 0 or 1:
    // second and third values); scale; material variant (0..255).
    bool (*modelIsLoaded)(GmDollHandle model);
    bool (*modelIsPosed)(GmDollHandle model);
    void (*modelPose)(GmDollHandle model);
    bool (*modelFocusPoint)(GmDollHandle model, Coord3f* point, float* radius);
    void (*modelAttachPoints)(GmDollHandle model, uint32_t key, std::vector<Coord3f>* positions,
                              std::vector<Coord3f>* directions);
    void (*modelBounds)(GmDollHandle model, uint32_t record, float* top, float* bottom);
    float (*modelScale)(GmDollHandle model);
    void (*modelSetScale)(GmDollHandle model, float scale);
    void (*modelSetVariant)(GmDollHandle model, uint32_t variant);
    bool (*materialDetail)();
    // Items: held by the item client; the default appearance word.
    bool (*itemValid)(uint32_t item);
    uint32_t (*defaultAppearance)();
    // Draws one scene into the doll's frame.
    void (*draw)(const GmDollScene& scene);
};
// Null restores the empty table (nothing is built or drawn).
void GmDollSetServices(const GmDollServices* services);
const GmDollServices& GmDollGetServices();

int32_t GmDollProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The camera for a yaw, focus, zoom and height offset: near is 110 units off
// and 7 degrees above the focus (negative z is up), far at the height offset.
Coord3f GmDollEye(float yaw, const Coord3f& focus, float zoom, float heightOffset);
// The two lights' directions for the camera's yaw.
void GmDollLightDirections(float yaw, Coord3f out[2]);
