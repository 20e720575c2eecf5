#include "agentview/avcharfx.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "agentview/avcharview.h"
#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avmusic.h"
#include "agentview/avsound.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "const/constgame.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlpreload.h"

namespace {

constexpr uint32_t kAuras = 44, kMarkers = 8, kGlows = 11;
constexpr uint32_t kEffectFile = 1, kEffectAltFile = 2, kAuraFile = 1;
constexpr uint32_t kAttachOwn = 0x8EBF;
constexpr uint32_t kAttachHand0 = 0x932B878, kAttachHand1 = 0x5F19EA9B;
constexpr uint32_t kAttachBothHands = 0x1D0CF4FE;
constexpr uint32_t kFileFlagBeam = 0x200;
constexpr uint32_t kMapNoWaterSteps = 677;
constexpr uint32_t kCharFlagMarker = 0x2;

HModel CreateFileModel(uint32_t fileId, uint32_t flags) {
    char16_t name[3];
    FileIdToName(fileId, name);
    const float origin[3] = {0, 0, 0};
    return ModelCreate(name, origin, flags, nullptr);
}

// Stand-in character views of tests and fuzzers are not this class.
IAgentView::CCharView* CharView(AgentId agent) {
    return dynamic_cast<IAgentView::CCharView*>(ManagerFindCharView(agent));
}

// Indices come from the server: one beyond the table is logged, not looked up.
bool InTable(uint32_t index, uint32_t rows, const char* what) {
    if (index < rows)
        return true;
    LogMsg(2, "Effect: no %s %u", what, index);
    return false;
}

bool PreloadLoaded(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return ModelPreload(name) != 0;
}

}  // namespace

bool AvFxEffectFile(uint32_t effect, bool asianTerritory, uint32_t* file) {
    if (!InTable(effect, EFFECTS, "effect"))
        return false;
    const uint32_t* row = ConstEffectGet(effect);
    *file = asianTerritory && row[kEffectAltFile] ? row[kEffectAltFile] : row[kEffectFile];
    return *file != 0;
}

bool AvFxAuraFile(uint32_t aura, uint32_t* file) {
    if (!InTable(aura, kAuras, "aura"))
        return false;
    *file = ConstAuraGet(aura)[kAuraFile];
    return *file != 0;
}

bool AvFxMarkerFile(uint32_t marker, uint32_t defFlags, uint32_t* file) {
    if (!InTable(marker, kMarkers, "NPC marker"))
        return false;
    const uint32_t* row = ConstNpcBangGet(marker);
    *file = (defFlags & 0x40) ? row[2] : (defFlags & 0x80) ? row[0] : row[1];
    return *file != 0;
}

bool AvFxGlowRow(uint32_t glow, const uint32_t** row) {
    if (!InTable(glow, kGlows, "glow"))
        return false;
    *row = ConstGlowGet(glow);
    return true;
}

float AvFxDamageAmount(AgentId agent, float amount, uint32_t flags) {
    if (std::isnan(amount) || (amount > 0 && !(flags & AV_DAMAGE_HEALING))) {
        LogMsg(2, "Damage: agent %u: amount %g without the healing flag taken as 0", agent, (double)amount);
        return 0;
    }
    return amount;
}

uint32_t AvFxPainSoundIndex(float amount) {
    if (amount <= -0.5f)
        return 4;
    return amount > -0.25f ? 2 : 3;
}

uint32_t AvFxStatChangeColor(uint32_t flags, bool observing, uint32_t allegiance) {
    if (flags & 0x2)
        return 0xFF00FFFF;
    return observing || allegiance != 3 ? 0xFFFF8080 : 0xFFFFFF00;
}

uint32_t AvFxOutcomeText(uint32_t outcome) {
    static constexpr uint32_t kTexts[5] = {471, 473, 475, 476, 478};
    return outcome < 5 ? kTexts[outcome] : 480;
}

uint32_t AvFxCodedTextColor(uint32_t kind) {
    static constexpr uint32_t kColors[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
    return kind < 4 ? kColors[kind] : 0xFFFFFFFF;
}

uint32_t AvFxLinkAttachPoint(uint32_t kind, uint32_t fileAttach, uint32_t hand, bool (*listed)(uint32_t key)) {
    uint32_t point;
    switch (kind) {
    case 0:
    case 9: point = kAttachHand1; break;
    case 2: point = 0x9A20; break;
    case 3: point = kAttachOwn; break;
    case 5:
    case 7: point = hand ? kAttachHand1 : kAttachHand0; break;
    case 8: point = kAttachHand0; break;
    case 10: point = 0x2AE38F; break;
    default: point = fileAttach; break;
    }
    if (!point || (listed && !listed(point)))
        return kAttachOwn;
    return point;
}

uint32_t AvFxFootstepSurface(bool inWater, bool deep, uint32_t mapId, uint32_t surface) {
    if (inWater && mapId != kMapNoWaterSteps)
        return deep ? 36 : 32;
    return surface;
}

uint32_t AvFxSplashFile(uint32_t surface) {
    switch (surface) {
    case 4: return 9167;
    case 44: return 51367;
    case 24: return 74041;
    case 48: return 153614;
    default: return 0;
    }
}

uint32_t AvFxStepTile(uint32_t surface, uint32_t plane) {
    if (!surface)
        surface = plane ? 12 : 4;
    return surface / 4;
}

uint32_t AvFxPrintKind(uint32_t charFlags, uint32_t foot) {
    if (charFlags & 0x200)
        return foot ? 1 : 0;
    return foot ? 3 : 2;
}

bool AvCharEffects::Loaded(uint32_t fileId) const {
    return (m_loaded ? m_loaded : PreloadLoaded)(fileId);
}

void AvCharEffects::Note(AgentId agent, uint32_t code, uint32_t fileId, float value, uint32_t color) {
    // A log of the last frames' effects: it must not grow for the whole game.
    if (m_shown.size() >= 4096)
        m_shown.erase(m_shown.begin(), m_shown.begin() + 2048);
    m_shown.push_back({agent, code, fileId, value, color});
}

void AvCharEffects::AddEffectModel(AgentId agent, uint32_t fileId) {
    if (!fileId)
        return;
    AvPendingGhost g;
    g.owner = agent;
    g.fileId = fileId;
    g.kind = AV_GHOST_KIND_ATTACH;
    g.modelFlags = ManagerGetFocusAgent() == agent ? 8 : 0;
    PendingGhostQueue(g);
}

void AvCharEffects::EffectModel(AgentId agent, uint32_t effect, AgentId target) {
    uint32_t file;
    if (!AvFxEffectFile(effect, m_asianTerritory, &file))
        return;
    AvPendingGhost g;
    g.owner = agent;
    g.fileId = file;
    g.target = target;
    g.modelFlags = ManagerGetFocusAgent() == agent ? 8 : 0;
    PendingGhostQueue(g);
}

void AvCharEffects::PendingGhostQueue(const AvPendingGhost& ghost) {
    if (!Loaded(ghost.fileId)) {
        m_waiting.push_back(ghost);
        return;
    }
    Show(ghost);
}

void AvCharEffects::PendingGhostRetry() {
    std::vector<AvPendingGhost> ready;
    auto it = std::stable_partition(m_waiting.begin(), m_waiting.end(),
                                    [this](const AvPendingGhost& g) { return !Loaded(g.fileId); });
    ready.assign(it, m_waiting.end());
    m_waiting.erase(it, m_waiting.end());
    for (const AvPendingGhost& g : ready)
        Show(g);
}

void AvCharEffects::Show(const AvPendingGhost& g) {
    IAgentView::CCharView* owner = CharView(g.owner);
    // The owner may have gone while the file loaded.
    if (g.owner && !owner)
        return;
    const uint32_t modelFlags = g.modelFlags | ((g.ghostFlags & 0x4) ? 0xA : 0x2);
    HModel model = CreateFileModel(g.fileId, modelFlags);
    if (!model) {
        LogMsg(2, "Effect: file %u gives no model", g.fileId);
        return;
    }
    ModelSetLayer(model, 2);
    Note(g.owner, 0x100, g.fileId, g.duration, g.color);
    const uint32_t attach = ModelGetAttachId(model);
    const uint32_t fileFlags = ModelGetFileFlags(model);
    if ((g.kind & AV_GHOST_KIND_ATTACH) && owner && owner->m_model && attach && !(fileFlags & kFileFlagBeam)) {
        // A linked effect lives with the owner's model: the link holds it.
        if (attach == kAttachBothHands) {
            HModel second = CreateFileModel(g.fileId, modelFlags);
            if (second) {
                ModelLink(owner->m_model, kAttachHand1, second, 3);
                HandleClose(second);
            }
            ModelLink(owner->m_model, kAttachHand0, model, 3);
        } else {
            ModelLink(owner->m_model, attach, model, 3);
        }
        HandleClose(model);
        return;
    }
    const uint32_t flags = g.ghostFlags | GHOST_FLAG_NO_PRELOAD;
    AvGhost* ghost = (g.kind & AV_GHOST_KIND_POINT) || !owner
                         ? GhostCreateFromModel(model, g.hash, g.duration, g.point, flags)
                         : GhostCreateAtAgent(model, g.hash, g.duration, g.owner, flags);
    // The ghost keeps a reference of its own; the model goes with it.
    HandleClose(model);
    if (!ghost) {
        LogMsg(2, "Effect: file %u gives no ghost", g.fileId);
        return;
    }
    if (!(g.kind & AV_GHOST_KIND_POINT) && owner) {
        if ((g.kind & AV_GHOST_KIND_FOLLOW) || (modelFlags & 0x10) || (g.ghostFlags & 0x8) || (fileFlags & kFileFlagBeam))
            GhostFollowAgent(ghost, g.owner);
        if (g.target && ManagerFindAgent(g.target)) {
            if (fileFlags & kFileFlagBeam)
                GhostSetBeamTarget(ghost, g.target);
            else if (modelFlags & 0x20)
                GhostSetFaceTarget(ghost, g.target);
        }
    }
    if ((g.kind & AV_GHOST_KIND_SCALE) && owner)
        GhostSetScale(ghost, owner->m_size[1][0] * AV_FX_RADIUS_SCALE);
}

bool AvCharEffects::LinkAdd(AgentId agent, uint32_t kind, uint32_t key, uint32_t fileId, float scale,
                            uint32_t flags) {
    IAgentView::CCharView* view = CharView(agent);
    if (!view || !fileId || (view->CharFlags() & CHAR_VIEW_DEAD))
        return false;
    if (!(flags & 0x2) && !Loaded(fileId))
        return false;
    if (flags & 0x1)
        for (const AvLinkObject& l : m_links)
            if (l.agent == agent && l.kind == kind && l.key == key && !l.ending)
                return false;
    AvLinkObject link{agent, kind, key, fileId, false, {nullptr, nullptr}};
    const uint32_t count = kind == 5 || kind == 7 ? 2 : 1;
    for (uint32_t hand = 0; hand < count; ++hand) {
        HModel m = CreateFileModel(fileId, 2);
        if (!m)
            continue;
        if (view->m_model) {
            const float own = ModelGetFileScale(view->m_model);
            if (own != 1.0f && own > 0)
                scale = own;
        }
        if (scale != 0 && scale != 1 && std::isfinite(scale))
            ModelSetScale(m, scale);
        ModelSetLayer(m, 2);
        if (view->m_model)
            ModelLink(view->m_model, AvFxLinkAttachPoint(kind, ModelGetAttachId(m), hand, nullptr), m, 2);
        link.models[hand] = m;
    }
    m_links.push_back(link);
    Note(agent, 0x200 + kind, fileId, scale, key);
    return true;
}

void AvCharEffects::Free(AvLinkObject& l) {
    IAgentView::CCharView* view = CharView(l.agent);
    for (HModel& m : l.models) {
        if (!m)
            continue;
        if (view && view->m_model)
            ModelUnlink(view->m_model, 0, m);
        HandleClose(m);
        m = nullptr;
    }
}

template <class Pick>
void AvCharEffects::FreeLinks(Pick pick) {
    std::erase_if(m_links, [&](AvLinkObject& l) {
        if (!pick(l))
            return false;
        Free(l);
        return true;
    });
}

void AvCharEffects::LinkRemove(AgentId agent, uint32_t kind, uint32_t key) {
    FreeLinks([&](const AvLinkObject& l) { return l.agent == agent && l.kind == kind && l.key == key && !l.ending; });
}

void AvCharEffects::Link(AgentId agent, uint32_t kind, uint32_t fileId, bool add) {
    if (add) {
        LinkAdd(agent, kind, kind, fileId, 1.0f, 0x3);
        return;
    }
    FreeLinks([&](const AvLinkObject& l) { return l.agent == agent && l.kind == kind; });
}

void AvCharEffects::MarkerShow(AgentId agent, uint32_t marker, uint32_t defFlags) {
    uint32_t file;
    if (!AvFxMarkerFile(marker, defFlags, &file))
        return;
    FreeLinks([&](const AvLinkObject& l) { return l.agent == agent && l.kind == AV_LINK_MARKER && l.key != marker; });
    LinkAdd(agent, AV_LINK_MARKER, marker, file, 1.0f, 3);
    if (IAgentView::CCharView* v = CharView(agent))
        v->Actions().m_charFlags |= kCharFlagMarker;
}

void AvCharEffects::MarkerHide(AgentId agent) {
    Link(agent, AV_LINK_MARKER, 0, false);
    if (IAgentView::CCharView* v = CharView(agent))
        v->Actions().m_charFlags &= ~kCharFlagMarker;
}

void AvCharEffects::Damage(AgentId agent, const AvCharEffect& e) {
    const uint32_t flags = e.word[4];
    const float amount = AvFxDamageAmount(agent, std::bit_cast<float>(e.word[1]), flags);
    Note(agent, AV_EFFECT_DAMAGE, 0, amount, AvFxStatChangeColor(flags & 0x1, false, 0));
    IAgentView::CCharView* view = CharView(agent);
    if (view && view->m_model && amount != 0 && RandomFloat() < -2 * amount) {
        const float at[3] = {view->m_position.x, view->m_position.y, view->m_position.z};
        HandleCloseSafe(
            AvSoundPlayModelSound(view->m_model, AvFxPainSoundIndex(amount), at, ManagerGetFocusAgent() == agent));
    }
    const AgentId source = e.word[0];
    if (!source || source == agent || !CharView(source) || !view)
        return;
    // A blow between the player's side and another keeps the combat music.
    const bool allyHere = CharView(agent)->CharFlags() & CHAR_VIEW_ALLY;
    const bool allyThere = CharView(source)->CharFlags() & CHAR_VIEW_ALLY;
    if (allyHere != allyThere)
        AvMusicResetCombatTimer();
}

void AvCharEffects::RunEffect(AgentId agent, const AvCharEffect& e) {
    switch (e.code) {
    case AV_EFFECT_AURA: {
        if (!e.word[1]) {
            LinkRemove(agent, AV_LINK_AURA, e.word[0]);
            break;
        }
        uint32_t file;
        if (!AvFxAuraFile(e.word[0], &file))
            break;
        const IAgentView::CCharView* v = CharView(agent);
        LinkAdd(agent, AV_LINK_AURA, e.word[0], file, v ? v->m_size[1][0] * AV_FX_RADIUS_SCALE : 1.0f, 0);
        break;
    }
    case AV_EFFECT_DAMAGE: Damage(agent, e); break;
    case AV_EFFECT_STATUS:
    case AV_EFFECT_STATUS_CHANGED:
        if (IAgentView::CCharView* v = CharView(agent))
            v->StatusChange(e.word[0]);
        break;
    case AV_EFFECT_LEVEL: {
        AvPendingGhost g;
        g.owner = agent;
        g.fileId = AV_FX_LEVEL_UP_FILE;
        g.ghostFlags = ManagerGetFocusAgent() == agent ? 5 : 1;
        PendingGhostQueue(g);
        break;
    }
    case AV_EFFECT_TARGETED: EffectModel(agent, e.word[1], e.word[0]); break;
    case AV_EFFECT_AT_POINT: {
        uint32_t file;
        if (!AvFxEffectFile(e.word[1], m_asianTerritory, &file))
            break;
        const float x = std::bit_cast<float>(e.word[2]), y = std::bit_cast<float>(e.word[3]);
        if (!std::isfinite(x) || !std::isfinite(y)) {
            LogMsg(2, "Effect: agent %u: point effect off the map", agent);
            break;
        }
        AvPendingGhost g;
        g.owner = agent;
        g.fileId = file;
        g.kind = AV_GHOST_KIND_POINT;
        g.point[0] = x;
        g.point[1] = y;
        g.point[2] = MapGetAltitude({x, y, (int32_t)(e.word[4] & 0xFFFF), 0}, 5);
        g.duration = (float)(e.word[5] & 0xFF);
        g.color = (e.word[5] >> 8) & 0xFF;
        PendingGhostQueue(g);
        break;
    }
    case AV_EFFECT_STAT_CHANGE: {
        const float change = std::bit_cast<float>(e.word[2]);
        uint32_t file = 0;
        if (change > 0)
            file = AV_FX_HEAL_FILE;
        else if (change < 0)
            file = AV_FX_HURT_FILE;
        if (e.word[1] == AV_CHAR_STAT_ENERGY)
            file = AV_FX_HEAL_FILE;
        if (file) {
            AvPendingGhost g;
            g.owner = agent;
            g.fileId = file;
            const AgentId focus = ManagerGetFocusAgent();
            g.ghostFlags = focus && (focus == agent || focus == e.word[0]) ? 4 : 0;
            PendingGhostQueue(g);
        }
        break;
    }
    default: break;
    }
}

bool AvCharEffects::RunEffects(AgentId agent, std::vector<AvCharEffect>* effects) {
    for (const AvCharEffect& e : *effects)
        RunEffect(agent, e);
    effects->clear();
    return true;
}

void AvCharEffects::RemoveEffects(AgentId agent) {
    std::erase_if(m_waiting, [agent](const AvPendingGhost& g) { return g.owner == agent; });
    FreeLinks([&](const AvLinkObject& l) { return l.agent == agent; });
    m_rest->RemoveEffects(agent);
}

AvCharEffects* AvCharEffectsGet() {
    static AvCharEffects s_effects(CharViewGetRecorder());
    return &s_effects;
}

void AvCharEffectsShutdown() {
    AvCharEffects* fx = AvCharEffectsGet();
    for (AvLinkObject& l : fx->m_links)
        for (HModel& m : l.models)
            if (m) {
                HandleClose(m);
                m = nullptr;
            }
    fx->m_links.clear();
    fx->m_waiting.clear();
    fx->m_shown.clear();
}
