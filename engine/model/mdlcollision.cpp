/*
 * Pulls collision data out of a model container held in memory or behind a file handle. A Chunks
 * object opens the container and closes it when it goes out of scope. The readers lock the chunks
 * they want by id, check the leading version word and append copies of the records to the caller's
 * vectors. The file variants lock the whole file for the length of one callback and run the memory
 * variants over its bytes.
 */
#include "engine/model/mdlcollision.h"

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "base/services/riff.h"
#include "engine/model/mdlreadint.h"

namespace {

// The container's chunk, or null when the bytes are not a type-2 container.
struct Chunks {
    HRiff riff = nullptr;
    explicit Chunks(const void* data, size_t size) {
        // RiffGetType takes a 32-bit size, so a larger buffer is turned away before the cast could
        // cut its length.
        if (size <= UINT32_MAX && RiffGetType((uint32_t)size, data) == 2)
            riff = RiffOpenMemory(RIFF_OPEN_IN_PLACE, (uint32_t)size, data);
    }
    ~Chunks() {
        if (riff)
            HandleClose(riff);
    }
    ByteReader Lock(uint32_t id) {
        uint32_t size = 0;
        const void* data = riff ? RiffChunkLock(riff, id, &size) : nullptr;
        if (data)
            RiffChunkUnlock(riff, id);  // the bytes stay in place
        // The reader points into the caller's buffer, which was opened in place, so that buffer
        // must outlive it.
        return ByteReader(data, size);
    }
};

}  // namespace

void ModelReadShapesFrom(const void* data, size_t size, uint32_t* skeletonFlagsOut, uint32_t* geometryFlagsOut,
                         std::vector<uint8_t>* shapes, std::vector<ModelCylinder>* records) {
    if (skeletonFlagsOut)
        *skeletonFlagsOut = 0;
    if (geometryFlagsOut)
        *geometryFlagsOut = 0;
    Chunks c(data, size);
    if (!c.riff)
        return;
    ByteReader cls = c.Lock(MODEL_CHUNK_CLASS);
    // Twelve bytes cover the version and the two flag words, geometry first.
    if (cls.Size() >= 12 && cls.U32() == 1) {
        uint32_t geometry = cls.U32(), skeleton = cls.U32();
        if (geometryFlagsOut)
            *geometryFlagsOut = geometry;
        if (skeletonFlagsOut)
            *skeletonFlagsOut = skeleton;
    }
    if (shapes) {
        ByteReader r = c.Lock(MODEL_CHUNK_SHAPES);
        if (r.U32() == 2) {
            uint32_t n = r.U32();
            // The count is checked against the chunk before anything is taken: 3 shapes need 48
            // bytes.
            if (MdlFits(r, n, 16)) {
                const uint8_t* p = r.Take(16ull * n);
                if (n)
                    shapes->insert(shapes->end(), p, p + 16ull * n);
            }
        }
    }
    if (records) {
        ByteReader r = c.Lock(MODEL_CHUNK_CYLINDERS);
        if (r.U32() == 1) {
            uint32_t n = r.U32();
            if (n && MdlFits(r, n, 16))
                for (uint32_t i = 0; i < n; ++i) {
                    ModelCylinder cyl;
                    cyl.slot = r.U32();
                    cyl.radius = r.F32();
                    cyl.top = r.F32();
                    cyl.bottom = r.F32();
                    records->push_back(cyl);
                }
        }
    }
}

void ModelReadPlanesFrom(const void* data, size_t size, std::vector<uint8_t>* flags,
                         std::vector<uint32_t>* planeCounts, std::vector<float>* planes) {
    ASSERT(flags);
    ASSERT(planeCounts);
    ASSERT(planes);
    Chunks c(data, size);
    if (!c.riff)
        return;
    ByteReader r = c.Lock(MODEL_CHUNK_PLANES);
    if (r.U32() != 1)
        return;
    static const uint8_t s_codes[5] = {12, 13, 14, 4, 8};
    uint32_t groups = r.U32();
    // Has(8) covers the type and count words, so an inflated group count stops at the chunk's end.
    // Groups already appended stay.
    for (uint32_t g = 0; g < groups && r.Has(8); ++g) {
        uint32_t type = r.U32(), k = r.U32();
        if (type > 4) {
            MdlRuleBroken("plane group type");
            return;
        }
        if (!MdlFits(r, k, 16))
            return;
        flags->push_back(s_codes[type]);
        planeCounts->push_back(k);
        // The 64-bit bound keeps four floats per plane from wrapping for a large k.
        for (uint64_t i = 0; i < 4ull * k; ++i)
            planes->push_back(r.F32());
    }
}

namespace {

template <typename Fn>
void WithContent(HFile file, Fn fn) {
    uint32_t bytes = 0;
    const void* data = file ? FileLock(file, &bytes) : nullptr;
    if (!data)
        return;
    // The bytes are held only until FileUnlock, so fn must copy what it wants to keep.
    fn(data, (size_t)bytes);
    FileUnlock(file, data);
}

}  // namespace

void ModelFileReadShapes(HFile file, uint32_t* skeletonFlagsOut, uint32_t* geometryFlagsOut,
                         std::vector<uint8_t>* shapes, std::vector<ModelCylinder>* records) {
    // Cleared here too, since the callback does not run for a null file or a failed lock.
    if (skeletonFlagsOut)
        *skeletonFlagsOut = 0;
    if (geometryFlagsOut)
        *geometryFlagsOut = 0;
    WithContent(file, [&](const void* data, size_t size) {
        ModelReadShapesFrom(data, size, skeletonFlagsOut, geometryFlagsOut, shapes, records);
    });
}

void ModelFileReadPlanes(HFile file, std::vector<uint8_t>* flags, std::vector<uint32_t>* planeCounts,
                         std::vector<float>* planes) {
    ASSERTMSG(flags, "flags");
    ASSERTMSG(planeCounts, "planeCounts");
    ASSERTMSG(planes, "planes");
    WithContent(file, [&](const void* data, size_t size) { ModelReadPlanesFrom(data, size, flags, planeCounts, planes); });
}
