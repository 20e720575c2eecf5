#include "agentview/avfacade.h"

#include "agentview/avaction.h"

#include <bit>
#include <cmath>
#include <memory>

#include "agentview/avanimdata.h"
#include "agentview/avcharaction.h"
#include "agentview/avchardata.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharview.h"
#include "agentview/avdecal.h"
#include "agentview/avflag.h"
#include "agentview/avfootprint.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "composite/compositeobj.h"
#include "agentview/avghost.h"
#include "agentview/avmannequin.h"
#include "agentview/avmap.h"
#include "agentview/avmusic.h"
#include "agentview/avobject.h"
#include "agentview/avselect.h"
#include "agentview/avitem.h"
#include "agentview/avmanager.h"
#include "agentview/avworldfx.h"
#include "agentview/avproj.h"
#include "agentview/avstreak.h"
#include "agentview/avselectmarker.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/avsound.h"
#include "agentview/avtrigger.h"
#include "engine/agent/agent.h"
#include "engine/map/mapquery.h"

namespace {

constexpr uint32_t AV_MSG_FOCUS_AGENT = 0x10000022;

AvCharViewMaker s_charViewMaker = AvCharViewMake;
AvMarkerLookup s_markerLookup = nullptr;

// A character's view follows its engine agent from the start: one that does
// not exist (yet or any more) gets none.
bool CharAgentHeld(uint32_t agent) {
    if (agent && agent < AGENT_MAX_ID && AgentIsValid(agent))
        return true;
    AvLog(LOG_ERROR, u"Character view refused: agent %u", agent);
    return false;
}

struct Camera {
    Coord3f eye, target;
};
Camera s_camera;

}  // namespace

void AvStartup() {
    MapRect rect;
    MapGetRect(&rect);
    ManagerStartup(&rect);
    // The hit history counts on the view clock: both start together.
    TriggerClockReset();
    // A skill time the server sent before is not the next session's.
    AvCharResetNextSkillTime();
    AvSoundInitialize();
    AvMusicInitialize();
    AvCharAnimStartup();
    AvMapStartup();
    DecalStartup();
    FootprintStartup();
    ShadowInitialize();
    SelectMarkerStartup();
    SelectStartup();
    AvSeqRegisterModelFallbacks();
}

void AvShutdown() {
    // Point effects that wait for a blow go with the map: the views' actions
    // finish below, after the ghosts they would show as are gone.
    AvWorldFxShutdown();
    SelectShutdown();
    // The dancers are ghosts the character views hold: they go first.
    CharViewStopDancers();
    GhostShutdown();
    AvFlagShutdown();
    AvMannequinShutdown();
    AvObjectShutdown();
    StreakShutdown();
    ProjShutdown();
    TriggerShutdown();
    ShadowShutdown();
    FootprintShutdown();
    DecalShutdown();
    ManagerShutdown();
    ItemViewShutdown();
    AvCharEffectsShutdown();
    AvActionShutdown();
    CharDataShutdown();
    SelectMarkerShutdown();
    AvMapShutdown();
    AvCharAnimShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    AvUtilShutdown();
}

void AvStep(float seconds) {
    if (seconds == 0)
        return;
    AgentStep((uint32_t)std::lround(seconds * 1000));
    DecalStep(seconds);
    AvMusicUpdate(seconds);
    TriggerStep(seconds);
    AvCharEffectsGet()->PendingGhostRetry();
    AvCharEffectsGet()->HangLinks();
    ManagerUpdate(seconds);
    SelectStep(seconds);
    ShadowStep();
}

bool AvRender(float seconds, std::vector<HGrModel>* drawList, uint32_t* firstViewModel, uint32_t* viewModelCount) {
    // Ghosts, projectiles and streaks lend their models; the views' come
    // with a reference. The caller gets one for all, so a model outlives
    // its owner's end until the frame is drawn and is let go once.
    auto own = [drawList](size_t from) {
        for (size_t i = from; i < drawList->size(); ++i)
            (*drawList)[i] = (HGrModel)HandleDuplicate((*drawList)[i]);
    };
    // Composites take their parts, textures and links before anything of
    // theirs is drawn; without this a character keeps its model's
    // placeholder.
    CompositeUpdate();
    // Transitions start before the views draw, so each view's shadow update
    // sees this pass's assignment.
    ShadowUpdateAll(ManagerGetFocusAgent());
    const size_t prints = drawList->size();
    FootprintRender(s_camera.eye, drawList);
    GhostStepAll(seconds, drawList);
    own(prints);
    uint32_t first = (uint32_t)drawList->size();
    ManagerRender(seconds, drawList);
    if (firstViewModel)
        *firstViewModel = first;
    if (viewModelCount)
        *viewModelCount = (uint32_t)drawList->size() - first;
    const size_t flying = drawList->size();
    ProjStepAll(seconds, drawList);
    const bool streaks = StreakStepAll(seconds, drawList);
    own(flying);
    return streaks;
}

uint32_t AvPickAgent(uint32_t mask, const float point[2]) {
    AvView* v = ManagerPickAgent(mask, point);
    return v ? v->m_agent : 0;
}

uint32_t AvGetFocusAgent() {
    return ManagerGetFocusAgent();
}

void AvSetFocusAgent(uint32_t agent) {
    ManagerSetFocusAgent(agent);
    AvBroadcast(AV_MSG_FOCUS_AGENT, agent, 0);
}

void AvSetMarkerSource(AvMarkerLookup lookup) {
    s_markerLookup = lookup;
}

void AvSetFocusMarker(uint32_t marker) {
    uint32_t record[5] = {marker};
    if (!s_markerLookup || !s_markerLookup(marker, record + 1)) {
        LogMsg(LOG_ERROR, "AvSetFocusMarker: no marker %u", marker);
        return;
    }
    const float x = std::bit_cast<float>(record[1]), y = std::bit_cast<float>(record[2]);
    if (!std::isfinite(x) || !std::isfinite(y)) {
        LogMsg(LOG_ERROR, "AvSetFocusMarker: marker %u is off the map", marker);
        return;
    }
    ManagerSetFocusMarker(marker, x, y);
    AvBroadcast(AV_MSG_FOCUS_MARKER, (uintptr_t)record, 0);
}

uint32_t AvGetFocusMarker() {
    return ManagerGetFocusMarker();
}

void AvMarkByFilter(uint32_t mask) {
    ManagerMarkByFilter(mask);
}

void AvMarkByFilterAlt(uint32_t mask) {
    ManagerMarkByFilterAlt(mask);
}

void AvLogSaved() {
    LogMsg(LOG_ERROR, "AgentView log saved to disk");
}

void AvCharDataReset(uint32_t agent) {
    CharDataReset(agent);
}

void AvSetCamera(const float eye[3], const float target[3]) {
    s_camera = {{eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]}};
    ManagerSetEyePoint(s_camera.eye);
    ManagerSetCamera(&s_camera);
    // The selection looks along the camera's horizontal direction; a camera
    // looking straight down keeps the last one.
    float dx = target[0] - eye[0], dy = target[1] - eye[1];
    float r2 = dx * dx + dy * dy;
    if (r2 > 0 && std::isfinite(r2)) {
        MathFastRSqrt(&r2);
        SelectSetViewDirection(dx * r2, dy * r2);
    }
}

std::unique_ptr<AvView> AvCharViewMake(uint32_t agent, uint32_t definition, uint32_t player) {
    if (!CharAgentHeld(agent))
        return nullptr;
    return std::make_unique<AvCharView>(agent, definition, CharViewAllegiance(agent), player);
}

void AvCharSetViewMaker(AvCharViewMaker maker) {
    s_charViewMaker = maker ? maker : AvCharViewMake;
}

bool AvCharCreatePlayer(uint32_t agent, uint32_t definition, uint32_t player) {
    if (!CharAgentHeld(agent))
        return false;
    // The server created the agent again: a new view replaces the old.
    if (AvView* old = ManagerFindAgent(agent)) {
        AvLog(LOG_WARNING, u"Agentview type %d replaced by character", (int)old->m_type);
        ManagerRemoveAgent(agent);
    }
    // Values set before the character is shown are kept for its view.
    CharDataGet(agent);
    std::unique_ptr<AvView> view = s_charViewMaker(agent, definition, player);
    const bool shown = view && ManagerAddAgent(std::move(view));
    LogMsg(LOG_NOTE, "Agent view: character %u created (definition %08x, player %u), %s", agent, definition, player,
           shown ? "shown" : "known by its data");
    if (shown)
        SelectOnCharCreated(agent);
    // The effects link only to a view the manager holds.
    if (auto* v = shown ? dynamic_cast<AvCharView*>(ManagerFindCharView(agent)) : nullptr)
        v->Decorate();
    AvBroadcast(AV_MSG_CHAR_CREATED, agent, 0);
    return shown;
}

bool AvCharCreate(uint32_t agent, uint32_t definition) {
    return AvCharCreatePlayer(agent, definition, 0);
}

void AvGetViewDirection(float out[2]) {
    float dx = s_camera.target.x - s_camera.eye.x, dy = s_camera.target.y - s_camera.eye.y;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (!(r > 0) || !std::isfinite(r)) {
        out[0] = 1;
        out[1] = 0;
        return;
    }
    out[0] = dx / r;
    out[1] = dy / r;
}

void AvCharDestroy(uint32_t agent) {
    if (agent && ManagerFindAgent(agent))
        ManagerRemoveAgent(agent);
    LogMsg(LOG_NOTE, "Agent view: character %u destroyed", agent);
    AvBroadcast(AV_MSG_CHAR_DESTROYED, agent, 0);
}
