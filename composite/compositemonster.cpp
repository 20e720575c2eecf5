// Non-player characters: the class's model with its hue-shifted skin, the
// character's own composite geometry, and its scale.
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "composite/compositechoice.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"
#include "composite/data/compositecache.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"

namespace {

constexpr uint32_t DATA_FLAG_GEOMETRY = 0x4;
constexpr uint32_t DATA_FLAG_OUTPOST = 0x8000;
// Size of the id arrays. ReadGeometry stops one short of it, so at most seven ids are used.
constexpr uint32_t MAX_GEOMETRY = 8;
constexpr uint32_t MONSTER_LAYER = 1;
constexpr uint32_t OUTPOST_MODEL_FLAGS = 4;
constexpr uint32_t OUTPOST_ANIM_VARIABLE = 0xD0997AE3;
constexpr uint32_t SKIN_TEXTURE_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;

// Callbacks that supply character data. Each pointer may be null and is tested before its call;
// without one, the code goes on with zero or an empty list.
CompositeCharacterSource s_source = {};

void Name(uint32_t fileId, char16_t name[3]) {
    name[0] = name[1] = name[2] = 0;
    if (fileId && fileId <= FILE_ID_MAX_NAMED)
        FileIdToName(fileId, name);
}

// Up to 8 geometry entries of the character; more are logged and cut.
uint32_t ReadGeometry(uint32_t agent, uint32_t files[MAX_GEOMETRY]) {
    if (!s_source.enumGeometry)
        return 0;
    uint32_t count = 0, index = 0, file = 0;
    // The index is the enumerator's cursor: it starts at zero here and only the callback moves it.
    while (s_source.enumGeometry(agent, &index, &file)) {
        // Tested after an entry was fetched, so exactly seven entries pass silently and an eighth
        // brings the warning.
        if (count == MAX_GEOMETRY - 1) {
            LogMsg(LOG_WARNING,
                   "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
                   "was truncated.",
                   MAX_GEOMETRY - 1);
            break;
        }
        files[count++] = file;
    }
    return count;
}

}  // namespace

// Copies the table, so the caller's struct need not outlive the call; null clears the callbacks.
void CompositeSetCharacterSource(const CompositeCharacterSource* source) {
    s_source = source ? *source : CompositeCharacterSource{};
}

// Builds the model with the class's skin, which is taken from the cache or else loaded, shifted
// and stored. The cache key is the definition alone, without the variation, so a skin found there
// is used as it was stored. Returns null if the class has no usable model file; otherwise the
// caller owns the handle.
HModel CompositeCacheCreateMonsterModel(uint32_t agent, uint32_t definition, const float position[3]) {
    const uint32_t variation = s_source.variation ? s_source.variation(agent) : 0;
    // The low three bytes are signed: 0x64F60A05 gives hue 5, saturation 10 and brightness -10.
    // The top byte, here 100, is the scale and is left out of the shift test.
    const int8_t hue = (int8_t)variation, saturation = (int8_t)(variation >> 8), brightness = (int8_t)(variation >> 16);
    const bool shift = (variation & 0xFFFFFF) != 0;
    uint32_t modelFile = 0, skinFile = 0;
    if (s_source.definition && !s_source.definition(definition, &modelFile, &skinFile))
        LogMsg(LOG_ERROR, "Composite: character class %u unknown", definition);
    // A class naming no model file has nothing to show: no model is opened
    // under an empty name. The ids come from the server; one beyond what an
    // archive name carries names nothing.
    if (modelFile > FILE_ID_MAX_NAMED) {
        LogMsg(LOG_ERROR, "Composite: class %08x names model file %#x, which no file can be", definition, modelFile);
        return nullptr;
    }
    if (!modelFile)
        return nullptr;
    if (skinFile > FILE_ID_MAX_NAMED) {
        LogMsg(LOG_ERROR, "Composite: class %08x names skin file %#x, which no file can be", definition, skinFile);
        skinFile = 0;
    }

    HGrTexture skin = CompositeSkinCacheFind(definition);
    const bool cached = skin != nullptr;
    if (!skin && skinFile) {
        char16_t path[3];
        Name(skinFile, path);
        skin = GrTextureCreateFromFile(path, SKIN_TEXTURE_FLAGS);
    }
    const uint32_t flags = s_source.dataFlags ? s_source.dataFlags(agent) : 0;
    const uint32_t modelFlags =
        (flags & DATA_FLAG_OUTPOST) && s_source.outpost && s_source.outpost() ? OUTPOST_MODEL_FLAGS : 0;
    HGrTexture blits[6] = {skin};
    char16_t name[3];
    Name(modelFile, name);
    HModel model = nullptr;
    uint32_t files[MAX_GEOMETRY];
    const uint32_t count = (flags & DATA_FLAG_GEOMETRY) ? ReadGeometry(agent, files) : 0;
    if (count) {
        model = ModelCreateComposite(name, position, modelFlags, blits);
        if (model)
            ModelSetGeometryFileIds(model, count, files, nullptr);
    }
    // Reached when the character brings no geometry of its own, or when the composite model could
    // not be created.
    if (!model)
        model = ModelCreate(name, position, modelFlags, blits);
    if (model)
        LogMsg(LOG_NOTE, "Composite: character %u of class %08x has model %u", agent, definition, modelFile);
    if (flags & DATA_FLAG_OUTPOST)
        ModelSetAnimFlag(model, OUTPOST_ANIM_VARIABLE, 1);
    ModelSetLayer(model, MONSTER_LAYER);
    HandleCloseSafe(skin);

    // A cached skin was already shifted before it was stored, so shifting it again would add up.
    // The texture is read back from the model, which lets a class without a skin file have its
    // model's own skin shifted.
    if (!cached && (shift || skinFile)) {
        HGrTexture texture = nullptr;
        ModelGetTexture(model, 0, &texture, nullptr);
        if (shift && !texture) {
            LogMsg(LOG_ERROR,
                   "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                   definition, modelFile);
        } else if (shift) {
            // Zero leaves a channel neutral. Hue 5 becomes 0.314, saturation 10 becomes 1.1 and
            // brightness -10 becomes 0.9.
            GrTextureAdjust(texture, 0, 1.0f, (float)hue * 0.0628f, 1.0f + (float)saturation * 0.01f,
                            1.0f + (float)brightness * 0.01f);
        }
        if (texture) {
            CompositeSkinCacheStore(definition, texture);
            HandleClose(texture);
        }
    }
    return model;
}

// Wraps the model in a composite object behind a handle. The model given out is a separate
// duplicate that the caller must close. A handle is returned even when no model could be made, so
// the model output may be null.
HComposite CompositeCreateForAgent(uint32_t agent, uint32_t definition, const float position[3], HModel* model,
                                   float* scale) {
    auto* c = new CICompositeMonster;
    c->m_model = CompositeCacheCreateMonsterModel(agent, definition, position);
    // The variation word's top byte is the scale in percent.
    const uint32_t percent = (s_source.variation ? s_source.variation(agent) : 0) >> 24;
    const float s = CompositeVariationScale(percent);
    // Neither 0 nor 100 percent touches the model's scale; the caller is still told the value of
    // s.
    if (percent != 100 && percent != 0 && c->m_model)
        ModelSetScale(c->m_model, s);
    if (model)
        *model = c->m_model ? (HModel)HandleDuplicate(c->m_model) : nullptr;
    if (scale)
        *scale = s;
    return (HComposite)HandleCreate(c, "HComposite", COMPOSITE_KEY, nullptr, nullptr);
}

// Sends the geometry list to a model that already exists. Without the flag, a model or a single
// entry nothing is sent, so the model keeps what it had.
void CompositeAddAgentGeometry(HComposite composite, uint32_t agent) {
    CICompositeBase* c = CompositeFromHandle(composite);
    const uint32_t flags = s_source.dataFlags ? s_source.dataFlags(agent) : 0;
    if (!(flags & DATA_FLAG_GEOMETRY) || !c->m_model)
        return;
    uint32_t files[MAX_GEOMETRY];
    if (const uint32_t count = ReadGeometry(agent, files))
        ModelSetGeometryFileIds(c->m_model, count, files, nullptr);
}
