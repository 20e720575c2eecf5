// Model bytes through ModelCreate (as a disk file), then a run of link,
// unlink, play, blend, alpha, placement, collision, material (effect ids,
// display mode, shader parameters), rebuild and animate calls on
// two instances of it and one of a file that is not there. Input: u16
// size, that many bytes of a full model container, then the calls. Each
// instance's parts (meshes, then clouds, cloths, lightnings and streaks)
// must match what it built.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlinst.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

float Unit(ByteReader& r) {
    return (float)r.U8() / 255.0f;
}

const std::string& Path() {
    static std::string path = "/tmp/tq-model-inst-fuzz-" + std::to_string(getpid()) + ".mdl";
    return path;
}

// The program always has its archive open: spawned archive names look there
// (and find nothing).
void OpenEmptyArchive() {
    std::string path = "/tmp/tq-model-inst-fuzz-" + std::to_string(getpid()) + ".dat";
    unlink(path.c_str());
    std::u16string wide(path.begin(), path.end());
    int error = 0;
    HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        __builtin_trap();
    unlink(path.c_str());
    ArchiveAutoFlush(FileGetIoObject(archive), false);
    ArchiveSetDefault(archive);
}

// A loaded instance draws every part it built, each with a material; an
// instance that is not loaded holds none.
void CheckParts(HModel model) {
    ModelInst* inst = ModelInstFrom(model);
    size_t fx = (size_t)inst->m_fxCounts[0] + inst->m_fxCounts[1] + inst->m_fxCounts[2] + inst->m_fxCounts[3];
    CHECK(inst->m_clouds.size() == inst->m_fxCounts[0] && inst->m_cloths.size() == inst->m_fxCounts[1] &&
          inst->m_lightnings.size() == inst->m_fxCounts[2] && inst->m_streaks.size() == inst->m_fxCounts[3]);
    if (!(inst->flags & MODEL_FLAG_LOADED)) {
        CHECK(inst->m_partDrawn.empty() && !fx);
        return;
    }
    CHECK(inst->m_partDrawn.size() == inst->m_meshParts + fx);
    for (HGrMaterial m : inst->m_partDrawn)
        CHECK(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    static bool stacks = (GrTransformStacksInit(), OpenEmptyArchive(), ModelImpostorsInitialize(true), true);
    (void)stacks;
    ByteReader r(data, size);
    uint32_t length = r.U16();
    if (!r.Ok() || length > size - 2)
        return 0;
    FILE* f = fopen(Path().c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data + 2, 1, length, f);
    fclose(f);
    std::u16string name(Path().begin(), Path().end());
    const float at[3] = {0, 0, 0};
    HModel models[3] = {ModelCreateDefault(name.c_str(), at), ModelCreate(name.c_str(), at, MODEL_FLAG_MATERIALS_TESTED, nullptr),
                        ModelCreateDefault(u"/nonexistent/tq-model.mdl", at)};
    for (HModel m : models)
        CheckParts(m);
    TArray<uint32_t> keys;
    ModelGetAttachKeys(models[0], &keys);
    std::vector<uint32_t> ids;
    ModelGetSequenceIds(models[0], &ids);
    std::vector<HGrModel> queue;
    r = ByteReader(data + 2 + length, size - 2 - length);
    for (int steps = 0; steps < 200 && r.Remaining(); ++steps) {
        uint8_t op = r.U8();
        HModel m = models[(op >> 6) % 3];
        HModel other = models[((op >> 6) + 1) % 3];
        uint32_t which = r.U8();
        uint32_t key = keys.Count() && (which & 1) ? keys[which % keys.Count()] : which;
        switch (op & 0x0F) {
        case 0:
            ModelLink(m, key, other, r.U8() & 0x1F);
            break;
        case 1:
            ModelUnlink(m, key, other);
            break;
        case 2:
            ModelPlayAnim(m, ids.size() && (which & 2) ? ids[which % ids.size()] : r.U32(), r.U8() & 0x1F);
            break;
        case 3: {
            float blend = Unit(r) * 2, ratio = (r.U8() + 1) / 256.0f;
            if (!ids.empty())
                ModelBlendSequence(m, which % (uint32_t)ids.size(), Unit(r) * 3, blend, blend * Unit(r) * 0.45f,
                                   blend * Unit(r) * 0.45f, ratio);
            break;
        }
        case 4:
            ModelSetAlphaValue(m, which, r.U8() & 1);
            break;
        case 5: {
            const float p[3] = {Unit(r) * 200 - 100, Unit(r) * 200 - 100, Unit(r) * 50};
            const float fw[3] = {std::cos(Unit(r) * 6.3f), std::sin(Unit(r) * 6.3f), 0}, up[3] = {0, 0, -1};
            ModelSetPosition(m, p, fw, up);
            break;
        }
        case 6: {
            Coord3f p = {Unit(r) * 200 - 100, Unit(r) * 200 - 100, 0};
            float height = 0;
            ModelGetLayerHeight(m, &p, 1 + which % 4, Unit(r) * 10, &height);
            HGrGeoset set = nullptr;
            uint32_t checksum = 0, changed = 0;
            ModelCollideLayer(m, &p, 1 + which % 4, Unit(r) * 10, &set, &checksum, &changed);
            HandleCloseSafe(set);
            break;
        }
        case 7: {
            Coord3f o = {Unit(r) * 200 - 100, Unit(r) * 200 - 100, -500}, d = {0, 0, 1};
            float distance = 1000;
            uint32_t layer = 0;
            ModelRayTestLayers(m, &o, &d, Unit(r) * 5, &distance, &layer);
            break;
        }
        case 8: {
            TArray<Coord3f> points, directions;
            ModelFindAttachPoints(m, key, &points, &directions);
            Coord3f marker;
            float radius;
            ModelGetMarkerPoint(m, 2, &marker, &radius);
            break;
        }
        case 9:
            ModelAddAnimLayer(m, ids.size() ? ids[which % ids.size()] : which, Unit(r), r.U8() & 0x1F);
            break;
        case 10:
            ModelSetTargetAlpha(m, which);
            break;
        case 11:
            if (r.U8() & 1)
                ModelAddTextureId(m, which);
            else
                ModelRemoveTextureId(m, which);
            break;
        case 12:
            ModelSetMaterialDisplay(m, which % 4);
            break;
        case 13: {
            const float value[4] = {Unit(r), Unit(r), Unit(r), Unit(r)};
            ModelSetShaderParam(m, which % 4, value);
            break;
        }
        case 14:
            // The second instance made again: its geometry is built already.
            HandleClose(models[1]);
            models[1] = ModelCreate(name.c_str(), at, which & 0x7, nullptr);
            CheckParts(models[1]);
            break;
        case 15:
            // Half the time a debug display and the sound files; else the
            // step below, which the other ops leave to this one.
            if (op & 0x10) {
                ModelSetDebugDisplay(m, which % 12);
                TArray<const char16_t*> files;
                ModelGetSoundFiles(m, which % 4, &files);
                break;
            }
            [[fallthrough]];
        default: {
            // The eye walks out along x over the model clock: near models,
            // impostors and the cross-fade between, with the image refresh.
            const float seconds = Unit(r) * 0.5f;
            ModelAdvanceTime(seconds);
            MdlImpostorRefresh(ModelClockTicks(), 0, true);
            ModelViewSet((float)which * 8.0f, 0, 0, -1, 0, 0);
            queue.clear();
            ModelAnimate(m, seconds, &queue, r.U8() & 0x1F);
            for (HGrModel g : queue)
                CHECK(g);
            break;
        }
        }
    }
    for (HModel m : models)
        HandleClose(m);
    CHECK(ModelLiveInstanceCount() == 0);
    return 0;
}
