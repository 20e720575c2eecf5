// What the pregame asks of its neighbours: the child screens, the models,
// composites, character models and post-processing of the stage, the stage's
// lights and the device, sound, download and logout. A null entry is a
// neighbour not there: the call is skipped and a query answers "none" (no
// model, no files present, height 0). The program installs what exists;
// tests install the recording fake (ui/pregame/fake).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtypes.h"
#include "ui/pregame/uipregame.h"

struct UiPregameModel;  // a stage model, as the models module hands it out
using HStageModel = UiPregameModel*;

struct UiPregameItem {
    uint32_t item, dye, flags;
};

// A summary blob as the character module parses it.
struct UiPregameSummary {
    uint32_t leading[6] = {};  // word 1 campaign, word 3 profession, word 4 outfit
    TArray<UiPregameItem> equipment;
    uint32_t trailing[7] = {};
    uint32_t flags = 0;  // non-zero: items of types 17 and 19 are worn too
};

using UiPregameModelList = TArray<HGrModel>;

struct UiPregameServices {
    // Child screens; null: a frame that shows nothing stands in.
    FrameProc loginProc;
    FrameProc selectProc;
    FrameProc kindProc;
    FrameProc statusProc;
    // Hands the login screen its input (message 79); null: the input is an
    // automatic login (UiAutoLogin) and the pregame logs in itself.
    void (*loginForward)(FrameId login, uintptr_t input);

    // Models.
    HStageModel (*modelCreate)(uint32_t fileId, const Coord3f* position, uint32_t flags);
    void (*modelRelease)(HStageModel model);
    void (*modelAnimate)(HStageModel model, float seconds, UiPregameModelList* list);
    void (*modelAdvanceTime)(float seconds);
    void (*modelFindAttachPoints)(HStageModel model, uint32_t key, TArray<Coord3f>* positions,
                                  TArray<Coord3f>* directions);
    void (*modelSetPositionForward)(HStageModel model, const Coord3f* position, const Coord3f* forward);
    void (*modelSetScale)(HStageModel model, float scale);
    void (*modelSetWind)(const Coord3f* force);
    void (*modelViewSet)(const Coord3f* position, const Coord3f* direction);
    void (*modelSetMaterialDetail)(uint32_t flag);
    void (*modelSetBlitTexture)(HStageModel model, uint32_t blit, HGrTexture texture);

    // Post-processing.
    void (*postProcReset)();
    void (*postProcSetBase)(float intensity, uint32_t enable);
    void (*postProcUpdate)(float seconds);
    void (*postProcRender)(UiPregameModelList* list, UiPregameModelList* second, uint32_t flags,
                           const uint32_t* clearArgb);
    HGrTexture (*postProcGetRenderTarget)(uint32_t index);

    // Lights and the device.
    HGrLight (*lightCreate)(HGrLightZone zone, uint32_t type, const uint8_t rgb[3], float intensity);
    HGrLightZone (*lightZoneCreate)(uint32_t flags);
    void (*lightSetDirection)(HGrLight light, const Coord3f* direction);
    void (*lightSetAmbient)(HGrLight light, const uint8_t rgb[3], float intensity);
    void (*lightSetDiffuse)(HGrLight light, const uint8_t rgb[3], float intensity);
    void (*lightRelease)(HGrLight light);
    void (*lightZoneRelease)(HGrLightZone zone);
    void (*modelsSetFrustum)(uint32_t count, const HGrModel* models);
    void (*modelsSetLightZone)(uint32_t count, const HGrModel* models, HGrLightZone zone);
    uint32_t (*deviceGetMetric)(uint32_t metric);
    void (*deviceEndSubFrame)();
    void (*deviceSetHaze)(uint32_t argb, float start, float end);
    void (*deviceSetHazeHeight)(float low, float high);

    // Composites.
    void (*compositeProcessPending)(float seconds);
    bool (*compositeIsItem)(uint32_t id);
    uint32_t (*compositeItemType)(uint32_t id);
    bool (*compositeItemHasModelFile)(uint32_t item, uint32_t profession);
    void (*compositeGetManifest)(uint32_t count, const uint32_t* ids, TArray<uint32_t>* files);

    // Character models and summaries. A model is freed with its last
    // reference; a new one has none yet.
    CharModel* (*charModelCreate)();
    void (*charModelAddRef)(CharModel* model);
    void (*charModelRelease)(CharModel* model);
    void (*charModelPlace)(CharModel* model, const Coord3f* position, const Coord3f* direction);
    void (*charModelSetSequence)(CharModel* model, uint32_t list, uint32_t count, const uint32_t* animations);
    void (*charModelRestartAnimation)(CharModel* model);
    void (*charModelSetSummary)(CharModel* model, const UiPregameBlob* blob);  // null blob: none
    void (*charModelSetItem)(CharModel* model, uint32_t item, uint32_t dye, uint32_t flags);
    void (*charModelResetItems)(CharModel* model);
    void (*charModelLinkModelFile)(CharModel* model, uint32_t item);
    void (*charModelDressDefault)(CharModel* model, uint32_t outfit, uint32_t kind);
    void (*charModelSetAppearance)(CharModel* model, uint32_t value, uint32_t index);
    void (*charModelSetActive)(CharModel* model);
    // Both reference heights 0 while the model is not built.
    void (*charModelMeasure)(CharModel* model, float refHeights[2], float* height);
    float (*charModelGetScale)(CharModel* model);
    void (*charModelFindAttachPoints)(CharModel* model, uint32_t key, TArray<Coord3f>* positions,
                                      TArray<Coord3f>* directions);
    void (*charModelAnimate)(CharModel* model, float seconds, UiPregameModelList* list);
    void (*charModelRefreshVisibility)(CharModel* model);
    void (*charModelCollectModels)(CharModel* model, UiPregameModelList* list);
    // False with the summary emptied when the blob does not parse.
    bool (*charSummaryParse)(const UiPregameCharRecord* record, UiPregameSummary* summary);
    uint32_t (*charSummaryGetSlot)(const UiPregameBlob* blob, uint32_t slot);
    uint32_t (*professionChapter)(uint32_t profession);

    // Sound, download, logout and the interface state.
    void (*sndStopAll)(uint32_t fadeMs);
    void (*sndPlay)(uint32_t fileId, uint32_t flags);
    void (*sndSetListener)(const Coord3f* position, const Coord3f* direction);
    void (*downloadQueueFiles)(uint32_t count, const uint32_t* fileIds, uint32_t flags);
    bool (*archiveHasFile)(uint32_t fileId);
    void (*chatLogClose)();
    void (*gcLogout)();
    void (*portalLogin)(const char16_t* account, const char16_t* password, const char16_t* character);
    uint32_t (*uiGetState)();
    bool (*oldFov)();
};

// The table stays the caller's; null restores the empty one.
void UiPregameSetServices(const UiPregameServices* services);
const UiPregameServices& UiPregameGetServices();
