// The pregame's scene record and the operations its frame procedure runs:
// the camera and stage (uipregamecamera.cpp) and the character slots
// (uipregameslots.cpp).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/rtlmath.h"
#include "engine/services/smoothdamp.h"
#include "ui/pregame/uipregameservices.h"

constexpr uint32_t PREGAME_NONE = (uint32_t)-1;
constexpr uint32_t PREGAME_STAGE_MODELS = 9;
constexpr uint32_t PREGAME_TIMER_DEFERRED = 1;
constexpr uint32_t PREGAME_TIMER_AMBIENT = 2;
constexpr uint32_t PREGAME_AMBIENT_FILE = 134812;
constexpr uint32_t PREGAME_MUSIC_FILE = 96693;
constexpr uint32_t PREGAME_IDLE_ANIMATION = 0x8985FC38;
constexpr uint32_t PREGAME_ANCHOR_KEY = 36543;
constexpr uint32_t PREGAME_HIGHLIGHT_KEY = 39456;
constexpr uint32_t PREGAME_CLEAR_ARGB = 0xFF111523;
constexpr float PREGAME_FOV = 1.309f;
constexpr float PREGAME_SELECT_PITCH = 0.0190058f;
constexpr float PREGAME_FAR = 48000.0f;

struct UiPregameCharSlot {
    CharModel* model = nullptr;  // one reference held
    char16_t name[PREGAME_NAME_CHARS] = {};
};

struct UiPregameDeferredLoad {
    uint32_t slot = 0;
    UiPregameSummary summary;  // owns its equipment copy
    TLink link;
};

struct UiPregameScene {
    FrameId frame = 0;
    HGrLight light = nullptr;
    HGrTexture renderTarget = nullptr;
    HStageModel models[PREGAME_STAGE_MODELS] = {};
    // Camera.
    UiSpring pitch = {1.0f, 0.0f, 0.0f, 0.0f};
    uint32_t cameraMode = 0;
    Coord3f eye = {0, 0, 0};
    Coord3f lookAt = {0, 0, 0};
    UiSpring2 frameOffset = {1.0f, -50.0f, 75.0f, -50.0f, 75.0f, 0.0f, 0.0f};
    UiSpring distance = {1.0f, 100.0f, 100.0f, 0.0f};
    UiSpring fov = {1.0f, PREGAME_FOV, PREGAME_FOV, 0.0f};
    float framedHeight = 70.0f;
    float refHeight1 = 70.0f;
    float refHeight2 = 70.0f;
    UiSpring yaw = {1.0f, 0.0f, 0.0f, 0.0f};
    float windTime = 0.0f;
    // Characters.
    uint32_t m_charCreation = PREGAME_NONE;
    Coord3f anchorPos = {0, 0, 0};
    Coord3f anchorDir = {0, 0, 0};
    uint32_t selected = PREGAME_NONE;
    uint32_t savedSelected = PREGAME_NONE;
    TArray<UiPregameCharSlot> m_charSlots{5};
    uint32_t m_createSlot = PREGAME_NONE;
    TListDeclare<UiPregameDeferredLoad, &UiPregameDeferredLoad::link> m_listDeferred;
    HGrLight zoneLights[2] = {};
    HGrLightZone zone = nullptr;
    UiPregameModelList renderList{64};
    UiPregameModelList secondList{64};
};

// Calls a neighbour when it is there.
#define PREGAME_CALL(entry, ...)                  \
    do {                                          \
        if (PregameServices().entry)              \
            PregameServices().entry(__VA_ARGS__); \
    } while (0)

// The scene of the live pregame frame; null while there is none.
UiPregameScene* UiPregameGetScene();
const UiPregameServices& PregameServices();

// Camera, stage and drawing.
void PregameStageCreate(UiPregameScene* scene);
void PregameStageDestroy(UiPregameScene* scene);
void PregamePose(const UiPregameScene* scene, bool targets, Coord3f* eye, Coord3f* lookAt);
void PregameSetProjection(const UiPregameScene* scene, float fov);
void PregameSetView(const Coord3f* eye, const Coord3f* lookAt);
void PregameReframe(UiPregameScene* scene, bool composite);
void PregameSetCameraMode(UiPregameScene* scene, uint32_t mode);
// The targets of the screens: login and creation preparation (mode 0), and
// character select, which keeps its pose when it came from another mode.
void PregameCameraToLogin(UiPregameScene* scene);
void PregameCameraToSelect(UiPregameScene* scene);
void PregameZoom(UiPregameScene* scene, float amount);
void PregameMouseDown(UiPregameScene* scene, const void* msg);
void PregameMouseDrag(UiPregameScene* scene, const void* msg);
void PregameMouseWheel(UiPregameScene* scene, const void* msg);
void PregameUpdate(UiPregameScene* scene, float seconds);
void PregameDraw(UiPregameScene* scene, float seconds);
void PregameScreenSpan(UiPregameScene* scene, float span[2]);
void PregameMoveHighlight(UiPregameScene* scene, CharModel* model);
// The slot the camera frames: the selection, else the creation slot.
uint32_t PregameFramedSlot(const UiPregameScene* scene);
CharModel* PregameSlotModel(const UiPregameScene* scene, uint32_t slot);

// Character slots.
void PregameAddCharacter(UiPregameScene* scene, const UiPregameCharAdd* add);
void PregameRemoveDeferred(UiPregameScene* scene, uint32_t slot);
void PregameFreeDeferred(UiPregameScene* scene);
void PregameClearSlots(UiPregameScene* scene);
void PregameReleaseSlots(UiPregameScene* scene);
void PregameRemoveCharacter(UiPregameScene* scene, const char16_t* name);
void PregameRename(UiPregameScene* scene, const char16_t* names);
// PREGAME_NONE when no slot holds the name.
uint32_t PregameFindSlot(const UiPregameScene* scene, const char16_t* name);
void PregameSelectSlot(UiPregameScene* scene, uint32_t index, bool tell);
void PregameCreateModel(UiPregameScene* scene);
void PregameDeferredTimer(UiPregameScene* scene);
