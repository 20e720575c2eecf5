// Composed models: a skeleton file and part files (disk files) through
// ModelCreateComposite and ModelSetGeometryFiles, then animation and the
// debug displays. Input: u8 creation flags, u8 part count (1 to 5), then
// per file (the skeleton's first, then each part's) u16 size and that many
// bytes of a full model container; the rest are calls. Each build's
// combined geometry must keep its submodels within 16-bit indices and its
// groups and attach points on bones it kept.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"

// Writes the skeleton and part files to /tmp, builds one composite from the skeleton and a
// separate plain model from the first part, then lets the remaining bytes drive calls on the pair.
// CheckCombined runs after every geometry swap, so a bad combination traps there and not in a
// later animation step. Handles are closed before ModelShutdown, and the files are deleted last.
#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

// The part choice below reads five mask bits from one byte and a rotation from the three above
// them, so a larger maximum would make the two overlap.
constexpr uint32_t MAX_PARTS = 5;

void Quiet(int, const char16_t*) {}

// The process id keeps parallel runs apart, while the same k gives the same path for each input,
// which then overwrites the file.
std::u16string FilePath(uint32_t k) {
    std::string p = "/tmp/tq-model-combine-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(k) + ".mdl";
    return std::u16string(p.begin(), p.end());
}

// Mode "wb" truncates, so no bytes of a longer earlier file stay behind; size 0 leaves an empty
// file and data may then be null.
void Write(const std::u16string& path, const uint8_t* data, size_t size) {
    std::string narrow(path.begin(), path.end());
    FILE* f = fopen(narrow.c_str(), "wb");
    if (!f)
        __builtin_trap();
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
}

void CheckCombined(HModel model) {
    ModelInst* inst = ModelInstFrom(model);
    const ModelGeom& g = inst->m_geomData->m_geom;
    const ModelSkel& s = inst->m_skelData->m_skel;
    for (const ModelMesh& m : g.meshes) {
        CHECK(m.vertexCount <= 65535);
        // The vertices are held as bytes; the product is taken in size_t so that it cannot wrap at
        // 32 bits.
        CHECK(m.vertices.size() == (size_t)m.vertexCount * m.stride);
        for (int level = 0; level < 3; ++level)
            for (uint16_t x : m.indices[level])
                CHECK(x < m.vertexCount);
        // The groups share one flat index list: counts of 3 and 2 need exactly five transform
        // indices.
        size_t grouped = 0;
        for (uint32_t n : m.groupTransformCounts)
            grouped += n;
        CHECK(grouped == m.transformIndices.size());
        for (uint32_t t : m.transformIndices)
            CHECK(t < s.tracks.size());
    }
    for (const ModelAttachPoint& a : s.attachPoints)
        CHECK(a.transformIndex < s.tracks.size());
    for (const ModelEmitter& e : g.emitters)
        CHECK(e.actionPoint < inst->m_skelData->m_skel.attachPoints.size());
    // The instance's attach states run parallel to the skeleton's attach points, one for each,
    // also after a rebuild.
    CHECK(inst->attach.size() == inst->m_skelData->m_skel.attachPoints.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    static bool stacks = (GrTransformStacksInit(), true);
    (void)stacks;
    ByteReader r(data, size);
    const uint32_t flags = r.U8() & 0x1;
    const uint32_t parts = 1 + r.U8() % MAX_PARTS;
    std::vector<std::u16string> names;
    for (uint32_t k = 0; k <= parts; ++k) {
        uint32_t n = r.U16();
        // A length beyond the input is cut to what is left, so later files may come out empty.
        if (n > r.Remaining())
            n = (uint32_t)r.Remaining();
        names.push_back(FilePath(k));
        const uint8_t* bytes = r.Take(n);
        Write(names.back(), bytes, bytes ? n : 0);
    }
    if (!r.Ok())
        return 0;
    const float at[3] = {0, 0, 0};
    HModel m = ModelCreateComposite(names[0].c_str(), at, flags, nullptr);
    HModel child = ModelCreateDefault(names[1].c_str(), at);
    std::vector<HGrModel> queue;
    while (r.Remaining() && r.Ok()) {
        uint8_t op = r.U8();
        switch (op % 6) {
            case 0: {
                // A choice of the parts, in an order of their own.
                std::vector<const char16_t*> list;
                uint8_t pick = r.U8();
                // With 3 parts and pick 0x25, bits 0 and 2 are set and the rotation is 1: k = 0
                // gives names[2], k = 2 gives names[1]. The rotation maps each k to a different
                // part, so none is listed twice.
                for (uint32_t k = 0; k < parts; ++k)
                    if (pick & (1u << k))
                        list.push_back(names[1 + (k + (pick >> 5)) % parts].c_str());
                // An empty choice falls back to the first part, so the list and the output array
                // have at least one entry.
                if (list.empty())
                    list.push_back(names[1].c_str());
                std::vector<uint32_t> out(list.size(), 0);
                ModelSetGeometryFiles(m, (uint32_t)list.size(), list.data(), out.data());
                CheckCombined(m);
                break;
            }
            case 1:
                // The child is linked only while it is free; a second link request is skipped
                // without reading its key byte.
                if (!(ModelInstFrom(child)->flags & MODEL_FLAG_LINKED))
                    ModelLink(m, r.U8(), child, 0);
                break;
            case 2:
                queue.clear();
                ModelAnimate(m, (float)r.U8() / 50.0f, &queue, 0);
                break;
            case 3:
                ModelSetDebugDisplay(m, r.U8() % 12);
                break;
            case 4:
                ModelPlayAnim(m, r.U32(), 0);
                break;
            default:
                ModelSetAlphaValue(m, r.U8(), r.U8() & 1);
                break;
        }
    }
    HandleClose(child);
    HandleClose(m);
    ModelShutdown();
    for (const std::u16string& name : names) {
        std::string narrow(name.begin(), name.end());
        unlink(narrow.c_str());
    }
    return 0;
}
