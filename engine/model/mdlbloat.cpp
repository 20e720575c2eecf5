/*
 * Turns a packed model container into the larger archive streams made from it. MdlBloat opens the
 * output files and containers, has IMdlDecompFile fill a full and a collision container chunk by
 * chunk, and saves both only if every conversion succeeded. For container type 5 it also copies
 * image chunks to streams of their own, either in the same call or in a second one that picks up
 * the MdlBloatState left by the first. IMdlDecompUnpackUiImpostor does just that image step,
 * straight from the stored packed file.
 */
#include "engine/model/mdlbloat.h"

#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/model/mdldecompgeom.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdldecompskel.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlreadint.h"

// Holds what must survive between two MdlBloat calls. A non-null fullFile means setup is done, and
// a non-empty fullBytes means the conversion has run, so a second call goes straight to the image
// streams. CleanUp closes the handles and frees the state.
struct MdlBloatState {
    uint8_t containerType = 0;
    HRiff packed = nullptr;
    HFile fullFile = nullptr;
    HRiff full = nullptr;
    TArray<uint8_t> fullBytes{256};
    HFile collisionFile = nullptr;
    HRiff collision = nullptr;
    TArray<uint8_t> collisionBytes{256};
    char16_t name[3] = {};
    bool failed = false;
};

// Mixes each byte and its value times four into the low bits, then shifts left, dropping the top
// bit. No bytes give the seed itself; the single byte 0x01 gives (0xA20B56F5 ^ 1 ^ 4) << 1, which
// is 0x4416ADE0 in 32 bits.
uint32_t MdlDecompChecksum(const void* data, uint32_t size) {
    const uint8_t* p = (const uint8_t*)data;
    uint32_t c = 0xA20B56F5;
    for (uint32_t i = 0; i < size; ++i)
        c = (c ^ p[i] ^ ((uint32_t)p[i] << 2)) << 1;
    return c;
}

namespace {

void Report(const char16_t* name, uint32_t chunk, const void* data, uint32_t size, uint32_t flags) {
    LogMsg(LOG_ERROR, "Model Decomp failed on '%S' chunk %u size %u flags %x", MdlDisplayName(name).c_str(), chunk,
           size, flags);
    LogMsg(LOG_ERROR, "checksum %x", MdlDecompChecksum(data, size));
}

void WriteChunk(HRiff riff, uint32_t id, const std::vector<uint8_t>& bytes) {
    TArray<uint8_t>* out = RiffChunkWriteBegin(riff, id);
    // With no bytes the chunk is still begun and ended, so a failed or absent source leaves an
    // empty chunk in the output.
    if (!bytes.empty())
        out->Append(bytes.data(), (uint32_t)bytes.size());
    RiffChunkWriteEnd(riff, id);
}

// Keeps a chunk locked for the length of a scope. A failed lock leaves data null and is not
// unlocked, so users test data before reading and must not keep pointers into it past the scope.
struct Locked {
    HRiff riff;
    uint32_t id;
    uint32_t size = 0;  // before data: the lock fills it
    const void* data;
    Locked(HRiff r, uint32_t chunk) : riff(r), id(chunk), data(RiffChunkLock(r, chunk, &size)) {}
    ~Locked() {
        if (data)
            RiffChunkUnlock(riff, id);
    }
};

// A packed {u32 version, body} chunk: the body, with the version kept when
// asked. Empty packed chunks give nothing.
bool VersionedCopy(HRiff packed, uint32_t packedId, HRiff full, uint32_t fullId, bool keepVersion,
                   const char16_t* name) {
    Locked in(packed, packedId);
    std::vector<uint8_t> out;
    if (in.data) {
        ByteReader r(in.data, in.size);
        // The length is tested first, so the version is read only when four bytes are there. An
        // absent chunk does not come this way: it writes an empty chunk and counts as success.
        if (in.size < 4 || r.U32() != 1) {
            Report(name, packedId, in.data, in.size, 0);
            WriteChunk(full, fullId, {});
            return false;
        }
        const uint8_t* p = (const uint8_t*)in.data;
        // For a 10-byte chunk this copies the 6 bytes after the version, or all 10 when the
        // version is kept.
        out.assign(p + (keepVersion ? 0 : 4), p + in.size);
    }
    WriteChunk(full, fullId, out);
    return true;
}

}  // namespace

// A chunk that fails is reported and replaced by an empty one, and the work goes on, so one run
// reports every bad chunk. Only the return value tells the caller not to store the result.
bool IMdlDecompFile(const char16_t* name, HRiff packed, HRiff full, HRiff collision) {
    bool ok = true;
    uint32_t geometryFlags = 0;
    {
        Locked in(packed, 3000);
        std::vector<uint8_t> out;
        if (!MdlDecompGeometry(in.data, in.size, &out, &geometryFlags)) {
            Report(name, 3000, in.data, in.size, geometryFlags);
            out.clear();
            ok = false;
        }
        WriteChunk(full, MODEL_CHUNK_GEOMETRY, out);
    }
    const uint32_t lists[4][2] = {{3003, MODEL_CHUNK_TEXTURE_NAMES},
                                  {3004, MODEL_CHUNK_SOUND_NAMES},
                                  {3008, MODEL_CHUNK_BINARY_NAMES},
                                  {3009, MODEL_CHUNK_SPAWN_NAMES}};
    // The copy stands left of && so that it runs even when ok is already false; the other way
    // round, one failure would skip the remaining lists.
    for (const auto& l : lists)
        ok = VersionedCopy(packed, l[0], full, l[1], false, name) && ok;
    ok = VersionedCopy(packed, 3006, full, MODEL_CHUNK_SOURCE, true, name) && ok;

    MdlSkelResult skel;
    {
        Locked in(packed, 3001);
        std::vector<uint8_t> out;
        if (!MdlDecompSkeleton(in.data, in.size, name, packed, &out, &skel)) {
            Report(name, 3001, in.data, in.size, skel.classFlags);
            out.clear();
            ok = false;
        }
        WriteChunk(full, MODEL_CHUNK_SKELETON, out);
    }
    // Unlike the chunks above, this one is left out altogether when there is nothing to put in it.
    if (skel.combinedCount) {
        MdlOut lineage;
        lineage.U32(skel.combinedCount);
        lineage.Bytes(skel.combinedNames.data(), skel.combinedNames.size());
        WriteChunk(full, MODEL_CHUNK_LINEAGE, lineage.b);
    }
    // The class chunk joins flags from the geometry and the skeleton, so it can only be built
    // after both conversions. It is 12 bytes: the version 1, then the two flag words.
    MdlOut cls;
    cls.U32(1);
    cls.U32(geometryFlags);
    cls.U32(skel.classFlags);
    WriteChunk(collision, MODEL_CHUNK_CLASS, cls.b);
    {
        Locked in(packed, 3002);
        std::vector<uint8_t> out;
        // A chunk too short for the version and count gives an empty output and is not a failure.
        if (in.data && in.size >= 8) {
            ByteReader r(in.data, in.size);
            uint32_t version = r.U32(), n = r.U32();
            if (version != 2 || !MdlFits(r, n, 16)) {
                Report(name, 3002, in.data, in.size, 0);
                ok = false;
            } else {
                const uint8_t* p = (const uint8_t*)in.data;
                // Copies the 8-byte header and n records of 16 bytes, so 3 records make 56 bytes
                // and anything after them is dropped. The product is taken in 64 bits so that a
                // large count cannot wrap.
                out.assign(p, p + 8 + 16ull * n);
            }
        }
        WriteChunk(collision, MODEL_CHUNK_SHAPES, out);
    }
    if (skel.cylinderCount) {
        MdlOut cyl;
        cyl.U32(1);
        cyl.U32(skel.cylinderCount);
        cyl.Bytes(skel.cylinders.data(), skel.cylinders.size());
        WriteChunk(collision, MODEL_CHUNK_CYLINDERS, cyl.b);
    }
    {
        Locked in(packed, 3007);
        std::vector<uint8_t> out;
        if (in.data && in.size > 4) {
            ByteReader r(in.data, in.size);
            uint32_t version = r.U32(), n = r.U32();
            bool good = r.Ok() && version == 1 && n != 0;
            // The entries vary in length, so they must be walked to find the end: two words, the
            // second a count k, then k records of 16 bytes. One entry with k = 2 ends at 8 + 8 +
            // 32 = 48, and that offset is how much gets copied. A count of zero entries is
            // refused.
            for (uint32_t i = 0; good && i < n; ++i) {
                r.U32();
                uint32_t k = r.U32();
                good = r.Ok() && MdlFits(r, k, 16) && r.Skip(16ull * k);
            }
            if (!good) {
                Report(name, 3007, in.data, in.size, 0);
                ok = false;
            } else {
                const uint8_t* p = (const uint8_t*)in.data;
                out.assign(p, p + r.Offset());
            }
        }
        WriteChunk(collision, MODEL_CHUNK_PLANES, out);
    }
    return ok;
}

namespace {

// Streams 1 and 12 from chunks 4003 and 4010 of a type-5 file. A 4003
// chunk whose image offset lies outside it is refused.
bool WriteImageStreams(uint32_t fileId, HRiff packed) {
    Locked image(packed, MODEL_CHUNK_IMAGE);
    if (!image.data)
        return false;
    ByteReader r(image.data, image.size);
    r.Skip(12);
    uint32_t offset = r.U32();
    // The offset is the fourth word, so a value below 16 would point into the header words just
    // read. An offset equal to the chunk size is accepted.
    if (!r.Ok() || offset < 16 || offset > image.size) {
        LogMsg(LOG_ERROR, "MdlBloat: image of file %#x has no image data", fileId);
        return false;
    }
    int error = 0;
    HFile file = FileOpenArchive(nullptr, fileId, 1, FILE_OPEN_WRITE, &error);
    if (!file)
        return false;
    // The whole chunk is written, header included, so the offset in it stays right when counted
    // from the start of the stream.
    FileWrite(file, image.data, image.size);
    HandleClose(file);
    Locked impostor(packed, MODEL_CHUNK_UI_IMPOSTOR);
    // The impostor chunk is optional; without it the image alone counts as success.
    if (impostor.data) {
        file = FileOpenArchive(nullptr, fileId, 12, FILE_OPEN_WRITE, &error);
        if (!file)
            return false;
        FileWrite(file, impostor.data, impostor.size);
        HandleClose(file);
    }
    return true;
}

// Works on a half-built state too, as handles not yet opened are null and skipped. It frees s, so
// the caller's pointer must be cleared afterwards.
void CleanUp(MdlBloatState* s) {
    for (HFile f : {s->fullFile, s->collisionFile})
        if (f)
            HandleClose(f);
    for (HRiff r : {s->full, s->collision, s->packed})
        if (r)
            HandleClose(r);
    delete s;
}

}  // namespace

bool MdlBloat(uint32_t fileId, const void* packedData, uint32_t packedSize, MdlBloatState** state) {
    MdlBloatState* s = state && *state ? *state : new MdlBloatState;
    bool result = true;
    if (!s->fullFile) {
        s->containerType = RiffGetType(packedSize, packedData);
        // Leaves with result still true: a container of another type is not an error, and no
        // stream has been opened yet.
        if (s->containerType != 2 && s->containerType != 5)
            goto cleanup;
        int error = 0;
        s->fullFile = FileOpenArchive(nullptr, fileId, 2, FILE_OPEN_WRITE, &error);
        if (!s->fullFile) {
            result = false;
            goto cleanup;
        }
        FileIdToName(fileId, s->name);
        s->packed = MdlOpenContainer(packedData, packedSize);
        if (!s->packed) {
            result = false;
            goto cleanup;
        }
        s->full = RiffCreate(s->containerType);
        s->collisionFile = FileOpenArchive(nullptr, fileId, 11, FILE_OPEN_WRITE, &error);
        if (!s->collisionFile) {
            result = false;
            goto cleanup;
        }
        s->collision = RiffCreate(2);
    }
    if (!s->fullBytes.Count()) {
        s->failed = !IMdlDecompFile(s->name, s->packed, s->full, s->collision);
        // A failed expansion stores nothing, so that the next load expands
        // again.
        if (!s->failed) {
            RiffSave(s->full, &s->fullBytes);
            FileWrite(s->fullFile, s->fullBytes.Ptr(), s->fullBytes.Count());
            if (!s->collisionBytes.Count()) {
                RiffSave(s->collision, &s->collisionBytes);
                FileWrite(s->collisionFile, s->collisionBytes.Ptr(), s->collisionBytes.Count());
            }
        } else {
            s->fullBytes.Add(0);  // marks the conversion as done
        }
        // The state is handed back even after a failed conversion. The caller must then still make
        // the second call, which writes the image streams, returns false because of the failed
        // flag, and frees the state.
        if (state && s->containerType == 5) {
            *state = s;
            return !s->failed;
        }
        if (state)
            goto done;
    }
    // Reached by the second call of a pair, or by a single call with no state. It reads the
    // container kept in the state, not the packedData of this call.
    if (s->containerType == 5 && !WriteImageStreams(fileId, s->packed))
        result = false;
done:
    result = result && !s->failed;
cleanup:
    CleanUp(s);
    if (state)
        *state = nullptr;
    return result;
}

bool IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    int error = 0;
    HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    bool ok = false;
    if (!data) {
        LogMsg(LOG_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else {
        HRiff riff = MdlOpenContainer(data, bytes);
        if (riff) {
            ok = WriteImageStreams(fileId, riff);
            // The container is closed while the bytes it was opened on are still locked.
            HandleClose(riff);
        }
        FileUnlock(file, data);
    }
    HandleClose(file);
    return ok;
}
