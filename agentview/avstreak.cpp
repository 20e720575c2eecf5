/*
 * Keeps the live streaks and draws each one's ribbon. Creating a streak reads the model's two
 * attach points, starts a ribbon from them, builds a vertex set and graphics model, and puts the
 * streak on a shared list that holds a reference of its own. Each frame's step walks that list:
 * the ribbon fades and grows, asking for the attach points through a callback, its vertices are
 * copied to the vertex set, and the streak is then dropped or its model lent to the draw list. The
 * list alone keeps a streak going, so a handle is optional.
 */
#include "agentview/avstreak.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "agentview/avseq.h"
#include "agentview/avstreakclass.h"
#include "agentview/avstreakribbon.h"
#include "base/rtl/file.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t STREAK_KEY = HandleKey("strk");
constexpr uint32_t kSolidColor = 0xFFC04040;
constexpr uint32_t kTextureFlags = 64;
constexpr uint32_t kTexOp = 7;
constexpr uint32_t kLayerFlags = 66;
constexpr uint32_t kMaterialFlags = 194;
constexpr uint32_t kRenderLayer = 2;
constexpr uint32_t kVertexBytes = 24;

class Streak : public HandleObject {
public:
    // Also runs for a streak whose ribbon failed to start, before any handle was set, which is why
    // the handles begin as null.
    ~Streak() override {
        HandleCloseSafe(m_model);
        HandleCloseSafe(m_vertexSet);
        HandleCloseSafe(m_source);
    }
    AvStreakRibbon m_ribbon;
    HGrDynaset m_vertexSet = nullptr;
    HGrModel m_model = nullptr;
    HModel m_source = nullptr;
    uint32_t m_indexCount = 0;
};

std::list<Streak*>& Active() {
    static std::list<Streak*> list;
    return list;
}

// The ribbon's callback; user is the Streak that StreakStepAll passes along. A false answer ends
// the ribbon on that step, even with segments still fading.
bool SourcePoints(void* user, Coord3f points[2]) {
    // A model whose file lost its attach points is treated as gone.
    return AvGetAttachPoints(static_cast<Streak*>(user)->m_source, STREAK_ATTACH_KEY, 2, points) != 0;
}

// A file id of 0 means no texture file and gives a solid texture; the class's colour adjustment
// applies to both. The caller closes the returned handle.
HGrTexture MakeTexture(const AvStreakClass& c) {
    HGrTexture texture;
    if (c.textureFileId) {
        char16_t name[3];
        FileIdToName(c.textureFileId, name);
        texture = GrTextureCreateFromFile(name, kTextureFlags);
    } else {
        texture = GrTextureCreateSolidEx(kSolidColor, kTextureFlags);
    }
    if (texture)
        GrTextureAdjust(texture, 0, 1, c.hue, c.saturation, c.value);
    return texture;
}

void MakeGraphics(Streak* s, const AvStreakClass& c) {
    s->m_vertexSet = GrDynasetCreate(STREAK_VERTEX_FVF, 0);
    HGrTexture texture = MakeTexture(c);
    const uint32_t op = kTexOp, layerFlags = kLayerFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, 0);
    HGrGeometry geometry = (HGrGeometry)s->m_vertexSet;
    s->m_model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // These two are needed only to build the model, while the vertex set stays open because Upload
    // writes to it on every step.
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    if (s->m_model) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        // The vertices are attach point positions copied as they are, so the model takes an
        // identity transform. The push and pop leave the caller's world transform as it was.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(s->m_model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetLayer(s->m_model, kRenderLayer);
    }
}

// The whole ribbon under one lock: every step fades every segment.
void Upload(Streak* s) {
    const AvStreakRibbon& r = s->m_ribbon;
    const uint32_t count = (uint32_t)r.segments.size() * 6;
    // Segments are reused but never removed, so the count only grows, and the indices, which just
    // number the vertices in order, change only with it. Five segments give indices 0 to 29.
    if (count != s->m_indexCount) {
        std::vector<uint16_t> indices(count);
        for (uint32_t i = 0; i < count; ++i)
            indices[i] = (uint16_t)i;
        GrDynasetSetIndices(s->m_vertexSet, count, indices.data());
        s->m_indexCount = count;
    }
    auto* out = static_cast<uint8_t*>(GrDynasetLockVertices(s->m_vertexSet, count));
    for (const AvStreakSegment& segment : r.segments) {
        for (const AvStreakVertex& v : segment) {
            // Only the alpha of the colour is the streak's; white lets the
            // texture's colour through.
            const uint32_t color = v.alpha << 24 | 0xFFFFFF;
            // One vertex is 12 bytes of position, 4 of colour and 8 of texture coordinates, 24 in
            // all, and must agree with STREAK_VERTEX_FVF. An alpha of 128 gives the colour
            // 0x80FFFFFF.
            std::memcpy(out + 0, &v.pos.x, 4);
            std::memcpy(out + 4, &v.pos.y, 4);
            std::memcpy(out + 8, &v.pos.z, 4);
            std::memcpy(out + 12, &color, 4);
            std::memcpy(out + 16, &v.u, 4);
            std::memcpy(out + 20, &v.v, 4);
            out += kVertexBytes;
        }
    }
    GrDynasetUnlockVertices(s->m_vertexSet, &r.boundsMin, &r.boundsMax);
}

Streak* FromHandle(HStreak streak) {
    return static_cast<Streak*>(HandleLookup(streak, STREAK_KEY));
}

}  // namespace

HStreak StreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags) {
    ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    // The negated comparison also refuses a duration that is not a number.
    if (!model || !(duration > 0))
        return nullptr;
    // Attack times come from the server: a minute or more is shortened
    // rather than trusted.
    duration = std::min(duration, AV_STREAK_MAX_DURATION);
    Coord3f points[2];
    if (!AvGetAttachPoints(model, STREAK_ATTACH_KEY, 2, points))
        return nullptr;
    const AvStreakClass c = AvStreakClassGet(streakClass);
    auto* s = new Streak;
    if (!AvStreakRibbonInit(&s->m_ribbon, c.segments, c.lifetime, c.alpha, duration, points)) {
        delete s;
        return nullptr;
    }
    s->m_source = (HModel)HandleDuplicate(model);
    MakeGraphics(s, c);
    // This reference is the active list's; StreakStepAll or StreakShutdown gives it back.
    s->AddRef();
    Active().push_back(s);
    if (flags & STREAK_FLAG_NO_HANDLE)
        return nullptr;
    return (HStreak)HandleCreate(s, "IAgentView::CStreak", STREAK_KEY, nullptr, nullptr);
}

bool StreakStepAll(float seconds, std::vector<HGrModel>* drawList) {
    // The list may arrive with other models in it, so only those from here on get the frustum:
    // with 5 present and 2 streaks appended, the call takes 2 models from index 5.
    const size_t first = drawList->size();
    auto& active = Active();
    for (auto it = active.begin(); it != active.end();) {
        Streak* s = *it;
        const bool finished = AvStreakRibbonStep(&s->m_ribbon, seconds, SourcePoints, s);
        Upload(s);
        if (finished) {
            // Off the list before the release, which may destroy the streak; erase already yields
            // the next entry.
            it = active.erase(it);
            s->Release();
            continue;
        }
        // As the models' own animation does, the list borrows the model for
        // the frame: a streak that lives holds it.
        if (s->m_model)
            drawList->push_back(s->m_model);
        ++it;
    }
    const size_t added = drawList->size() - first;
    // Without a device (a program that draws nothing) there is no frame.
    if (added && GrDeviceExists())
        GrModelsSetFrustum((uint32_t)added, drawList->data() + first);
    return added != 0;
}

void StreakShutdown() {
    auto& active = Active();
    while (!active.empty()) {
        Streak* s = active.front();
        active.pop_front();
        s->Release();
    }
}

uint32_t StreakActiveCount() {
    return (uint32_t)Active().size();
}

HGrDynaset StreakGetVertexSet(HStreak streak) {
    return FromHandle(streak)->m_vertexSet;
}

HGrModel StreakGetModel(HStreak streak) {
    return FromHandle(streak)->m_model;
}

bool StreakGetActive(uint32_t index, HModel* source, float* duration) {
    // The duration is worked back from the rate, so it is the shortened one: 30 segments at 15 a
    // second give 2 seconds. The source handle remains the streak's own.
    for (Streak* s : Active())
        if (!index--) {
            *source = s->m_source;
            *duration = (float)s->m_ribbon.maxSegments / s->m_ribbon.createRate;
            return true;
        }
    return false;
}
