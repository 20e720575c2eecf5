// The skill image: one skill's icon wherever the game shows a skill, with
// the states drawn over it. Its icons come from one process-wide texture
// cache that the game frame keeps alive across the game views.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "ui/game/controls/gmctltexcache.h"

constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME = 0x1000;
constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000;

enum : uint32_t {
    GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE = 70,
    GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL = 71,  // first: GmSkImageIconModel*
    GM_CTL_SKILL_IMAGE_MSG_SET_AGENT = 72,
    GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE = 73,  // first: const uint32_t[2] {charged, required} or null
    GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER = 74,  // first: const float* seconds
    GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_0 = 75,
    GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED = 76,
    GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS = 77,  // first: const float[2] {value, total} or null
    GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4 = 78,
    GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_5 = 79,
    GM_CTL_SKILL_IMAGE_MSG_SET_KEY = 80,
    GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8 = 81,
    GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9 = 82,
    GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_10 = 83,
    GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK = 84,  // first: const float[2] {remaining, total} or null
    GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14 = 85,
    GM_CTL_SKILL_IMAGE_MSG_SET_IDLE = 86,
    GM_CTL_SKILL_IMAGE_MSG_SET_SKILL = 87,
};

// Overlay children by code.
enum : int32_t {
    SKILL_IMAGE_CHILD_MARK = 0,
    SKILL_IMAGE_CHILD_ADRENALINE = 1,
    SKILL_IMAGE_CHILD_CAPTURE = 2,
    SKILL_IMAGE_CHILD_PROGRESS = 3,
    SKILL_IMAGE_CHILD_COVER = 4,
    SKILL_IMAGE_CHILD_IMAGE_5 = 5,
    SKILL_IMAGE_CHILD_KEY = 6,
    SKILL_IMAGE_CHILD_PENDING = 7,
    SKILL_IMAGE_CHILD_IMAGE_8 = 8,
    SKILL_IMAGE_CHILD_PULSE = 9,
    SKILL_IMAGE_CHILD_MARK_10 = 10,
    SKILL_IMAGE_CHILD_IDLE = 11,
    SKILL_IMAGE_CHILD_CLOCK = 12,
    SKILL_IMAGE_CHILD_REQUIREMENTS = 13,
    SKILL_IMAGE_CHILD_IMAGE_14 = 14,
};

constexpr uint32_t SKILL_IMAGE_GEOSETS = 12;
constexpr uint32_t SKILL_IMAGE_KEY_NONE = 117;
constexpr uint32_t SKILL_IMAGE_COMBO_NONE = 6;
constexpr uint32_t SKILL_IMAGE_WEAPON_NONE = 9;
constexpr uint32_t SKILL_IMAGE_FRAMES_ART = 265556;
constexpr uint32_t SKILL_IMAGE_EMPTY_ART = 265559;

struct GmSkImageIconModel {
    HGrModel model;
    float x0, y0, x1, y1;
};

// The fields of a skill's row the image reads.
struct GmSkImageRow {
    uint32_t type;
    uint32_t flags;
    uint32_t profession;
    uint32_t combo;              // the combo the skill provides
    uint32_t comboRequirement;   // low 5 bits
    uint32_t weaponRequirement;  // bits 0x1 to 0x80
};

// What the image asks of the skill table, the archive, the device, the
// agents and the items; the program installs the real ones
// (ui/game/default), tests their own. A null entry answers nothing.
struct GmSkImageServices {
    // False: the id is past the table.
    bool (*row)(uint32_t skill, GmSkImageRow* out);
    uint32_t (*iconFileId)(uint32_t skill);
    bool (*archiveHasFile)(uint32_t fileId);
    uint32_t (*deviceCaps)();
    uint32_t (*controlledAgent)();
    uint32_t (*targetAgent)();
    bool (*agentValid)(uint32_t agent);
    uint32_t (*allegiance)(uint32_t agent);
    uint32_t (*comboState)(uint32_t agent);
    uint32_t (*status)(uint32_t agent);
    bool (*isObserver)();
    uint32_t (*agentInventory)(uint32_t agent);
    // The item type of the weapon in the agent's equipment slot 0; false:
    // none.
    bool (*weaponItemType)(uint32_t agent, uint32_t* itemType);
};
void GmSkImageSetServices(const GmSkImageServices* services);
const GmSkImageServices& GmSkImageGetServices();

int32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A quad over the rectangle {x0, y0, x1, y1} showing the texture rectangle
// at pos of size (v runs down the texture as y runs up), on the interface's
// render layer.
HGrModel SkillImageCreateQuad(const float rect[4], HGrMaterial material, const Coord2f& texPos,
                              const Coord2f& texSize);
// The progress colour of a skill (ARGB) as the image with those styles
// shows it.
uint32_t SkillImageGetTypeColor(uint32_t skill, uint32_t styles);
// The frames-texture cell of a skill as the image with those styles shows
// it.
uint32_t SkillImageGetGeoset(uint32_t skill, uint32_t styles);
// The overlay evaluation of an image: the required combo and whether it is
// unmet; the weapon it needs and whether it is unmet.
void SkillImageGetComboRequirement(uint32_t skill, uint32_t agent, uint32_t* index, bool* unmet);
void SkillImageGetWeaponRequirement(uint32_t skill, uint32_t agent, uint32_t* index, bool* unmet);
uint32_t SkillImageGetProvidedCombo(uint32_t skill);

namespace Controls {

class SkillImage {
public:
    FrameId m_frameId;
    uint32_t desaturated;
    HGrMaterial material;
    HGrModel iconModel;
    uint32_t skill;
    uint32_t m_skillIconFileId;
    uint32_t idle;
    uint32_t agent;

    // Class resources.
    static HGrTexture sm_desaturationFallbackTexture;
    static HGrTexture sm_framesTexture;
    static HGrMaterial sm_emptySkillMaterial;
    static HGrMaterial sm_emptySkillDesaturatedMaterial;
    static HGrGeoset sm_iconGeosets[SKILL_IMAGE_GEOSETS];

    // The icon cache, alive while its reference count is not 0.
    static TextureCache* s_iconTextureCache;
    static uint32_t s_iconTextureCacheReferenceCount;
};

}  // namespace Controls

// Icons kept idle after the game view goes.
constexpr uint32_t SKILL_IMAGE_CACHE_TRIM_LIMIT = 100;
// What announcements may fill the cache up to: an icon for every skill the
// table can hold.
constexpr uint32_t SKILL_IMAGE_CACHE_PRELOAD_LIMIT = 4096;

void SkillImageCacheAddRef();
void SkillImageCacheRelease();
// The icons a map announces while it loads; an id that names no file is
// dropped.
void SkillImageCachePreload(uint32_t count, const uint32_t* fileIds);
void SkillImageCacheTrim();
