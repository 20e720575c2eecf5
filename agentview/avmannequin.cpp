/*
 * Keeps a small table of posed character models that belong to no agent view. A placement is only
 * stored when it is set, and the next AvMannequinCreate applies it, so it has to be set before the
 * creation that should show it. Rendering then animates each model near the eye and adds its parts
 * to the caller's draw list.
 */
#include "agentview/avmannequin.h"

#include <cmath>
#include <memory>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/model/mdlhandle.h"

namespace {

constexpr uint32_t kCreateFlags = COMPOSITE_CREATE_MODEL_FLAGS;
constexpr uint32_t kStandAnimation = 0x8985FC38;
constexpr float kScale = 2.5f;

struct Mannequin {
    float direction[2] = {1, 0};
    float position[3] = {0, 0, 0};
    // Where the model stands: a placement waits for the next creation.
    float standing[3] = {0, 0, 0};
    HCompositePlayer m_composite = nullptr;
    HModel m_model = nullptr;

    // Leaves position and direction alone, so a mannequin created again stands where it was last
    // placed.
    void Close() {
        HandleCloseSafe(m_composite);
        HandleCloseSafe(m_model);
        m_composite = nullptr;
        m_model = nullptr;
    }
};

std::vector<std::unique_ptr<Mannequin>> s_mannequins;
AvMannequinFileQueue s_fileQueue;

// Keeps a stray index from growing the table, so it has to pass before GetOrCreate is called.
bool IndexHeld(uint32_t index, const char* what) {
    if (index < AV_MANNEQUINS)
        return true;
    LogMsg(LOG_ERROR, "Agent view: mannequin %u refused (%s)", index, what);
    return false;
}

Mannequin* Find(uint32_t index) {
    return index < s_mannequins.size() ? s_mannequins[index].get() : nullptr;
}

// Entries are held by pointer, so a Mannequin keeps its address when the table grows.
Mannequin* GetOrCreate(uint32_t index) {
    if (s_mannequins.size() <= index)
        s_mannequins.resize(index + 1);
    if (!s_mannequins[index])
        s_mannequins[index] = std::make_unique<Mannequin>();
    return s_mannequins[index].get();
}

}  // namespace

void AvMannequinSetFileQueue(AvMannequinFileQueue queue) {
    s_fileQueue = queue;
}

// The arguments are checked before the old model is closed, so a refused call leaves the existing
// mannequin standing. With a count of 0 the arrays may be null.
void AvMannequinCreate(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* compositeIds,
                       const uint16_t* dyes, const uint8_t* tints) {
    if (!IndexHeld(index, "create"))
        return;
    if (count && (!compositeIds || !dyes || !tints)) {
        LogMsg(LOG_ERROR, "Agent view: mannequin %u refused, %u items without their values", index, count);
        return;
    }
    Mannequin* m = GetOrCreate(index);
    m->Close();
    m->m_composite = CompositePlayerCreate(kCreateFlags, 0, appearance, m->position, &m->m_model, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        CompositeSetItem(m->m_composite, compositeIds[i], dyes[i], tints[i]);
    if (count && s_fileQueue) {
        TArray<uint32_t> files;
        CompositeGetManifest(count, compositeIds, &files);
        if (files.Count())
            s_fileQueue(files.Count(), files.Ptr(), AV_MANNEQUIN_DOWNLOAD_FLAGS);
    }
    if (m->m_model) {
        const float forward[3] = {m->direction[0], m->direction[1], 0};
        ModelSetPositionForward(m->m_model, m->position, forward);
        ModelPlayAnim(m->m_model, kStandAnimation, 0);
        ModelSetScale(m->m_model, kScale);
        // Copied only once a model exists, so the range test in AvMannequinRender measures from
        // where it really stands.
        std::copy(m->position, m->position + 3, m->standing);
    }
}

void AvMannequinRelease(uint32_t index) {
    if (Mannequin* m = Find(index))
        m->Close();
}

void AvMannequinSetPlacement(uint32_t index, const float position[3], const float direction[2]) {
    if (!IndexHeld(index, "placement"))
        return;
    const bool finite = std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]) &&
                        std::isfinite(direction[0]) && std::isfinite(direction[1]);
    // A direction of (0, 0) gives no heading to face, so the whole placement is refused and the
    // earlier one kept.
    if (!finite || (direction[0] == 0 && direction[1] == 0)) {
        LogMsg(LOG_ERROR, "Agent view: mannequin %u placement refused", index);
        return;
    }
    Mannequin* m = GetOrCreate(index);
    std::copy(position, position + 3, m->position);
    std::copy(direction, direction + 2, m->direction);
}

void AvMannequinRender(const Coord3f& eye, std::vector<HGrModel>* drawList) {
    const float range = AV_MANNEQUIN_RANGE * AV_MANNEQUIN_RANGE;
    for (const auto& m : s_mannequins) {
        if (!m || !m->m_model)
            continue;
        const float dx = m->standing[0] - eye.x, dy = m->standing[1] - eye.y, dz = m->standing[2] - eye.z;
        // Compares squares, which saves the root. The negated form also skips the mannequin when
        // the eye position is NaN.
        if (!(dx * dx + dy * dy + dz * dz < range))
            continue;
        const size_t start = drawList->size();
        ModelAnimate(m->m_model, 0, drawList, 0);
        // The list's owner closes every handle in it, as ManagerRender does, so the ones
        // ModelAnimate added are replaced by duplicates.
        for (size_t i = start; i < drawList->size(); ++i)
            (*drawList)[i] = (HGrModel)HandleDuplicate((*drawList)[i]);
    }
}

void AvMannequinShutdown() {
    for (auto& m : s_mannequins)
        if (m)
            m->Close();
    s_mannequins.clear();
    s_mannequins.shrink_to_fit();
}

// The handle still belongs to the mannequin and is closed by the next create, release or shutdown.
HCompositePlayer AvMannequinGetComposite(uint32_t index) {
    const Mannequin* m = Find(index);
    return m ? m->m_composite : nullptr;
}

HModel AvMannequinGetModel(uint32_t index) {
    const Mannequin* m = Find(index);
    return m ? m->m_model : nullptr;
}
