// Model files as an archive or a disk hands them over. The first byte picks
// the reader: the full geometry and skeleton chunks, the collision form, the
// packed key streams, or the expansion of the packed geometry, skeleton,
// cloth and whole containers. Nothing may read past the bytes, and a failed
// read leaves an empty object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdldecompcloth.h"
#include "engine/model/mdldecompgeom.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdldecompskel.h"
#include "engine/model/mdldecompvle.h"
#include "engine/model/mdlfile.h"

// Hands the bytes after the first to one reader or expander for each input and checks what it
// produced. The geometry and skeleton expanders feed their output back to the readers of the full
// form, so one input can exercise both stages. Each call builds its own objects and carries no
// model data into the next.
#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

// The name lists are not part of these bytes, so short ones are set before the read. After a
// refused read there are no meshes and the index loop does nothing.
void Geometry(const uint8_t* data, size_t size) {
    ModelGeom g;
    g.textureNames = {u"a", u"b"};
    g.binaryNames = {u"m"};
    if (ModelGeomRead(&g, data, size) != MODEL_READ_OK)
        CHECK(g.meshes.empty() && g.layeredMtls.empty() && g.clouds.empty() && g.cloths.empty());
    for (const ModelMesh& m : g.meshes)
        for (const auto& level : m.indices)
            for (uint16_t i : level)
                CHECK(i < m.vertexCount);
}

void Skeleton(const uint8_t* data, size_t size) {
    ModelSkel s;
    ModelSkelClear(&s);
    s.soundNames = {u"s"};
    s.spawnNames = {u"p"};
    if (ModelSkelRead(&s, data, size) != MODEL_READ_OK)
        CHECK(s.sequences.empty() && s.tracks.empty());
    // endEvent is an end bound, so it may equal the number of event times.
    for (const ModelSequence& q : s.sequences)
        CHECK(q.endEvent <= s.eventTimes.size() && q.owner == 0);
}

// The same bytes go to three unrelated readers in turn. Their results are not compared; the run
// only shows that each copes with the input.
void Collision(const uint8_t* data, size_t size) {
    uint32_t skel, geom;
    std::vector<uint8_t> shapes, flags;
    std::vector<ModelCylinder> cylinders;
    std::vector<uint32_t> counts;
    std::vector<float> planes;
    ModelReadShapesFrom(data, size, &skel, &geom, &shapes, &cylinders);
    ModelReadPlanesFrom(data, size, &flags, &counts, &planes);
    std::vector<std::u16string> names;
    ModelReadNameList(data, size, &names);
}

void KeyStreams(const uint8_t* data, size_t size) {
    ByteReader r(data, size);
    uint32_t count = r.U8();
    // Sized to exactly count entries (0 to 255), so one write too many leaves the vector's
    // storage. The expander gets the cursor's address and can move it.
    std::vector<uint32_t> times(count);
    uint32_t* cursor = times.data();
    if (ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &r, count))
        for (uint32_t i = 1; i < count; ++i)
            CHECK(times[i] >= times[i - 1]);
    std::vector<float> quats(4 * 64);
    // The mask allows 0 to 63 keys of four floats each, within the 64 that quats has room for. The
    // reader goes on from where the time stream left it, whether or not that expansion succeeded.
    uint32_t keys = (uint32_t)(r.U8() & 63);
    if (MdlDecompRotationKeys(&r, keys, quats.data()))
        for (uint32_t i = 0; i < keys; ++i) {
            const float* q = &quats[4 * i];
            float len = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
            // This bounds the squared length, so a quaternion's length may lie between about 0.949
            // and 1.049.
            CHECK(len > 0.9f && len < 1.1f);
        }
}

void PackedGeometry(const uint8_t* data, size_t size) {
    std::vector<uint8_t> full;
    uint32_t flags = 0;
    // Success with no output is possible and is not read back. The reader's own result is ignored,
    // since it may still refuse the expanded bytes.
    if (MdlDecompGeometry(data, size, &full, &flags) && !full.empty()) {
        ModelGeom g;
        ModelGeomRead(&g, full.data(), full.size());
    }
}

void PackedSkeleton(const uint8_t* data, size_t size) {
    std::vector<uint8_t> full;
    MdlSkelResult result;
    if (MdlDecompSkeleton(data, size, u"model", nullptr, &full, &result) && !full.empty()) {
        ModelSkel s;
        // The skeleton is cleared before the read, as in Skeleton above.
        ModelSkelClear(&s);
        ModelSkelRead(&s, full.data(), full.size());
    }
}

// Takes a selector byte of its own: the low two bits give the third argument, 0 to 3, and the
// cloth data starts after it.
void PackedCloth(const uint8_t* data, size_t size) {
    if (size < 1)
        return;
    std::vector<uint8_t> full;
    MdlDecompCloth(data + 1, size - 1, data[0] & 3, &full);
}

// A whole packed container, without the animation files it may name.
void PackedContainer(const uint8_t* data, size_t size) {
    // The container length is 32 bits wide; without this test the cast could shorten a larger
    // size.
    if (size > UINT32_MAX)
        return;
    HRiff packed = MdlOpenContainer(data, (uint32_t)size);
    if (!packed)
        return;
    uint32_t listBytes = 0;
    // The lock only tests whether the chunk is there. A container that has it is closed again
    // without being expanded.
    const void* list = RiffChunkLock(packed, 3005, &listBytes);
    if (list) {
        RiffChunkUnlock(packed, 3005);
    } else {
        // Both targets are closed whatever the expansion returns, and packed stays open until
        // after it.
        HRiff full = RiffCreate(2), collision = RiffCreate(2);
        IMdlDecompFile(u"model", packed, full, collision);
        HandleClose(full);
        HandleClose(collision);
    }
    HandleClose(packed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    if (!size || size > (1 << 20))
        return 0;
    // Only the low three bits count: 0x0A picks Collision, and 7 falls to the default.
    switch (data[0] & 7) {
    case 0:
        Geometry(data + 1, size - 1);
        break;
    case 1:
        Skeleton(data + 1, size - 1);
        break;
    case 2:
        Collision(data + 1, size - 1);
        break;
    case 3:
        KeyStreams(data + 1, size - 1);
        break;
    case 4:
        PackedGeometry(data + 1, size - 1);
        break;
    case 5:
        PackedSkeleton(data + 1, size - 1);
        break;
    case 6:
        PackedCloth(data + 1, size - 1);
        break;
    default:
        PackedContainer(data + 1, size - 1);
        break;
    }
    return 0;
}
