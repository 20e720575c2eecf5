/*
 * Builds a character's composite, bar and pointer, and turns movement, status and queued actions
 * into one current animation. Update runs effects, then a due death or the queued actions, then
 * the movement choice. PlayAnimation only records a choice; Animate applies it through
 * ApplySequence, which also schedules the triggers for its footsteps and its end. Triggers come
 * back through Fired, where an ended sequence leads to the next. Data about players, guilds and
 * preferences come from one shared CharViewSource, which has to be set before a view is made if
 * the constructor is to use it.
 */
#include "agentview/avcharview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "agentview/avcharanim.h"
#include "agentview/avcharappearance.h"
#include "agentview/avcharequip.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharviewout.h"
#include "agentview/avfacade.h"
#include "agentview/avghost.h"
#include "agentview/avitem.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "agentview/avtiming.h"
#include "agentview/avtrigger.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/file.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/model/mdlhandle.h"
#include "engine/text/textapi.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kTriggerSequenceEnd = 3;
constexpr uint32_t kTriggerHit = 6;
constexpr uint32_t kCodeAttack = 3;
constexpr uint32_t kCodeEmote = 5;
constexpr uint32_t kCodePickUp = 13;
constexpr uint32_t kCodeActivityEnd = 2;
constexpr uint32_t kCodeInterrupted = 19;
constexpr uint32_t kCodeSkillInterrupted = 23;
constexpr uint32_t kInterruptionSoundEffect = 0;
constexpr uint32_t kInterruptionEffectFile = 22223;
constexpr uint32_t kTriggerPickUp = 16;
constexpr uint32_t kDefFlagIdleFidgets = 0x200;
constexpr uint32_t kAnimEmote = 12, kAnimEmoteLoop = 13, kAnimPickUp = 33;
constexpr uint32_t kTriggerFidget = 9;
constexpr uint32_t kTriggerFootstep = 10;
// The feet's attach points, foot 0 and foot 1.
constexpr uint32_t kFootAttach0 = 0x932A411, kFootAttach1 = 0x5F19F6F2;
constexpr uint32_t kTriggerHitFlash = 13;
constexpr uint32_t kDefFlagPlayerLike = 0x10;  // heroes count like players
constexpr uint32_t kDefFlagsProfession = 0x2030;  // the definition has a profession of its own
constexpr uint32_t kDefFlagCombatIdles = 0x8000;
constexpr uint32_t kViewHighlight = AV_VIEW_HOVER | AV_VIEW_SELECTED | AV_VIEW_TARGETED;
constexpr float kShadowRangeNear = 1500.0f, kShadowRangeFar = 2500.0f;
constexpr uint32_t kModelNoShadow = 0x20;
// Status bit 0x4 shows on the model as its texture id 3.
constexpr uint32_t kStatusMarked = 0x4, kTextureMarked = 3;

// All callbacks are null until CharViewSetSource runs, so uses here test the pointer first and
// fall back to a default.
CharViewSource s_source;

// Emote flags: a prop, the dancer, the dance's prop, playing on, looping.
constexpr uint32_t kEmoteProp = 0x1, kEmoteDancer = 0x2, kEmoteDanceProp = 0x4, kEmoteGoOn = 0x8,
                   kEmoteLooping = 0x10;
// The props go on the hands (kind 5); the dance's on kind 1.
constexpr uint32_t kLinkProp = AV_LINK_PROP, kLinkDanceProp = 1;

// The prop of each profession 0..10; 0, 3 and any beyond take the plain one.
uint32_t PropFile(uint32_t profession) {
    static const uint32_t files[11] = {144780, 144781, 144782, 144780, 144779, 144776,
                                       175338, 175337, 175343, 275022, 275021};
    return profession < 11 ? files[profession] : 144780;
}

// The dancer model of professions 7 and 8, in the appearance's two
// variants; 0 for the others.
uint32_t DancerFile(uint32_t profession, bool variant) {
    if (profession == 7)
        return variant ? 193192 : 193187;
    if (profession == 8)
        return variant ? 193194 : 193193;
    return 0;
}

// The dancers by agent, ascending.
using Dancers = std::vector<std::pair<AgentId, AvGhost*>>;
// Kept sorted for the binary search in DancerSlot. The pointers are plain, so whoever removes an
// entry also has to fade out or destroy its ghost.
Dancers s_dancers;

// Where the agent's dancer is or would go.
Dancers::iterator DancerSlot(AgentId agent) {
    // Gives the first entry not below the agent: with dancers for 3 and 8, agent 5 gets the place
    // of 8, where an insert keeps the order.
    return std::lower_bound(s_dancers.begin(), s_dancers.end(), agent,
                            [](const Dancers::value_type& d, AgentId a) { return d.first < a; });
}

Dancers::iterator FindDancer(AgentId agent) {
    auto it = DancerSlot(agent);
    return it != s_dancers.end() && it->first == agent ? it : s_dancers.end();
}

constexpr uint32_t kPrefDetailedOthers = 82;
// Names: a member's with the tag, in an outpost the guild value's and a
// flagged guild's own forms; a dead non-player's.
constexpr uint32_t kTextTaggedName = 2067, kTextTaggedNameGuild = 2068, kTextTaggedNameFlagged = 32577;
constexpr uint32_t kTextDeadName = 2027;
constexpr uint32_t kParamName = TEXT_PARAM_CODED1, kParamTag = TEXT_PARAM_STR1 + 1;

// A guild's tag comes from the server too: characters below line feed
// would end the literal inside the coded text.
const char16_t* CheckedTag(const char16_t* tag) {
    if (!tag || !tag[0])
        return nullptr;
    for (const char16_t* c = tag; *c; ++c)
        if (*c < STRING_CHAR_FIRST)
            return nullptr;
    return tag;
}

// Takes each colour byte to three quarters, rounded down, and keeps the alpha: 0xFF80FF40 becomes
// 0xFF60BF30.
uint32_t DimRgb(uint32_t argb) {
    uint32_t out = argb & 0xFF000000;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= ((argb >> shift & 0xFF) * 3 / 4) << shift;
    return out;
}

uint32_t Random() {
    return RandomGet();
}

HComposite BuildComposite(AgentId agent, uint32_t definition, uint32_t player, const float position[3],
                          HModel* model, float* scale) {
    // Whoever the character client holds an appearance for (heroes and
    // henchmen too) is composed as a player and wears its entries.
    uint32_t appearance = 0;
    const bool record = s_source.appearanceRecord && s_source.appearanceRecord(agent, &appearance);
    if (record || player) {
        if (!record)
            appearance = s_source.appearance ? s_source.appearance(agent) : 0;
        const bool own = player && s_source.localPlayerId && player == s_source.localPlayerId();
        // Others are composed in less detail outside games unless the
        // player asks for it.
        const bool detailed = own || AvMapGetKind() == AV_MAP_GAME ||
                              (s_source.prefFlag && s_source.prefFlag(kPrefDetailedOthers));
        HComposite composite = (HComposite)CompositePlayerCreate(own ? COMPOSITE_CREATE_MODEL_FLAGS : 0,
                                                                 detailed ? 0 : 1, appearance, position, model, scale);
        // The model is fetched a second time only for the dressing, and that handle is closed
        // again. The caller's model comes through the out parameter.
        if (record && composite) {
            HModel built = CompositeGetModel(composite);
            CharViewDressAppearance(s_source, agent, composite, built, position);
            HandleCloseSafe(built);
        }
        return composite;
    }
    return CompositeCreateForAgent(agent, definition, position, model, scale);
}

// Replaced through CharViewSetModelBuilder, where null brings BuildComposite back.
// CharViewBuildReplacementModel compares against it to tell whether the usual builder is in place.
CharViewModelBuilder s_builder = BuildComposite;

// The bar's material and the pointer model, shared by the views that have
// them: made with the first and let go with the last.
struct BarArt {
    HGrMaterial material = nullptr;
    HGrModel pointer = nullptr;
    uint32_t users = 0;
};
BarArt s_art;

// A position and two texture coordinate pairs make seven floats a vertex. CharBarVertex has to
// keep this layout, because BuildBar copies the vertices as raw memory.
constexpr uint32_t kBarFvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1);
// Two triangles for each of the bar's four quads; quad s uses vertices 4s to 4s + 3.
constexpr uint16_t kBarIndices[24] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7, 8, 10, 9, 9, 10, 11, 12, 14, 13, 13, 14, 15};

HGrMaterial BarMaterial(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    // A file the archive lacks still loads, as a clear texture that would
    // hide the bar: the stand-in is taken instead.
    HGrTexture texture =
        ArchiveHasFileName(nullptr, name) ? GrTextureCreateFromFile(name, GR_TEXTURE_NO_MIPS) : nullptr;
    if (!texture) {
        AvLog(LOG_ERROR, u"Character bar texture %u missing", fileId);
        texture = GrTextureCreateSolidEx(0xFFFFFFFF, GR_TEXTURE_NO_MIPS);
    }
    // Both layers show the same picture and differ in their flags and in the coordinate set they
    // read.
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t ops[2] = {7, 7}, flags[2] = {0x18A, 0x180};
    const int32_t sets[2] = {0, 1};
    HGrMaterial m = GrMaterialCreate(2, textures, ops, flags, sets, nullptr, 0, 0);
    // The handle has to stay open until the material is made, and is given up here whether or not
    // that worked.
    HandleClose(texture);
    return m;
}

// The count goes up even without a graphics device, so that the destructor's ReleaseArt stays
// paired with it. The art is made only when the count leaves 0 while a device exists.
void AcquireArt() {
    if (s_art.users++ || !GrDeviceExists())
        return;
    s_art.material = BarMaterial(CHAR_VIEW_BAR_TEXTURE_FILE);
    // One quad in the y-z plane; layer 1 the right half of the picture,
    // layer 2 the left.
    const float v[4][7] = {{0, -4, 4, 0.5f, 0, 0, 0}, {0, 4, 4, 1, 0, 0.5f, 0},
                           {0, -4, -4, 0.5f, 1, 0, 1}, {0, 4, -4, 1, 1, 0.5f, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset g = GrGeosetCreate(4, kBarFvf, v, 6, indices, 0);
    HGrMaterial m = BarMaterial(CHAR_VIEW_POINTER_TEXTURE_FILE);
    // If the geometry or the material is missing the pointer stays null, and the views go without
    // one.
    if (g && m)
        s_art.pointer = GrModelCreate(1, &g, &m, nullptr, nullptr);
    HandleCloseSafe(g);
    HandleCloseSafe(m);
}

// A call at a count of 0 does nothing, so the count cannot wrap around. The last user closes both
// handles and resets the struct.
void ReleaseArt() {
    if (!s_art.users || --s_art.users)
        return;
    HandleCloseSafe(s_art.material);
    HandleCloseSafe(s_art.pointer);
    s_art = {};
}

}  // namespace

AvGhost* CharViewDancer(AgentId agent) {
    auto it = FindDancer(agent);
    return it != s_dancers.end() ? it->second : nullptr;
}

// Destroys the ghosts at once, without EndDancer's fade. The views keep their dancer flag, and
// EndDancer copes with that by looking the entry up before using it.
void CharViewStopDancers() {
    for (const auto& d : s_dancers)
        GhostDestroy(d.second);
    s_dancers.clear();
}

float CharViewPointerPhase() {
    // Eight radians a second, wrapped at a full turn, is about 1.27 swings a second. The wrap is
    // done in double before narrowing, so a large clock value does not cost the phase its
    // precision.
    return (float)std::fmod(8 * TriggerGetClock(), 6.2831854820251465);
}

void CharViewSetSource(const CharViewSource& source) {
    // The struct is copied, so the caller's may go away, but the functions it points to must stay
    // callable.
    s_source = source;
}

const CharViewSource& CharViewGetSource() {
    return s_source;
}

bool CharViewAsianTerritory() {
    return s_source.asianTerritory && s_source.asianTerritory();
}

uint32_t CharViewAllegiance(AgentId agent) {
    // Without a source every agent counts as allegiance 1.
    return s_source.allegiance ? s_source.allegiance(agent) : 1;
}

void CharViewSetModelBuilder(CharViewModelBuilder builder) {
    s_builder = builder ? builder : BuildComposite;
}

HComposite CharViewBuildModel(AgentId agent, uint32_t definition, uint32_t player, const float position[3],
                              HModel* model, float* scale) {
    return s_builder(agent, definition, player, position, model, scale);
}

HComposite CharViewBuildReplacementModel(AgentId agent, uint32_t modelId, const float position[3], HModel* model,
                                         float* scale) {
    // A transformation shows the model's own composite, never the look the
    // character client holds for the agent.
    if (s_builder == BuildComposite)
        return CompositeCreateForAgent(agent, modelId, position, model, scale);
    // A builder set from outside is still the one used, with the model as the definition and 0 as
    // the player.
    return s_builder(agent, modelId, 0, position, model, scale);
}

// The accepted range leaves out both ends, so a value at or beyond an end becomes the neighbouring
// float on the side of 1. The result can then be passed to SetScale without a further check.
float CharViewClampScale(float scale) {
    // Model data reach here from the archive and the server's variation
    // word: a scale the model cannot take is brought into range instead of
    // ending the program.
    if (scale > CHAR_VIEW_SCALE_MIN && scale < CHAR_VIEW_SCALE_MAX)
        return scale;
    float clamped;
    if (!(scale > 0))
        clamped = 1.0f;  // no size at all (NaN, 0, negative): the model's own
    else if (scale <= CHAR_VIEW_SCALE_MIN)
        clamped = std::nextafter(CHAR_VIEW_SCALE_MIN, 1.0f);
    else
        clamped = std::nextafter(CHAR_VIEW_SCALE_MAX, 1.0f);
    LogMsg(LOG_ERROR, "Character scale %g outside (%g, %g): %g used", (double)scale, (double)CHAR_VIEW_SCALE_MIN,
           (double)CHAR_VIEW_SCALE_MAX, (double)clamped);
    return clamped;
}

void CharViewBarBuild(float f, bool highlighted, CharBarVertex out[CHAR_VIEW_BAR_VERTICES]) {
    // Written with a negation so that not a number also becomes 0.
    if (!(f >= 0))
        f = 0;
    if (f > 1)
        f = 1;
    // A cap is 4/252 of the bar wide. Below two caps' width each takes half of the fill, so that
    // the middle shrinks to nothing instead of turning negative: f = 0.02 gives c = 0.01 and a
    // middle from 0.01 to 0.01.
    const float c = f < 0.031746034f ? f * 0.5f : 0.015873017f;
    // Bar positions and texture u of each segment: the filled row's left
    // edge, middle and right edge, then the empty row.
    const float seg[4][4] = {{0, c, 0, c}, {c, f - c, c, f - c}, {f - c, f, 1 - c, 1}, {f, 1, f, 1}};
    // The picture is read from 2/256 to 254/256 across, which leaves a margin at both sides. Down,
    // row 2 starts at 66/128, and the added 0.21875 (28/128) takes it to 94/128.
    auto u = [](float p) { return (p * 252 + 2) / 256; };
    auto v = [](uint32_t row) { return (float)(row * 32 + 2) / 128; };
    for (uint32_t s = 0; s < 4; ++s) {
        // The first layer tells filled (row 2) from empty (row 3); the second tells highlighted
        // (row 1) from plain (row 0) for the whole bar.
        const uint32_t row1 = s < 3 ? 2 : 3, row2 = highlighted ? 1 : 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const bool right = k & 1, bottom = k & 2;
            CharBarVertex& o = out[s * 4 + k];
            const float p = right ? seg[s][1] : seg[s][0];
            const float t = right ? seg[s][3] : seg[s][2];
            o.x = 0;
            o.y = p * 27 - 13.5f;
            o.z = bottom ? 1.5f : -1.5f;
            o.u1 = u(t);
            o.v1 = v(row1) + (bottom ? 0.21875f : 0);
            o.u2 = u(t);
            o.v2 = v(row2) + (bottom ? 0.21875f : 0);
        }
    }
}

namespace IAgentView {

CCharView::CCharView(AgentId agent, uint32_t definition, uint32_t allegiance, uint32_t player)
    : CAgentView(agent, AV_TYPE_CHAR),
      m_defId(definition),
      m_playerId(player),
      m_allegiance((uint8_t)allegiance),
      m_actions(agent, this),
      m_data(agent) {
    m_type = AV_TYPE_CHAR;
    CharViewBarBuild(1, false, m_bar);
    // Agent 0 gives a bare view without art, model or name. The destructor tests the agent before
    // ReleaseArt for the same reason.
    if (!agent)
        return;
    AcquireArt();
    // Without the shared material there is no bar model, and DrawBar then returns at once.
    if (s_art.material) {
        m_barSet = GrDynasetCreate(kBarFvf, 0);
        GrDynasetSetIndices(m_barSet, 24, kBarIndices);
        BuildBar();
        HGrGeometry g = (HGrGeometry)m_barSet;
        m_barModel = GrModelCreate(1, &g, &s_art.material, nullptr, nullptr);
        if (s_art.pointer)
            m_pointerModel = GrModelClone(s_art.pointer);
    }
    // This flag follows the player number and stays; CHAR_VIEW_LOCAL follows the manager's focus
    // and is set again in every Update.
    if (player && s_source.localPlayerId && player == s_source.localPlayerId())
        SetCharFlag(CHAR_VIEW_OWN, true);
    m_defFlags = s_source.defFlags ? s_source.defFlags(definition) : 0;

    const float at[3] = {m_position.x, m_position.y, m_position.z};
    HModel model = nullptr;
    float scale = 1;
    m_composite = s_builder(agent, definition, player, at, &model, &scale);
    if (model) {
        SetModel(model);
        SetScale(CharViewClampScale(scale), true);
        m_animData = AvCharAnimGet(model, true);
    }
    uint32_t summary[COMPOSITE_SUMMARY_WORDS];
    if (m_composite && CompositeGetSummary(m_composite, summary) && summary[6] == 1)
        SetCharFlag(CHAR_VIEW_SUMMARY6, true);
    if (CharFlags() & CHAR_VIEW_OWN)
        TakeControl();

    // The default level is filled in before the copy below, so that the visible data have it too.
    if (m_data.m_data->level == AV_CHAR_LEVEL_UNKNOWN && s_source.defaultLevel)
        m_data.m_data->level = (uint8_t)s_source.defaultLevel(definition);
    // Visible and real data start out equal. StatusChange would do nothing for an unchanged word,
    // so the status bits are acted on directly below.
    m_data.m_dataVisible = *m_data.m_data;
    m_actions.ScheduleFidget(player != 0, m_defFlags, ManagerTestFlags(MANAGER_FLAG_CINEMATIC));

    if ((m_data.m_dataVisible.status & kStatusMarked) && m_model)
        ModelAddTextureId(m_model, kTextureMarked);
    if (m_data.m_dataVisible.status & CHAR_STATUS_DEAD) {
        SetCharFlag(CHAR_VIEW_DEAD, true);
        SetGroundAligned(true);
    }
    if (m_data.m_dataVisible.status & 0x1000)
        EnterStatusPose();
    else
        PlayAnimationById(StandAnimation());
    SetCharFlag(CHAR_VIEW_ALLY, CountsAsAlly());
    uint32_t colour[2];
    // The colour reads the own and dead flags, so it is taken after both are settled.
    GetNameColor(false, colour);
    for (HGrModel h : {m_barModel, m_pointerModel})
        if (h)
            GrModelSetSubmodelColor(h, 0, colour[0]);
    BuildNameText();
}

CCharView::~CCharView() {
    ReleaseSounds();
    ReleaseReplacement();
    if (!(CharFlags() & CHAR_VIEW_ALLY) && m_agent)
        CharDataReset(m_agent);
    m_data.m_effects.clear();
    CharViewGetOutlet()->RemoveEffects(m_agent);
    // The tally counts allies in combat. A view that goes away during combat takes its own count
    // back, or the tally would stay too high.
    if (CharFlags() & CHAR_VIEW_COMBAT) {
        SetCharFlag(CHAR_VIEW_COMBAT, false);
        if (CharFlags() & CHAR_VIEW_ALLY)
            ManagerCombatTallyRemove();
    }
    if (CharFlags() & CHAR_VIEW_DANCER)
        EndDancer();
    if ((CharFlags() & CHAR_VIEW_DEAD) && m_agent) {
        ItemHandBackPickups(m_agent);
        ItemRevealHeldBy(m_agent);
    }
    if (m_animData)
        AvCharAnimRelease(m_animData);
    if (m_composite)
        HandleClose(m_composite);
    if (m_shadow)
        HandleClose(m_shadow);
    HandleCloseSafe(m_barModel);
    HandleCloseSafe(m_pointerModel);
    HandleCloseSafe(m_barSet);
    if (m_agent)
        ReleaseArt();
}

// Fills m_bar even when there is no vertex buffer, and copies it over when there is one.
void CCharView::BuildBar() {
    CharViewBarBuild(m_barFraction, m_barHighlighted, m_bar);
    if (!m_barSet)
        return;
    void* v = GrDynasetLockVertices(m_barSet, CHAR_VIEW_BAR_VERTICES);
    std::memcpy(v, m_bar, sizeof m_bar);
    // The bounds are those of the whole bar at any fraction, because the empty segment covers what
    // the fill does not.
    const Coord3f lo = {0, -13.5f, -1.5f}, hi = {0, 13.5f, 1.5f};
    GrDynasetUnlockVertices(m_barSet, &lo, &hi);
}

// Adds the bar, and for a selected character the pointer, to the list as models placed in the
// world above the head.
void CCharView::DrawBar(std::vector<HGrModel>* models) {
    if (!m_barModel)
        return;
    float d[2];
    AvGetViewDirection(d);
    // z grows downwards, so taking the height off gives the top of the character, and taking off
    // more goes higher.
    const float top = m_position.z - m_size[1][1];
    auto place = [&](HGrModel model, float z, float scale) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // Turns the model about the vertical to face back along the view direction. For d = (1, 0)
        // its x axis becomes (-1, 0) and its y axis (0, -1).
        const float r0[4] = {-d[0], d[1], 0, m_position.x}, r1[4] = {-d[1], -d[0], 0, m_position.y},
                    r2[4] = {0, 0, -1, z};
        GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, r0, r1, r2);
        if (scale != 1)
            GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        // The list gets a handle of its own, since the view keeps its model for later frames.
        models->push_back((HGrModel)HandleDuplicate(model));
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    };
    place(m_barModel, top - 16, m_barHighlighted ? 2.25f : 1);
    // The pointer's centre swings between 26.5 and 31.5 above the top.
    if ((m_flags & AV_VIEW_SELECTED) && m_pointerModel)
        place(m_pointerModel, top - 29 + 2.5f * std::sin(CharViewPointerPhase()), 1.5f);
}

// Takes several bits at once as well as one. The flags are stored in m_actions, so the view and
// its action queue see the same word.
void CCharView::SetCharFlag(uint32_t bit, bool on) {
    m_actions.m_charFlags = on ? m_actions.m_charFlags | bit : m_actions.m_charFlags & ~bit;
}

// In a game only the party callback decides, and without it nobody is an ally. On other maps a
// player counts, and so does a definition with flag 0x10.
bool CCharView::CountsAsAlly() const {
    if (AvMapGetKind() == AV_MAP_GAME)
        return s_source.inOwnParty && s_source.inOwnParty(m_agent, m_defId, m_playerId);
    return m_playerId || (m_defFlags & kDefFlagPlayerLike);
}

uint32_t CCharView::NameColor(bool light) const {
    const bool started = AvMapGetKind() != AV_MAP_NOT_STARTED;
    AvCharNameFacts facts{};
    facts.allegiance = m_allegiance;
    facts.dead = CharFlags() & CHAR_VIEW_DEAD;
    facts.player = m_playerId != 0;
    facts.own = CharFlags() & CHAR_VIEW_OWN;
    facts.mapKind = AvMapGetKind();
    // The row flags are asked for only once a map has started, and count as 0 before that.
    facts.mapRowFlags = started ? AvMapGetRowFlags() : 0;
    facts.teamColor = m_data.m_dataVisible.teamColor;
    // Each is asked only where the colour reads it: the game's parties
    // exist only in a game, and the mission client holds it fatal to ask
    // for them anywhere else.
    if (facts.player && facts.mapKind == AV_MAP_OUTPOST && s_source.playerLinkedValue)
        facts.linkedValue = s_source.playerLinkedValue(m_playerId);
    if (facts.mapKind == AV_MAP_GAME && (facts.mapRowFlags & CHAR_VIEW_MAP_TEAM_COLORS) && s_source.partyValue)
        facts.partyValue = s_source.partyValue();
    return AvCharNameColor(facts, light);
}

// out[0] is the name colour with its alpha replaced, 192 when highlighted and 96 otherwise:
// 0xFF00FF00 gives 0x6000FF00 when not highlighted. out[1] is 0 only for allegiance 3 on a map
// with row flag 0x40000, else 1.
void CCharView::GetNameColor(bool highlight, uint32_t out[2]) {
    const uint32_t rowFlags = AvMapGetKind() != AV_MAP_NOT_STARTED ? AvMapGetRowFlags() : 0;
    out[0] = (NameColor(false) & 0xFFFFFF) | (highlight ? 192u : 96u) << 24;
    out[1] = (rowFlags & 0x40000) && m_allegiance == 3 ? 0 : 1;
}

// Builds both lines from scratch; without a usable name both stay empty. One form is chosen in
// this order: the bare name if it is nested too deep, the name with its tag, the dead form of a
// non-player, the bare name.
void CCharView::BuildNameText() {
    m_name.clear();
    m_guildLine.clear();
    const char16_t* name = s_source.name ? AvCodedOrNone(s_source.name(m_agent)) : nullptr;
    if (!name)
        return;
    const uint32_t guild = m_data.m_data->guild;
    const bool outpost = AvMapGetKind() == AV_MAP_OUTPOST;
    const char16_t* tag = m_playerId && guild && s_source.guildTag ? s_source.guildTag(guild) : nullptr;
    if (tag && tag[0] && !CheckedTag(tag)) {
        LogMsg(LOG_WARNING, "Agent view: guild %u's tag does not fit a text, character %u shows none", guild,
               m_agent);
        tag = nullptr;
    }
    const bool tagHidden = (CharFlags() & CHAR_VIEW_OWN) && s_source.ownNameFlag && s_source.ownNameFlag();
    const char16_t* text = name;
    // The forms below put the name inside another coded text, so a name that cannot be nested once
    // more is shown as it is.
    if (!AvCodedNestsOnce(name)) {
        LogMsg(LOG_WARNING, "Agent view: character %u's name is nested too deep for its forms", m_agent);
    } else if (tag && tag[0] && !tagHidden) {
        uint32_t id = kTextTaggedName;
        // Only outposts tell guilds apart: the guild equal to guildValue comes first, then a
        // flagged guild with a member value above 1. On other maps the plain tagged form stays.
        if (outpost && s_source.guildValue && guild == s_source.guildValue())
            id = kTextTaggedNameGuild;
        else if (outpost && s_source.guildFlagged && s_source.guildFlagged(guild) && s_source.guildMemberValue &&
                 s_source.guildMemberValue(guild) > 1)
            id = kTextTaggedNameFlagged;
        text = TextMakeCodedV(id, kParamName, name, kParamTag, tag, TEXT_PARAM_END);
    } else if (!m_playerId && (CharFlags() & CHAR_VIEW_DEAD)) {
        text = TextMakeCodedV(kTextDeadName, kParamName, name, TEXT_PARAM_END);
    }
    m_name = text;
    if (!m_playerId || !guild || !outpost || !s_source.guildLine)
        return;
    const uint32_t variant = CharFlags() & CHAR_VIEW_SUMMARY6 ? 1 : 0;
    if (const char16_t* line = AvCodedOrNone(s_source.guildLine(guild, variant)))
        m_guildLine = line;
}

// The base class fills both arrays first, and the slots set here then override its answer. The
// text pointers lead into m_name and m_guildLine, so they hold only until the next BuildNameText
// or the end of the view.
void CCharView::GetNameText(uintptr_t name[5], uintptr_t subtitle[5]) {
    CAgentView::GetNameText(name, subtitle);
    BuildNameText();
    const uint32_t light = NameColor(true);
    if (name && !m_name.empty()) {
        name[0] = (uintptr_t)m_name.c_str();
        name[2] = light;
        name[3] = (light & 0x00FFFFFF) | 192u << 24;
    }
    if (subtitle && !m_guildLine.empty()) {
        subtitle[0] = (uintptr_t)m_guildLine.c_str();
        // The guild line takes the name's light colour at three quarters of its brightness.
        subtitle[2] = DimRgb(light);
    }
}

uint32_t CCharView::MatchesFilter(uint32_t mask, float* preference) {
    AvCharFilterFacts f{};
    f.defFlags = m_defFlags;
    f.player = m_playerId != 0;
    f.charFlags = CharFlags();
    f.allegiance = m_allegiance;
    f.dead = CharFlags() & CHAR_VIEW_DEAD;
    f.local = CharFlags() & CHAR_VIEW_LOCAL;
    f.visibleStatus = m_data.m_dataVisible.status;
    return AvCharMatchesFilter(f, mask, preference) ? 1 : 0;
}

// Tests the ray against an upright cylinder around the position. With z growing downwards, a
// living character of height 100 at z = 0 is hit between -80 and -20, a dead one between -20 and
// 0. A view with no base opacity cannot be hit.
uint32_t CCharView::Intersect(const float origin[3], const float direction[3], float* distance) {
    if (!m_baseOpacity)
        return 0;
    const float centre[2] = {m_position.x, m_position.y};
    const float h = m_size[1][1];
    const bool dead = CharFlags() & CHAR_VIEW_DEAD;
    const float z0 = m_position.z - (dead ? 0.2f : 0.8f) * h, z1 = m_position.z - (dead ? 0 : 0.2f) * h;
    return AvIntersectCylinder(centre, m_size[1][0], z0, z1, origin, direction, distance);
}

// The waits are cleared before the effects are run, so that none is still tied to one, and the
// actions are drained after that.
void CCharView::Flush() {
    for (AvCharEffect& e : m_data.m_effects)
        e.wait = nullptr;
    CharViewGetOutlet()->RunEffects(m_agent, &m_data.m_effects);
    m_actions.Drain();
}

void CCharView::OnTrigger(CTrigger* trigger) {
    m_actions.OnTrigger(trigger);
}

// The order counts. The local flag is set before Water reads it, effects come before the death
// test so that a death they bring is seen in the same pass, and actions come before MoveAnimation
// so that it compares priorities with the animation an action has just chosen.
void CCharView::Update(float seconds) {
    CAgentView::Update(seconds);
    if (!m_agent)
        return;
    SetCharFlag(CHAR_VIEW_LOCAL, ManagerGetFocusAgent() == m_agent);
    if (CharFlags() & CHAR_VIEW_LOCAL)
        ManagerSetReferencePosition(m_position);
    Water();
    if (CharViewGetOutlet()->RunEffects(m_agent, &m_data.m_effects))
        m_data.RefreshVisible();
    if (CharFlags() & CHAR_VIEW_DEATH_DUE)
        DeathDue();
    else
        m_actions.RunActions();
    SoundStep();
    MoveAnimation();
    LipSyncStep();
    if (m_alpha != m_alphaTarget) {
        // A linear step that ends exactly on the target once it is reached or passed. Fading from
        // 1 to 0 over 500 ms gives a rate of -2, so a frame of 0.1 s takes off 0.2. A result that
        // is not finite ends the fade too.
        const float next = m_alpha + m_alphaRate * seconds;
        const bool passed = m_alphaRate > 0 ? next >= m_alphaTarget : next <= m_alphaTarget;
        m_alpha = passed || !std::isfinite(next) ? m_alphaTarget : next;
        SetBaseOpacity((uint8_t)(m_alpha * 255));
        SetKeepOpacity(m_baseOpacity != 255);
    }
    // Prop and dancer belong to animations 12 and 13. Whatever replaces the emote, they are
    // cleaned up here, so the code that changes the animation need not know of them.
    if ((CharFlags() & (CHAR_VIEW_PROP | CHAR_VIEW_DANCER)) && m_animation != kAnimEmote &&
        m_animation != kAnimEmoteLoop) {
        if (CharFlags() & CHAR_VIEW_PROP) {
            CharViewLink(m_agent, kLinkProp, 0, false);
            // Kind 1 is also the auras': only the dance's prop goes.
            if (m_danceProp)
                CharViewLink(m_agent, kLinkDanceProp, m_danceProp, false);
            m_danceProp = 0;
        }
        if (CharFlags() & CHAR_VIEW_DANCER)
            EndDancer();
        SetCharFlag(CHAR_VIEW_PROP | CHAR_VIEW_DANCER, false);
    }
    // The dead take no step, so their stats stay where the death left them.
    if (!(CharFlags() & CHAR_VIEW_DEAD))
        m_data.Step(seconds);
    UpdateBar();
}

// Acts on the crossing of the water level only, with z growing downwards. At level 0 a z of 10 is
// in the water, 30 is also deep, and 0 itself counts as out.
void CCharView::Water() {
    const float w = MapGetWaterLevel();
    const float z = m_position.z;
    SetCharFlag(CHAR_VIEW_DEEP_WATER, z > w + 24);
    const bool local = CharFlags() & CHAR_VIEW_LOCAL;
    if (z > w && !(CharFlags() & CHAR_VIEW_IN_WATER)) {
        SetCharFlag(CHAR_VIEW_IN_WATER, true);
        // The flag is kept for every character, but the entry effect and the wake are made only
        // for the one in focus.
        if (!local)
            return;
        // Indexed by water kind, where 0 means no model: kind 3 has a wake but no entry effect.
        static const uint32_t entry[4] = {0, 43043, 74047, 0}, wake[4] = {0, 42631, 74046, 143790};
        const uint32_t kind = s_source.waterKind ? s_source.waterKind() : 0;
        if (kind >= 4)
            return;
        if (entry[kind])
            CharViewGetOutlet()->AddEffectModel(m_agent, entry[kind]);
        if (wake[kind])
            CharViewGetOutlet()->AddWake(m_agent, wake[kind],
                                         AnimFlags() & AV_ANIM_STATE_MOVING ? CHAR_VIEW_WAKE_MOVING
                                                                            : CHAR_VIEW_WAKE_STILL);
    } else if (!(z > w) && (CharFlags() & CHAR_VIEW_IN_WATER)) {
        SetCharFlag(CHAR_VIEW_IN_WATER, false);
        CharViewGetOutlet()->WakeEnd(m_agent);
    }
}

// Chooses between moving and standing once a frame. A movement animation replaces the current one
// only if it differs and its priority is at least as high, so a stronger action plays on while the
// character moves. Standing is chosen only out of a moving animation, which leaves other sequences
// to finish.
void CCharView::MoveAnimation() {
    const uint32_t m = MovementAnimation();
    const bool inWater = CharFlags() & CHAR_VIEW_IN_WATER;
    if (m != AV_ANIM_NONE) {
        if (m != m_animation &&
            (m_animation == AV_ANIM_NONE ||
             AvCharAnimGetRow(m_animation).priority <= AvCharAnimGetRow(m).priority)) {
            PlayAnimationById(m);
            if (inWater)
                CharViewGetOutlet()->WakePlay(m_agent, CHAR_VIEW_WAKE_MOVING);
        }
        if ((CharFlags() & CHAR_VIEW_OWN) && !ManagerIsObserving())
            CharViewGetOutlet()->TrailMark(m_agent, m_position.x, m_position.y);
    } else if (AnimFlags() & AV_ANIM_STATE_MOVING) {
        // A player who stops gets a fresh fidget delay; for others the schedule goes on as it was.
        if (m_playerId)
            m_actions.ScheduleFidget(true, m_defFlags, ManagerTestFlags(MANAGER_FLAG_CINEMATIC));
        PlayAnimationById(StandAnimation());
        if (inWater)
            CharViewGetOutlet()->WakePlay(m_agent, CHAR_VIEW_WAKE_STILL);
    }
}

float CCharView::HealthShown() const {
    const CharStat& h = m_data.m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
    return std::min(h.value, h.shown);
}

// At full health and without a highlight Animate does not draw the bar, so its vertices are not
// kept up to date.
void CCharView::UpdateBar() {
    if (!(m_flags & kViewHighlight) && HealthShown() >= 1.0f)
        return;
    float f = HealthShown();
    f = f > 0 ? std::min(f, 1.0f) : 0;
    // Changes below half a percent do not rebuild the vertices: 0.503 against 0.5 is left alone.
    // Reaching 0 does, however small the step, so that no sliver of fill remains.
    if (std::fabs(f - m_barFraction) >= 0.005f || (f == 0 && m_barFraction != 0)) {
        m_barFraction = f;
        BuildBar();
    }
}

uint32_t CCharView::MovementAnimation() {
    AvCharMotion motion{};
    motion.velocity[0] = m_velocity[0];
    motion.velocity[1] = m_velocity[1];
    motion.facing[0] = m_facing[0];
    motion.facing[1] = m_facing[1];
    motion.turningUp = m_flags & AV_VIEW_TURN_UP;
    motion.turningDown = m_flags & AV_VIEW_TURN_DOWN;
    motion.statusMoving = m_data.m_dataVisible.status & 0x8;
    motion.player = m_playerId != 0;
    motion.combat = CharFlags() & CHAR_VIEW_COMBAT;
    return AvCharMovementAnimation(motion);
}

// Passes the random source on, so two calls in the same state need not give the same animation.
uint32_t CCharView::StandAnimation() {
    AvCharStandState s{};
    s.dead = CharFlags() & CHAR_VIEW_DEAD;
    s.status = m_data.m_dataVisible.status;
    s.combat = CharFlags() & CHAR_VIEW_COMBAT;
    s.randomCombatIdles = m_defFlags & kDefFlagCombatIdles;
    return AvCharStandAnimation(s, Random);
}

// A dead character gets 61 whatever its velocity says, which keeps the animations that end here
// from standing it up.
uint32_t CCharView::MovementOrStand() {
    if (CharFlags() & CHAR_VIEW_DEAD)
        return 61;
    const uint32_t m = MovementAnimation();
    return m != AV_ANIM_NONE ? m : StandAnimation();
}

void CCharView::PlayAnimationById(uint32_t animation) {
    PlayAnimationTimed(animation, kInf);
}

// Looks the animation up for the current stance. If that fails the index stays -1, and
// PlayAnimation still makes the animation current, so flags, triggers and follow-ups go on without
// a sequence.
void CCharView::PlayAnimationTimed(uint32_t animation, float duration) {
    uint32_t key = AV_SEQ_NONE, index = 0;
    // A model without the animation keeps its sequence: nothing restarts.
    int32_t sequence = -1;
    if (m_animData && AvCharAnimResolve(m_animData, m_stance, animation, &key, &index))
        sequence = (int32_t)index;
    PlayAnimation(animation, key, sequence, duration);
}

// Records the choice and leaves the model alone until ApplySequence runs in Animate. Of several
// calls before that, the last one's sequence is played. The animation number must be below
// AV_CHAR_ANIMATIONS.
void CCharView::PlayAnimation(uint32_t animation, uint32_t key, int32_t index, float duration) {
    ASSERTMSG(animation < AV_CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    m_actions.m_animFlags = AvCharAnimSwitchFlags(m_actions.m_animFlags, m_animation, animation);
    m_animation = animation;
    SetCharFlag(CHAR_VIEW_NEW_SEQ, true);
    // A looping sequence that is already playing is not restarted, so it runs on without a jump.
    // Another index, or a sequence that plays once, is started from the beginning.
    if (index != m_seqIndex || !(AnimFlags() & AV_ANIM_STATE_NOT_ONCE))
        SetCharFlag(CHAR_VIEW_RESTART_SEQ, true);
    // Without a sequence the length and scale count as 1, so the end trigger comes after one
    // second and the character still moves on to its next animation.
    if (index < 0 || !m_model) {
        m_seqLength = 1;
        m_animScale = 1;
    } else {
        m_seqLength = AvSeqGetLength(m_model, index);
        m_animScale = AvCharAnimScale(m_seqLength, duration, m_animData ? m_animData->m_name.c_str() : u"");
    }
    m_seqIndex = index;
    m_seqHash = key;
}

// The two flags do separate work: RESTART_SEQ makes the model play, NEW_SEQ renews the triggers.
// Choosing a running loop again therefore renews its triggers without disturbing the model.
void CCharView::ApplySequence() {
    const uint32_t p = AvCharAnimGetRow(m_animation).playFlags;
    if ((CharFlags() & CHAR_VIEW_RESTART_SEQ) && m_seqIndex >= 0 && m_model)
        ModelPlaySequence(m_model, (uint32_t)m_seqIndex, p | (m_drawn ? 0 : 2));
    if (CharFlags() & CHAR_VIEW_NEW_SEQ) {
        m_actions.m_animFlags = p & 4 ? AnimFlags() & ~AV_ANIM_STATE_NOT_ONCE : AnimFlags() | AV_ANIM_STATE_NOT_ONCE;
        // Triggers of the replaced sequence go before the new ones are added, or its end would be
        // taken for the end of the new one.
        if (AnimFlags() & AvCharTriggerBits(kTriggerSequenceEnd))
            m_actions.DiscardTriggers(kTriggerSequenceEnd);
        if (AnimFlags() & AvCharTriggerBits(kTriggerFootstep))
            m_actions.DiscardTriggers(kTriggerFootstep);
        // In a game the footsteps of allies are followed, on other maps only those of the player's
        // own character.
        const bool steps = AvMapGetKind() == AV_MAP_GAME ? (CharFlags() & CHAR_VIEW_ALLY) != 0
                                                         : (CharFlags() & CHAR_VIEW_OWN) != 0;
        if (steps && m_model && m_seqIndex >= 0) {
            const uint32_t kinds[2] = {2, 6};
            for (uint32_t foot = 0; foot < 2; ++foot) {
                // Times are given on the sequence's own clock, so they are divided by the play
                // scale: a step at 0.6 s played at 1.5 comes after 0.4 s. A time that is not
                // finite adds no trigger.
                const float t = AvSeqGetTriggerTime(m_model, m_seqIndex, kinds[foot]);
                if (std::isfinite(t))
                    m_actions.AddTrigger(t / m_animScale, kTriggerFootstep, foot, 0);
            }
        }
        // The trigger carries the animation number, which Fired hands to AnimationEnded.
        m_actions.AddTrigger(m_seqLength / m_animScale, kTriggerSequenceEnd, m_animation, 0);
    }
    SetCharFlag(CHAR_VIEW_RESTART_SEQ | CHAR_VIEW_NEW_SEQ, false);
}

// Decides what follows an ended animation. Some repeat, 4 to 7 go back to the idle they
// interrupted (5 to 1, for example), and others go on to moving or standing. A number without a
// case is followed by nothing.
void CCharView::AnimationEnded(uint32_t a) {
    switch (a) {
    case 0: case 1: case 2:
        PlayAnimationById(a);
        return;
    case 3:
        // In combat five draws in eight play 7, whose end leads back to 3, and the others repeat
        // 3.
        PlayAnimationById(CharFlags() & CHAR_VIEW_COMBAT ? (Random() % 8 < 5 ? 7 : 3) : StandAnimation());
        return;
    case 4: case 5: case 6: case 7:
        PlayAnimationById(a - 4);
        return;
    case 12: case 58: case 59:
        PlayAnimationById(StandAnimation());
        return;
    case 13: case 60:
    case 17: case 18: case 19: case 20: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
        // Replays the stored hash and index. For 13 and 60 the sequence was chosen by hash, and a
        // lookup by animation number could bring another.
        PlayAnimation(a, m_seqHash, m_seqIndex, kInf);
        return;
    case 35: case 36: case 37: case 38: case 39: case 40:
        PlayAnimationById(m_animation);
        return;
    case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 33: case 34: case 55:
        PlayAnimationById(MovementOrStand());
        return;
    case 56: {
        uint32_t key, index;
        // 57 follows only when the current priority is at most 0x200 and the model has the
        // animation; otherwise nothing new is chosen.
        if (AvCharAnimGetRow(m_animation).priority < 0x201 && m_animData &&
            AvCharAnimResolve(m_animData, m_stance, 57, &key, &index))
            PlayAnimation(57, key, (int32_t)index, kInf);
        return;
    }
    case 57:
        PlayAnimationById(57);
        return;
    case 62:
        // What came for the character while it fell is not shown.
        m_actions.FreeQueued();
        // The user interface turns to its death view for the focus.
        if (ManagerGetFocusAgent() == m_agent)
            AvBroadcast(AV_MSG_CHAR_DIED, 0, 0);
        if (m_shadow)
            ShadowFadeOut(m_shadow, 5.0f);
        return;
    default:
        // EnterCombat comes before the choice, because StandAnimation reads the combat flag.
        if (a >= 41 && a <= 52) {
            m_actions.EnterCombat();
            PlayAnimationById(MovementOrStand());
        }
        return;
    }
}

// Runs an action when its turn comes. Codes 0, 11, 17 and 22 have no case because their work is
// done in Complete, when the hit trigger fires.
void CCharView::Perform(AvActionChar* action) {
    switch (action->code) {
    case kCodeAttack:
        Attack(*action);
        return;
    case kCodeEmote:
        Emote(*action);
        return;
    case kCodePickUp:
        PickUp();
        return;
    case 21:
        SkillUse(*action);
        return;
    case 25:
        SkillActivate(*action);
        return;
    case 9:
        EquipItem(action->param[0], action->param[1]);
        return;
    case 27:
        UnequipItem(action->param[0]);
        return;
    case 15:
        TakeControl();
        return;
    case kCodeActivityEnd:
    case kCodeInterrupted:
    case kCodeSkillInterrupted: {
        // The swing or cast that the activity held ends with it.
        bool held;
        // Asks whether the current animation belongs to what has ended. If it does not, as with an
        // emote begun since, it plays on.
        if (action->code == kCodeActivityEnd)
            held = m_animation == CHAR_VIEW_ANIM_ATTACK_WAIT || (m_animation >= 41 && m_animation <= 44);
        else if (action->code == kCodeInterrupted)
            held = m_animation == CHAR_VIEW_ANIM_SKILL_SWING;
        else
            held = AnimFlags() & AV_ANIM_STATE_CAST;
        if (held)
            PlayAnimationById(MovementOrStand());
        if (action->code != kCodeSkillInterrupted)
            DropHeld();
        if (action->code != kCodeActivityEnd) {
            CharViewGetOutlet()->AddEffectModel(m_agent, kInterruptionEffectFile);
            if (action->code == kCodeSkillInterrupted) {
                const float position[3] = {m_position.x, m_position.y, m_position.z};
                AvSoundPlayEffect(kInterruptionSoundEffect, position, ManagerGetFocusAgent() == m_agent);
            }
            // The skill number goes into the record before it is cleared below, so the receivers
            // still learn which skill was broken off.
            CharViewSkillEnd end{m_agent, m_skillId};
            AvBroadcast(AV_MSG_SKILL_INTERRUPTED, (uintptr_t)&end, 0);
        }
        m_skillId = 0;
        m_streakClass = 0;
        return;
    }
    default:
        return;
    }
}

// Plays a sequence by hash as animation 12 or, looping, 13. A current animation of priority above
// 32 refuses it, and a hash the model lacks ends in moving or standing.
void CCharView::Emote(const AvActionChar& action) {
    if (m_animation != AV_ANIM_NONE && AvCharAnimGetRow(m_animation).priority > 32)
        return;
    uint32_t hash = action.param[0];
    const uint32_t flags = action.param[1];
    const bool looping = flags & kEmoteLooping;
    if (looping) {
        // Without the go-on flag a loop starts over even when it is the same sequence. With it,
        // the same hash already playing is left alone.
        if (!(flags & kEmoteGoOn))
            SetCharFlag(CHAR_VIEW_RESTART_SEQ, true);
        else if (hash == m_seqHash)
            return;
    }
    // The old dancer goes before Dance is asked, so that a new dance can bring its own.
    if (!(flags & kEmoteGoOn) && (CharFlags() & CHAR_VIEW_DANCER))
        EndDancer();
    if (hash == CHAR_VIEW_DANCE)
        hash = Dance(flags);
    if ((flags & kEmoteProp) && hash != CHAR_VIEW_DANCE && !m_overrideModelId && !(CharFlags() & CHAR_VIEW_PROP)) {
        CharViewLink(m_agent, kLinkProp, PropFile(DefProfession()), true);
        SetCharFlag(CHAR_VIEW_PROP, true);
    }
    const int32_t index = m_model ? AvSeqGetIndex(m_model, hash, action.param[2]) : -1;
    // A prop linked just above does not stay: Update removes it, since the animation is then
    // neither 12 nor 13.
    if (index < 0)
        PlayAnimationById(MovementOrStand());
    else
        PlayAnimation(looping ? kAnimEmoteLoop : kAnimEmote, hash, index, kInf);
}

uint32_t CCharView::DefProfession() const {
    return s_source.defProfession ? s_source.defProfession(m_defId) : 0;
}

// Answers the hash to dance to. Professions 7 and 8 keep their own dance and get a dancer; 9 and
// 10 keep theirs with a prop, if the definition's profession is 9 or 10 too. Without the matching
// flag, for other professions or under a replacement model, the answer is the generic dance.
uint32_t CCharView::Dance(uint32_t flags) {
    const uint32_t profession = PrimaryProfession();
    if ((flags & kEmoteDancer) && (profession == 7 || profession == 8) && !m_overrideModelId) {
        // A dancer still there from a dance that goes on is kept, so no second one is added for
        // the agent.
        if (!(CharFlags() & CHAR_VIEW_DANCER))
            StartDancer();
        return CHAR_VIEW_DANCE;
    }
    if ((flags & kEmoteDanceProp) && (profession == 9 || profession == 10)) {
        const uint32_t own = DefProfession();
        if (m_overrideModelId || (CharFlags() & CHAR_VIEW_PROP) || (own != 9 && own != 10))
            return CHAR_VIEW_DANCE_GENERIC;
        // The file is remembered because Update needs it to take off this link alone.
        m_danceProp = own == 9 ? 272500 : 272495;
        CharViewLink(m_agent, kLinkDanceProp, m_danceProp, true);
        SetCharFlag(CHAR_VIEW_PROP, true);
        return CHAR_VIEW_DANCE;
    }
    return CHAR_VIEW_DANCE_GENERIC;
}

void CCharView::StartDancer() {
    const uint32_t file = DancerFile(DefProfession(), CharFlags() & CHAR_VIEW_SUMMARY6);
    if (!file)
        return;
    // The dancer's model comes from the archive: without it the character
    // dances alone rather than the program stopping. One still being read
    // comes in while it dances: the dance is sent once.
    char16_t name[3];
    FileIdToName(file, name);
    AvGhost* ghost = nullptr;
    if (ArchiveHasFile(nullptr, file, 0) || ArchiveHasFile(nullptr, file, 2)) {
        const float at[3] = {m_position.x, m_position.y, m_position.z};
        ghost = GhostCreate(name, CHAR_VIEW_DANCE, kInf, at, GHOST_FLAG_NO_PRELOAD);
    }
    if (!ghost) {
        LogMsg(LOG_WARNING, "Agent view: character %u's dancer (file %u) cannot be shown", m_agent, file);
        return;
    }
    GhostFollowAgent(ghost, m_agent);
    // The insertion point comes from the search, which keeps the table sorted. The flag is set
    // only once the entry exists.
    s_dancers.insert(DancerSlot(m_agent), {m_agent, ghost});
    SetCharFlag(CHAR_VIEW_DANCER, true);
}

// The entry is dropped at once while the ghost is left to fade out, so CharViewDancer no longer
// finds it.
void CCharView::EndDancer() {
    auto it = FindDancer(m_agent);
    if (it != s_dancers.end()) {
        GhostFadeOut(it->second, 0);
        s_dancers.erase(it);
    }
    SetCharFlag(CHAR_VIEW_DANCER, false);
}

// The animation plays only over one of priority below 80, but the pick-up itself is scheduled in
// either case, timed by whichever sequence is then current.
void CCharView::PickUp() {
    if (m_animation == AV_ANIM_NONE || AvCharAnimGetRow(m_animation).priority < 80)
        PlayAnimationById(kAnimPickUp);
    const float hit = m_model ? AvSeqGetTriggerTime(m_model, m_seqIndex, 1) : kInf;
    // A hit at 0.6 s played at scale 1.2 collects the item after 0.5 s. Without a hit time the
    // delay is 0.
    m_actions.AddTrigger(std::isfinite(hit) && m_animScale > 0 ? hit / m_animScale : 0, kTriggerPickUp, 0, 0);
}

// Only the idles 0, 1 and 2 have fidgets. The next one is scheduled in any case, also in a
// cinematic or during another animation, so that the chain does not break.
void CCharView::Fidget() {
    const bool cinematic = ManagerTestFlags(MANAGER_FLAG_CINEMATIC);
    if (!cinematic) {
        if (m_animation == 1) {
            PlayAnimationById(5);
        } else if (m_animation == 0) {
            PlayAnimationById(4);
        } else if (m_animation == 2) {
            const uint32_t key = (m_defFlags & kDefFlagIdleFidgets) && m_animData ? AnimRandomFidget(m_animData)
                                                                                   : AV_SEQ_NONE;
            const int32_t index = key != AV_SEQ_NONE && m_model ? AvSeqGetIndex(m_model, key, 1) : -1;
            // A fidget the model lacks (the list and the model disagree) is
            // the plain one rather than a fatal check.
            if (index < 0) {
                PlayAnimationById(6);
            } else {
                // Sets the fields PlayAnimation would set, apart from the switch of the animation
                // flags. It runs as animation 12, so its end leads back to standing.
                m_animation = kAnimEmote;
                SetCharFlag(CHAR_VIEW_NEW_SEQ, true);
                if (index != m_seqIndex || !(AnimFlags() & AV_ANIM_STATE_NOT_ONCE))
                    SetCharFlag(CHAR_VIEW_RESTART_SEQ, true);
                m_seqLength = AvSeqGetLength(m_model, index);
                m_animScale = 1;
                m_seqIndex = index;
                m_seqHash = key;
            }
        }
    }
    m_actions.ScheduleFidget(m_playerId != 0, m_defFlags, cinematic);
}

// Reads the hit, release and second hit times from trigger kinds 1, 19 and 21. Without a model
// they are infinite and the length is 1.
AvAttackInput CCharView::AttackInput(int32_t index, float interval, bool mark) const {
    AvAttackInput in{};
    in.duration = AvAttackDuration(interval, m_attackModifier, mark);
    in.nextAttackMark = mark;
    in.length = m_model ? AvSeqGetLength(m_model, index) : 1;
    in.hit = m_model ? AvSeqGetTriggerTime(m_model, index, 1) : kInf;
    in.release = m_model ? AvSeqGetTriggerTime(m_model, index, 19) : kInf;
    in.secondHit = m_model ? AvSeqGetTriggerTime(m_model, index, 21) : kInf;
    in.mainHandType = m_weaponType;
    in.visible = m_baseOpacity != 0;
    return in;
}

// Works out the animation and its timing, plays the swing now or after a wait, and adds the
// planned triggers. The target's view is put into combat as well, unless it is missing or this
// one.
void CCharView::Attack(const AvActionChar& action) {
    const AgentId target = action.param[0];
    const bool mark = action.param[3] != 0;
    const uint32_t animation = AvAttackAnimation(mark, action.param[2], AnimFlags());
    uint32_t key = AV_SEQ_NONE, found = 0;
    int32_t index = -1;
    if (m_animData && AvCharAnimResolve(m_animData, m_stance, animation, &key, &found))
        index = (int32_t)found;
    const AvAttackStreak streak = AvAttackStreakOf(m_data.m_dataVisible.status, m_weaponType);
    AvAttackInput in = AttackInput(index, m_attackInterval, mark);
    in.streakClass = streak.streakClass;
    in.flagByte = streak.flagByte;
    const AvAttackPlan plan = AvAttackTiming(in);
    // The delayed sequence's trigger carries the animation, the streak
    // class and the sequence index.
    const uint32_t packed = animation << 24 | (streak.streakClass & 0x7F) << 16 | ((uint32_t)index & 0xFFFF);
    if (plan.waits) {
        PlayAnimationById(CHAR_VIEW_ANIM_ATTACK_WAIT);
    } else {
        PlayAnimation(animation, key, index, plan.playDuration);
        if (plan.streak)
            Streak(streak.streakClass, plan.hitTime);
    }
    // The delayed attack's trigger carries the key and the packed word, the second hit's carries
    // the target, and the rest carry 0.
    for (const AvTimedTrigger& t : plan.triggers) {
        if (t.type == CHAR_VIEW_TRIGGER_DELAYED_ATTACK)
            m_actions.AddTrigger(t.time, t.type, key, packed);
        else
            m_actions.AddTrigger(t.time, t.type, t.type == CHAR_VIEW_TRIGGER_SECOND_HIT ? target : 0, 0);
    }
    m_streakClass = (uint8_t)(plan.setsActionFlag ? plan.actionFlag : streak.actionFlag);
    // The target comes from the server: only a character view of it fights.
    if (AvView* v = ManagerFindCharView(target); v && v != this)
        static_cast<CCharView*>(v)->m_actions.EnterCombat();
}

// Unpacks what Attack stored: the animation in the top byte, seven bits of streak class below it
// and the index in the low half. A number out of range is dropped here, before PlayAnimation would
// assert on it.
void CCharView::DelayedAttack(uintptr_t key, uint32_t b) {
    const uint32_t animation = b >> 24;
    if (animation >= AV_CHAR_ANIMATIONS)
        return;
    const int32_t index = key && key != AV_SEQ_NONE ? (int32_t)(b & 0xFFFF) : -1;
    PlayAnimation(animation, (uint32_t)key, index, kInf);
    const uint32_t e = (b >> 16) & 0x7F;
    if (!e || !m_baseOpacity)
        return;
    // The streak lasts until the hit that is still to come. Only the first unfired hit trigger is
    // looked at, and if it is already due there is no streak.
    for (const CTrigger* t : m_actions.Triggers())
        if (t->m_type == kTriggerHit && !t->m_fired) {
            const double left = t->m_due - TriggerGetClock();
            if (left > 0)
                Streak(e, (float)left);
            return;
        }
}

// The negated test refuses not a number along with 0 and less. A view that has not been drawn yet
// shows no streak.
void CCharView::Streak(uint32_t streakClass, float seconds) {
    if (!(seconds > 0) || !m_drawn)
        return;
    HModel weapon = WeaponModel();
    CharViewStartStreak(weapon, streakClass, seconds);
    HandleCloseSafe(weapon);
}

// Does what an action held back until the hit trigger; other trigger types are ignored. Code 0
// lets go of what is held, 11 launches the projectile, 17 and 22 report the skill as done.
void CCharView::Complete(uint32_t triggerType, AvActionChar* action) {
    if (triggerType != kTriggerHit)
        return;
    switch (action->code) {
    case 0:
        DropHeld();
        return;
    case 11:
        LaunchProjectile(*action);
        return;
    case 17:
    case 22: {
        CharViewSkillEnd done{m_agent, m_skillId};
        AvBroadcast(AV_MSG_SKILL_DONE, (uintptr_t)&done, 0);
        return;
    }
    default:
        return;
    }
}

// The print goes to the foot's attach point, or to the character's own position when the model,
// its size or the attach point is missing.
void CCharView::Footprint(uint32_t foot) {
    Coord3f at = m_position;
    Coord3f point;
    if (m_size[0][0] > 0 && m_model && AvGetAttachPoint(m_model, foot ? kFootAttach1 : kFootAttach0, &point))
        at = point;
    CharViewGetOutlet()->Footprint(m_agent, {m_position.x, m_position.y, m_plane, 0}, at, m_facing, m_scale,
                                   AvFxPrintKind(CharFlags(), foot));
}

// Sends a fired trigger to its handler. What a and b mean depends on the type: an animation
// number, a foot, an agent or packed bits, as they were given to AddTrigger.
void CCharView::Fired(uint32_t type, uintptr_t a, uint32_t b) {
    switch (type) {
    case kTriggerSequenceEnd:
        // A sequence chosen since, and not yet applied, has replaced the
        // one that ended: its own end trigger comes with it. Acting on the
        // old one would undo the choice (a combat idle's end after leaving
        // combat would bring the idle back).
        if (CharFlags() & CHAR_VIEW_NEW_SEQ)
            return;
        if (a < AV_CHAR_ANIMATIONS)
            AnimationEnded((uint32_t)a);
        return;
    case CHAR_VIEW_TRIGGER_DELAYED_ATTACK:
        DelayedAttack(a, b);
        return;
    case kTriggerFootstep:
        CharViewGetOutlet()->Footstep(m_agent, (uint32_t)a);
        Footprint((uint32_t)a);
        return;
    case kTriggerHitFlash:
        SetCharFlag(CHAR_VIEW_HIT_FLASH, false);
        if (m_model)
            ModelRemoveTextureId(m_model, CHAR_VIEW_HIT_FLASH_TEXTURE);
        return;
    case 5:
        DelayedSkill(a, b);
        return;
    case CHAR_VIEW_TRIGGER_SECOND_HIT:
        HitReaction((AgentId)a, 0x10000, 0);
        return;
    case 8:
        HitPrepare();
        return;
    case 18:
        SwingSound();
        return;
    case 2:
        ArrowInHand();
        return;
    case 19: {
        float d;
        const auto w = (uint32_t)a;
        // The payload is the bit pattern of a float in the low 32 bits, so it is copied rather
        // than converted.
        std::memcpy(&d, &w, sizeof d);
        ChannelEnd(d);
        return;
    }
    case kTriggerFidget:
        Fidget();
        return;
    case kTriggerPickUp:
        ItemCollectPickups(m_agent);
        return;
    case AV_FX_LINK_END_TRIGGER:
        CharViewGetOutlet()->LinkEnded(m_agent, (uint32_t)a, b);
        return;
    default:
        return;
    }
}

// Keeps the tally of allies in combat in step; RecountAlly and the destructor correct it in the
// other cases. The combat idles 3 and 7 give way to the plain idle 2 as soon as combat ends.
void CCharView::CombatChanged(bool on) {
    if (CharFlags() & CHAR_VIEW_ALLY) {
        if (on)
            ManagerCombatTallyAdd();
        else
            ManagerCombatTallyRemove();
    }
    if (!on && (m_animation == 3 || m_animation == 7))
        PlayAnimationById(2);
}

// A visible profession wins. Only when it is 0 and the definition has one of the 0x2030 flags is
// the definition asked. A value over 255 gives 0 instead of being cut to a byte, which would turn
// 263 into 7.
uint8_t CCharView::PrimaryProfession() const {
    const uint8_t shown = m_data.m_dataVisible.primaryProfession;
    if (shown || !(m_defFlags & kDefFlagsProfession) || !s_source.defProfession)
        return shown;
    // The definitions come from data files: a profession is a byte.
    const uint32_t own = s_source.defProfession(m_defId);
    return own <= 0xFF ? (uint8_t)own : 0;
}

// Takes up a change of side. If it comes during combat the tally moves by one, so that the later
// removal, which looks at the new flag, still matches.
void CCharView::RecountAlly() {
    if (!m_agent)
        return;
    const bool ally = CountsAsAlly();
    if (ally == ((CharFlags() & CHAR_VIEW_ALLY) != 0))
        return;
    SetCharFlag(CHAR_VIEW_ALLY, ally);
    if (CharFlags() & CHAR_VIEW_COMBAT) {
        if (ally)
            ManagerCombatTallyAdd();
        else
            ManagerCombatTallyRemove();
    }
}

void CCharView::ClearSkill() {
    m_skillId = 0;
}

// Sets the goal and the rate per second, and Update does the steps: from 1 to 0.25 over 1500 ms
// the rate is -0.5. With 0 ms the value jumps, and Update finds nothing left to do.
void CCharView::SetFade(float target, uint32_t milliseconds) {
    m_alphaTarget = target;
    if (!milliseconds) {
        m_alpha = target;
        m_alphaRate = 0;
    } else {
        m_alphaRate = (target - m_alpha) / ((float)milliseconds / 1000);
    }
    SetBaseOpacity((uint8_t)(m_alpha * 255));
    SetKeepOpacity(m_baseOpacity != 255);
}

// Advances the model by one frame and keeps the shadow in step. A hidden model still moves in time
// but adds nothing to the list, and its shadow is closed, to be made anew when it shows again.
void CCharView::ShadowAndModel(bool hidden, float seconds, float scale, std::vector<HGrModel>* models) {
    bool rendered = false;
    if (hidden) {
        if (m_shadow) {
            HandleClose(m_shadow);
            m_shadow = nullptr;
        }
        ModelAnimate(m_model, seconds * scale, nullptr, 0);
        return;
    }
    const int32_t pref = s_source.prefEnum ? s_source.prefEnum(SHADOW_PREF_ENUM) : (int32_t)ShadowGetQuality();
    const float range = pref == 4 ? kShadowRangeFar : kShadowRangeNear;
    const float distance = AvGetEyeDistance(m_position);
    // The negated comparison also drops the shadow when the distance is not a number.
    const bool none = (ModelGetFileFlags(m_model) & kModelNoShadow) || m_size[0][0] <= 0 || !(distance < range) ||
                      (m_data.m_dataVisible.status & 0x1000);
    if (none) {
        if (m_shadow) {
            HandleClose(m_shadow);
            m_shadow = nullptr;
        }
    } else {
        if (!m_shadow)
            m_shadow = ShadowCreate(m_model, m_position, ManagerGetFocusAgent() == m_agent);
        ShadowUpdate(m_shadow, m_model, m_position, m_plane, seconds, scale, distance, &rendered);
    }
    // The list may already hold other models, so only those added from here on get handles of
    // their own below.
    const size_t start = models->size();
    // If the shadow's update reports that it rendered the model, the step is 0, so that the
    // frame's time is not counted twice.
    ModelAnimate(m_model, rendered ? 0 : seconds * scale, models, 0);
    // The manager owns what the views hand it.
    for (size_t i = start; i < models->size(); ++i)
        (*models)[i] = (HGrModel)HandleDuplicate((*models)[i]);
}

void CCharView::ModelChanged(HModel old) {
    CharViewGetOutlet()->ModelChanged(m_agent, old);
}

// Called for hidden views too, so that sequences and their triggers keep going. Returns true only
// when the view has a model and was not hidden.
bool CCharView::Animate(bool hidden, float seconds, std::vector<HGrModel>* models) {
    FadeByDistance(AvGetEyeDistance(m_position), ManagerTestFlags(MANAGER_FLAG_CINEMATIC));
    float s = m_animScale == 0 ? 1 : m_animScale;
    const float e = seconds * s;
    // The negated range test catches not a number as well as negative and huge steps.
    if (!(e >= 0 && e < 10000)) {
        LogMsg(LOG_ERROR, "scale=%g elapsed=%g", (double)s, (double)e);
        // The model's clock takes no step it cannot make sense of.
        s = 0;
    }
    // A choice recorded since the last frame is applied before the model steps, so that the step
    // already belongs to the new sequence.
    if (CharFlags() & (CHAR_VIEW_RESTART_SEQ | CHAR_VIEW_NEW_SEQ))
        ApplySequence();
    if (!m_model)
        return false;
    ShadowAndModel(hidden, seconds, s, models);
    m_barShown = false;
    if (hidden)
        return false;
    const float d = AvGetEyeDistance(m_position);
    const uint32_t highlight = m_flags & kViewHighlight;
    // A bar is for others only, living, outside outposts and within the distance limits. It needs
    // a highlight or lost health as well, which matches the test UpdateBar uses to skip its work.
    if (!(CharFlags() & (CHAR_VIEW_OWN | CHAR_VIEW_DEAD)) && AvMapGetKind() != AV_MAP_OUTPOST &&
        d >= CHAR_VIEW_BAR_NEAR && d <= CHAR_VIEW_BAR_FAR && ManagerIsActive() && (highlight || HealthShown() < 1.0f)) {
        // The highlight changes the texture row, so the vertices are rebuilt when it turns on or
        // off and not in each frame.
        if ((highlight != 0) != m_barHighlighted) {
            m_barHighlighted = highlight != 0;
            BuildBar();
        }
        m_barShown = true;
        DrawBar(models);
    }
    if (!m_drawn) {
        // A team colour set before the view ever drew waited for this.
        m_drawn = true;
        ApplyTeamColor();
    }
    return true;
}

}  // namespace IAgentView
