#include "agentview/avcharappearance.h"

#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlpreload.h"

namespace {

CharViewAppearanceSetItem s_setItem = nullptr;

void SetItem(HComposite composite, const CharViewAppearanceEntry& e) {
    if (s_setItem)
        s_setItem((HCompositePlayer)composite, e.id, e.dye, e.tint);
    else
        CompositeSetItem((HCompositePlayer)composite, e.id, e.dye, e.tint);
}

// The entry's model linked at its own attach id; false while its file is
// not loaded yet. The link holds the model, so our handle goes.
bool LinkModel(HModel model, uint32_t fileId, const float position[3]) {
    char16_t name[3];
    FileIdToName(fileId, name);
    if (!model || !ModelPreload(name))
        return false;
    HModel child = ModelCreateDefault(name, position);
    if (!child)
        return false;
    // A file the archive lacks passes the preload but draws nothing.
    if (!ModelIsLoaded(child)) {
        HandleClose(child);
        return false;
    }
    const bool linked = ModelLink(model, ModelGetAttachId(child), child, 0) != 0;
    HandleClose(child);
    return linked;
}

}  // namespace

bool CharViewAppearanceEntryOf(uint32_t packed, uint32_t value, CharViewAppearanceEntry* out) {
    *out = {};
    // The server sends entries without an id; the composite takes none.
    const uint32_t id = packed & 0xFFFF;
    if (!id)
        return false;
    const uint32_t tint = packed >> 16;
    out->id = id;
    out->dye = (uint16_t)value;
    // A tint beyond a byte is the most the dye takes, not a wrapped one.
    out->tint = tint ? (uint8_t)std::min<uint32_t>(tint, 0xFF) : CHAR_VIEW_APPEARANCE_DEFAULT_TINT;
    return true;
}

void CharViewDressAppearance(const CharViewSource& source, AgentId agent, HComposite composite, HModel model,
                             const float position[3]) {
    if (!composite || !source.appearanceParams || !source.appearanceValue)
        return;
    for (uint32_t entry = 0; entry < CHAR_VIEW_APPEARANCE_ENTRIES; ++entry) {
        CharViewAppearanceEntry e;
        if (!CharViewAppearanceEntryOf(source.appearanceParams(agent, entry), source.appearanceValue(agent, entry),
                                       &e))
            continue;
        if (entry == CHAR_VIEW_APPEARANCE_MODEL_ENTRY && LinkModel(model, e.id, position))
            continue;
        SetItem(composite, e);
    }
}

void CharViewSetAppearanceSetItem(CharViewAppearanceSetItem proc) {
    s_setItem = proc;
}
