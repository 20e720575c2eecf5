// The loading screen: the game frame's child 0 while the client travels to a
// map. A picture of the destination, the map's name, a progress bar with
// the download figures, the game server's address once known and two
// decorative bands; it drives the map's downloads and fades out once the
// game view reports the world ready (message 70).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmat.h"

// Create parameter: three words.
struct LdCreateParam {
    uint32_t mapId;
    uint32_t livePicture;
    uint32_t downloadSet;
};

enum : int32_t {
    LD_CHILD_BAND_TOP = 0,
    LD_CHILD_SERVER_IP = 1,
    LD_CHILD_PROGRESS = 2,
    LD_CHILD_MISSION = 3,
    LD_CHILD_STATUS_LEFT = 4,
    LD_CHILD_STATUS_RIGHT = 5,
    LD_CHILD_PICTURE = 6,
    LD_CHILD_BAND_BOTTOM = 8,
};

constexpr uint32_t LD_MSG_GAME_READY = 70;
constexpr uint32_t LD_REFRESH_MS = 100;
constexpr float LD_FADE_SECONDS = 1.5f;
constexpr uint32_t LD_FRAME_LIMIT = 60;
constexpr uint32_t LD_MAP_NO_LIVE_PICTURE = 855;

// Texts.
constexpr uint32_t LD_TEXT_WAITING = 680;
constexpr uint32_t LD_TEXT_KB = 681;
constexpr uint32_t LD_TEXT_MB = 682;
constexpr uint32_t LD_TEXT_STATE3 = 683;
constexpr uint32_t LD_TEXT_STATE4 = 684;
constexpr uint32_t LD_TEXT_STATE5 = 685;
constexpr uint32_t LD_TEXT_FILES_LEFT = 686;
constexpr uint32_t LD_TEXT_EMPTY = 1;

// Art: the loading art of regions 1 to 26 and the default, the two bands.
constexpr uint32_t LD_REGIONS = 26;
constexpr uint32_t LD_ART_REGION_FIRST = 266001;  // region r: first + r - 1
constexpr uint32_t LD_ART_REGION_DEFAULT = 266000;
constexpr uint32_t LD_ART_BAND_TOP = 266030;
constexpr uint32_t LD_ART_BAND_BOTTOM = 266031;

// What the screen asks of its neighbours; the program installs the real
// ones (ui/loading/default), tests a recording table. Null entries are
// skipped.
struct LdServices {
    // Download progress: change counter, bar value (0..100), state, bytes,
    // rate in bytes per second and files left (-1 unknown).
    void (*getProgress)(uint32_t* token, uint32_t* percent, uint32_t* state, uint32_t* bytes, uint32_t* rate,
                        uint32_t* filesLeft);
    void (*cancelDownloads)();
    void (*raisePending)();
    void (*requestManifestSet)(uint32_t set);
    void (*trackStart)(uint32_t downloadSet, uint32_t loadingScreen);
    void (*trackStop)();
    // The game server's address as text; false while unknown.
    bool (*serverAddress)(char16_t* out, uint32_t chars);
    // The map's name text id and region (0 when the map has no row).
    uint32_t (*mapNameText)(uint32_t mapId);
    uint32_t (*mapRegion)(uint32_t mapId);
    // Whether a live render of the map can be taken (the map loaded, the
    // device renders into textures); renders it when so.
    HGrMaterial (*liveRender)(uint32_t mapId, Coord2f* size);
    // A one-layer blended material of an art file, with the art's size;
    // null when there is none.
    HGrMaterial (*artMaterial)(uint32_t fileId, uint32_t textureFlags, Coord2f* size);
    // Device metric 3 of a mode.
    uint32_t (*getFrameLimit)(uint32_t mode);
    void (*setFrameLimit)(uint32_t mode, uint32_t value);
};
void LdSetServices(const LdServices* services);
const LdServices& LdGetServices();
void LdBandSetServices(const LdServices* services);

int32_t LdFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t LdBandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The left status text for a download state; false for a state that has
// none (logged; the text stays as it was).
bool LdFrameStatusText(uint32_t state, uint32_t bytes, uint32_t rate, char16_t* out, uint32_t chars);
// The right text for the files left.
void LdFrameFilesText(uint32_t filesLeft, char16_t* out, uint32_t chars);
// The art the picture takes when there is no live render.
uint32_t LdRegionArt(uint32_t region);

// Places the children for a screen of w x h (y upwards).
void LdFrameLayout(FrameId frame, float w, float h);

// The bottom band's three quads: rectangles (y upwards) and the u range of
// each; v runs from 1/256 at the bottom to 255/256 at the top.
struct LdBandQuad {
    FrameRect rect;
    float u0, u1;
};
void LdBandQuads(float w, LdBandQuad out[3]);
constexpr float LD_BAND_HEIGHT = 128;
constexpr float LD_BAND_CAP = 384;
