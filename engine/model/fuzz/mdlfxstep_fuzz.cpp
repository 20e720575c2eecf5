// Effect-bearing model bytes through ModelCreate (as a disk file), then a
// run of clock advances, animation steps, links, visibility words, sound
// variables, anchor points, stops, placements and sequence plays on two
// instances of the file. Input: u16 size, that many bytes of a full model
// container, then the calls.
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
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"

// Stores the container as a disk file, creates two instances from it and steps them with the
// remaining bytes, each step's first byte choosing the instance and the call. Both instances are
// checked after every step, because a link or unlink involves the pair. Process-wide settings are
// put back and both handles closed before the live instance count must be zero.
#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

// Maps a byte to 0 through 1, both ends included: 51 gives 0.2. Callers scale and shift it, so
// Unit * 400 - 200 spans -200 to 200.
float Unit(ByteReader& r) {
    return (float)r.U8() / 255.0f;
}

const std::string& Path() {
    static std::string path = "/tmp/tq-model-fxstep-fuzz-" + std::to_string(getpid()) + ".mdl";
    return path;
}

// Spawned archive names look in the program's archive (and find nothing).
void OpenEmptyArchive() {
    std::string path = "/tmp/tq-model-fxstep-fuzz-" + std::to_string(getpid()) + ".dat";
    // Removes a file left under the same process id, so the archive starts empty.
    unlink(path.c_str());
    std::u16string wide(path.begin(), path.end());
    int error = 0;
    HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        __builtin_trap();
    // On a POSIX system the open file outlives its name, so nothing stays in /tmp. The handle is
    // kept open because the archive is the default for the whole process.
    unlink(path.c_str());
    ArchiveAutoFlush(FileGetIoObject(archive), false);
    ArchiveSetDefault(archive);
}

// What the steps keep: a word of visibility bits and no more attach
// children than links and spawns made.
void CheckInstance(HModel model) {
    ModelInst* inst = ModelInstFrom(model);
    size_t children = 0;
    for (const ModelAttachState& at : inst->attach)
        children += at.children.size();
    CHECK(children == inst->m_linkedCount);
    CHECK(inst->m_cloudTicks >= 0);
    CHECK(inst->m_clouds.size() == inst->m_fxCounts[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    static bool stacks = (GrTransformStacksInit(), OpenEmptyArchive(), true);
    (void)stacks;
    ByteReader r(data, size);
    uint32_t length = r.U16();
    // Ok is tested first: it fails for an input under two bytes, where size - 2 would wrap to a
    // huge value.
    if (!r.Ok() || length > size - 2)
        return 0;
    FILE* f = fopen(Path().c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data + 2, 1, length, f);
    fclose(f);
    std::u16string name(Path().begin(), Path().end());
    const float at[3] = {0, 0, 0};
    HModel models[2] = {ModelCreateDefault(name.c_str(), at), ModelCreateDefault(name.c_str(), at)};
    TArray<uint32_t> keys;
    // Keys and sequence ids are read from the first instance only and serve both, since both come
    // from the same file.
    ModelGetAttachKeys(models[0], &keys);
    std::vector<uint32_t> ids;
    ModelGetSequenceIds(models[0], &ids);
    std::vector<HGrModel> queue;
    // A new reader starts behind the container: with size 100 and length 60, 38 bytes are left for
    // the calls.
    r = ByteReader(data + 2 + length, size - 2 - length);
    // The cap of 200 steps bounds the time one input can take.
    for (int steps = 0; steps < 200 && r.Remaining(); ++steps) {
        uint8_t op = r.U8();
        // Bit 7 picks the instance and the low four bits the call; bits 5 and 6 matter only to the
        // animation step. 0xEB animates models[1] with a long step and no queue.
        HModel m = models[(op >> 7) & 1], other = models[((op >> 7) & 1) ^ 1];
        ModelInst* inst = ModelInstFrom(m);
        switch (op & 0x0F) {
        case 0:
            ModelAdvanceTime(Unit(r) * 30.0f);
            break;
        case 1: {
            uint32_t which = r.U8();
            // A file without attach keys still gets the call, with the raw byte as a key it may
            // not know.
            uint32_t key = keys.Count() ? keys[which % keys.Count()] : which;
            ModelLink(m, key, other, r.U8() & 0x1F);
            break;
        }
        case 2: {
            uint32_t which = r.U8();
            ModelUnlink(m, keys.Count() ? keys[which % keys.Count()] : which, other);
            break;
        }
        case 3:
            // Written straight into the instance, so any 32-bit pattern can occur, whatever the
            // file holds.
            inst->m_visibility = r.U32();
            break;
        case 4:
            ModelSetSoundVar(m, r.U8() % 8, (int32_t)r.U32());
            break;
        case 5: {
            const float p[4] = {Unit(r) * 400 - 200, Unit(r) * 400 - 200, Unit(r) * 100 - 50, 1};
            ModelSetShaderParam(m, 1 + (r.U8() & 1), p);
            break;
        }
        case 6: {
            float left = ModelStopEffects(m, r.U8() & 1);
            // Infinity would pass; a negative or NaN time does not.
            CHECK(left >= 0 && !std::isnan(left));
            break;
        }
        case 7: {
            const float p[3] = {Unit(r) * 200 - 100, Unit(r) * 200 - 100, Unit(r) * 50};
            // Cosine and sine take separate bytes, so the forward vector need not have unit
            // length. The braces fix the order in which the bytes are read.
            const float fw[3] = {std::cos(Unit(r) * 6.3f), std::sin(Unit(r) * 6.3f), 0}, up[3] = {0, 0, -1};
            ModelSetPosition(m, p, fw, up);
            break;
        }
        case 8: {
            uint32_t which = r.U8();
            ModelPlayAnim(m, ids.size() ? ids[which % ids.size()] : which, r.U8() & 0x1F);
            break;
        }
        case 9:
            ModelSetWind(Unit(r) * 100 - 50, Unit(r) * 100 - 50, Unit(r) * 100 - 50);
            break;
        case 10:
            ModelSetClothOverrides(Unit(r) * 4 - 1, r.U8() % 40);
            break;
        // Values 11 to 15 all land here, so animation comes up more often than any other call.
        default: {
            queue.clear();
            // Mostly frame-sized steps, sometimes long ones.
            float seconds = (op & 0x40) ? Unit(r) * 5.0f : Unit(r) * 0.05f;
            ModelAnimate(m, seconds, (op & 0x20) ? nullptr : &queue, r.U8() & 0x1F);
            for (HGrModel g : queue)
                CHECK(g);
            break;
        }
        }
        CheckInstance(models[0]);
        CheckInstance(models[1]);
    }
    // These two calls name no model, so their values would otherwise carry over into the next
    // input and make its result depend on this one.
    ModelSetClothOverrides(0, 0);
    ModelSetWind(0, 0, 0);
    for (HModel m : models)
        HandleClose(m);
    // Closing the two handles must also have released whatever instances the steps spawned.
    CHECK(ModelLiveInstanceCount() == 0);
    return 0;
}
