// A model file's skeleton through the reader, then a run of play, blend,
// layer, link, placement and animate calls on two instances of it. Input:
// u16 size, that many bytes of a full model container, then the calls.
// Every posed number must stay finite while the keys are.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlfile.h"

// Traps instead of using assert, so the checks also hold in builds with NDEBUG and the fuzzer sees
// a crash.
#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

// Swallows log lines, which malformed input would otherwise produce in floods.
void Quiet(int, const char16_t*) {}

// A chunk that is absent reaches the list reader as null with size 0, and is then not unlocked.
void Names(HRiff riff, uint32_t id, std::vector<std::u16string>* names) {
    uint32_t size = 0;
    const void* data = RiffChunkLock(riff, id, &size);
    ModelReadNameList(data, size, names);
    if (data)
        RiffChunkUnlock(riff, id);
}

// Fills the name lists before the skeleton that refers to them. The container is opened in place
// over the input and closed before returning. False means it did not open or the skeleton was
// refused.
bool Load(const uint8_t* data, size_t size, ModelSkel* skel) {
    ModelSkelClear(skel);
    HRiff riff = RiffOpenMemory(RIFF_OPEN_IN_PLACE, (uint32_t)size, data);
    if (!riff)
        return false;
    Names(riff, MODEL_CHUNK_SOUND_NAMES, &skel->soundNames);
    Names(riff, MODEL_CHUNK_LINEAGE, &skel->lineageNames);
    Names(riff, MODEL_CHUNK_SPAWN_NAMES, &skel->spawnNames);
    uint32_t chunk = 0;
    const void* s = RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &chunk);
    uint32_t code = ModelSkelRead(skel, s, chunk);
    if (s)
        RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
    HandleClose(riff);
    return code == MODEL_READ_OK;
}

// Tells whether the posed numbers may be held to account: keys beyond a million are ruled out too,
// as products of large finite values can overflow.
bool KeysFinite(const ModelSkel& s) {
    for (const ModelTrack& t : s.tracks) {
        for (const std::vector<float>* v : {&t.translations, &t.rotations, &t.scales})
            for (float f : *v)
                if (!std::isfinite(f) || std::fabs(f) > 1e6f)
                    return false;
        for (float f : t.pivot)
            if (!std::isfinite(f) || std::fabs(f) > 1e6f)
                return false;
    }
    return true;
}

// Events fire over windows inside the playing sequence, so that no window
// ever holds more than one pass of it (a step back gives an empty one).
void Events(ModelAnim* anim, uint32_t kind, int64_t from, int64_t to) {
    // Kind 0 windows count from the sequence's start and are shifted to absolute time; other kinds
    // are taken as absolute already. With a sequence from 1000 to 3000, a window of 200 to 700
    // becomes 1200 to 1700. Both ends must lie inside the sequence, but from may exceed to.
    const ModelSequence& q = anim->skel->m_skel.sequences[anim->current.sequence];
    int64_t start = (int32_t)q.start;
    int64_t end = std::min<int64_t>(start + (int64_t)(q.end - q.start), INT32_MAX);
    if (kind == 0) {
        from += start;
        to += start;
    }
    CHECK(start <= from && from <= end && start <= to && to <= end);
}

// One input byte as a number from 0 to 1, both ends included.
float Unit(ByteReader& r) {
    return (float)r.U8() / 255.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    MdlAnimSetHooks(Events, nullptr);
    ByteReader r(data, size);
    uint32_t length = r.U16();
    // A successful read of the length proves there are at least 2 bytes, so size - 2 cannot wrap.
    if (!r.Ok() || !length || length > size - 2)
        return 0;
    ModelSkelData skel;
    skel.m_name = u"fuzz";
    // At least one sequence is required, because the calls below reduce their index modulo the
    // count.
    if (!Load(data + 2, length, &skel.m_skel) || skel.m_skel.sequences.empty())
        return 0;
    bool finite = KeysFinite(skel.m_skel);
    uint32_t sequences = (uint32_t)skel.m_skel.sequences.size();
    std::vector<uint32_t> ids;
    MdlSkelSequenceIds(&skel.m_skel, &ids);
    // Both instances point at the one skeleton, which is declared earlier and so outlives them.
    ModelAnim models[2];
    for (ModelAnim& m : models) {
        MdlAnimInit(&m, &skel, nullptr);
        // Never drawn: only counted in the render queue.
        m.grModel = reinterpret_cast<HGrModel>(&m);
    }
    // Only the second instance is ever linked as a child, always under the first, so no cycle can
    // form.
    models[1].flags |= MODEL_FLAG_FOLLOWS_PARENT;
    bool linked = false;
    std::vector<HGrModel> queue;
    // The calls are read from just past the container, with a reader of their own.
    r = ByteReader(data + 2 + length, size - 2 - length);
    // The cap of 200 keeps long inputs from running slowly.
    for (int steps = 0; steps < 200 && r.Remaining(); ++steps) {
        uint8_t op = r.U8();
        // The top bit picks the instance and the low four bits the call: 0x83 adds a layer to the
        // second one.
        ModelAnim& m = models[op >> 7];
        uint32_t which = r.U8();
        switch (op & 0x0F) {
        case 0:
            MdlAnimPlaySequence(&m, which % sequences, r.U8() & 0x1F);
            break;
        case 1:
            // Odd values use an id the skeleton has; even ones take any 32-bit id, so unknown ids
            // are tried as well.
            MdlAnimPlayAnim(&m, (which & 1) ? ids[which % ids.size()] : r.U32(), r.U8() & 0x1F);
            break;
        case 2: {
            // The ratio runs from 1/256 to 1 and is never zero. The two parts cut from blend are
            // at most 0.45 of it each, so together they stay within it.
            float blend = Unit(r) * 2, ratio = (r.U8() + 1) / 256.0f;
            MdlAnimBlendSequence(&m, which % sequences, Unit(r) * 3, blend, blend * Unit(r) * 0.45f,
                                 blend * Unit(r) * 0.45f, ratio);
            break;
        }
        case 3:
            MdlAnimAddLayer(&m, ids[which % ids.size()], Unit(r) * 1.5f, r.U8() & 0x1F);
            break;
        case 4:
            // The phase runs from -0.5 to 1.5, so values outside 0 to 1 are tried on purpose.
            MdlAnimSetLayerPhase(&m, ids[which % ids.size()], Unit(r) * 2 - 0.5f);
            break;
        case 5:
            MdlAnimRemoveLayer(&m, ids[which % ids.size()]);
            break;
        case 6:
        case 7: {
            // Gives -0.64 to 1.91 seconds, so steps backwards are covered; the shared clock below
            // is moved only forwards.
            float seconds = ((int)which - 64) / 100.0f;
            queue.clear();
            // The first instance is animated whichever one the call byte picked; the second takes
            // part through the link. Call 7 passes no queue.
            MdlAnimAnimate(&models[0], seconds, (op & 1) ? nullptr : &queue, r.U8() & 0x1F);
            ModelAdvanceTime(seconds > 0 ? seconds : 0);
            break;
        }
        case 8: {
            const GrMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
            MdlAnimEvaluateBones(&m, &identity, Unit(r));
            // Checked only for reasonable keys, since bad ones may rightly give bad matrices.
            if (finite)
                for (const GrMatrix& t : m.transforms)
                    for (int i = 0; i < 12; ++i)
                        CHECK(!std::isnan(t.m[i / 4][i % 4]));
            break;
        }
        case 9: {
            float p[3] = {Unit(r) * 100, Unit(r) * 100, Unit(r) * 100};
            // No byte gives exactly 0.5, so the forward vector is never zero.
            float f[3] = {Unit(r) - 0.5f, Unit(r) - 0.5f, Unit(r) - 0.5f};
            float u[3] = {0, 0, -1};
            if (which & 1)
                MdlAnimSetPosition(&m, p, f, u);
            else if (which & 2)
                MdlAnimSetPositionForward(&m, p, f);
            else
                MdlAnimSetTranslation(&m, p);
            // The scale lies between 0.01 and 50.01 and so never collapses the model.
            MdlAnimSetScale(&m, 0.01f + Unit(r) * 50);
            break;
        }
        case 10:
            // The flag prevents linking the same child twice; a model with no attachment points
            // would also make the modulo divide by zero.
            if (!linked && !models[0].attach.empty()) {
                MdlAnimLinkChild(&models[0], which % (uint32_t)models[0].attach.size(), &models[1]);
                linked = true;
            }
            break;
        case 11:
            // Made whether or not the two are linked, so unlinking a stranger is covered too.
            MdlAnimUnlinkChild(&models[0], &models[1]);
            linked = false;
            break;
        case 12: {
            ModelSequenceInfo info;
            // The index is not reduced here, so sequences beyond the last are asked for as well.
            MdlSkelSequenceInfo(&skel, which, &info);
            MdlSkelSequenceEvents(&skel.m_skel, which);
            break;
        }
        case 13:
            if (which & 1)  // as linking as one-shot does
                models[1].flags = (models[1].flags ^ MODEL_FLAG_ONE_SHOT) | MODEL_FLAG_CHANGED;
            else if (!models[0].attach.empty())
                models[0].attach[which % models[0].attach.size()].enabled ^= true;
            break;
        default:
            MdlAnimDetailStep(&m, r.U8() & 0x1F);
            break;
        }
    }
    return 0;
}
