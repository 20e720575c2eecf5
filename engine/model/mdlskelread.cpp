// Chunk 4001: the shared skeleton of a model file.
#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlreadint.h"

namespace {

// Equal neighbouring times pass, a falling one fails. The vector is sized from n at once, so
// callers check n against the remaining bytes first.
bool ReadTicks(ByteReader& r, uint32_t n, std::vector<int32_t>* out) {
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        (*out)[i] = r.I32();
        if (i && (*out)[i] < (*out)[i - 1]) {
            MdlRuleBroken("key times ascending");
            return false;
        }
    }
    return r.Ok();
}

void ReadFloats(ByteReader& r, size_t n, std::vector<float>* out) {
    out->resize(n);
    for (float& f : *out)
        f = r.F32();
}

// One reader walks all sections in file order, each method starting where the one before stopped,
// so the calls can't be reordered. A method returns MODEL_READ_OK, which is zero, or the code of
// its section. Checks against other sections use the header counts, since those sections may not
// have been read yet.
struct SkelReader {
    ModelSkel* s;
    ByteReader r;
    uint32_t blockFlags, cylinderCount, sequenceCount, trackCount, attachCount, visTrackCount, eventCount,
        spawnCount, soundCount, seqSoundCount, texAnimCount, scalarCount, deformerCount, cloudScaleCount,
        curve8Count, curve5Count, curve20Count;

    uint32_t Cylinders() {
        // The 16 is the size of the four fields read below. As in the other sections, the count is
        // checked before the resize, so a wild count can't trigger a huge allocation.
        if (!MdlFits(r, cylinderCount, 16))
            return MODEL_READ_CYLINDERS;
        s->cylinderRecords.resize(cylinderCount);
        for (ModelCylinder& c : s->cylinderRecords) {
            c.slot = r.U32();
            c.radius = r.F32();
            c.top = r.F32();
            c.bottom = r.F32();
        }
        size_t next = 0;
        // Records are matched to the three slots in ascending order, and a slot without one takes
        // the first record. With records for slots 0 and 2, slot 1 gets a copy of record 0 and
        // slot 2 its own. With no records at all, the defaults from ModelSkelClear stay.
        for (uint32_t j = 0; j < 3 && cylinderCount; ++j) {
            if (next < cylinderCount && s->cylinderRecords[next].slot == j)
                s->cylinders[j] = s->cylinderRecords[next++];
            else
                s->cylinders[j] = s->cylinderRecords[0];
        }
        return MODEL_READ_OK;
    }

    uint32_t AttachPoints() {
        if (!MdlFits(r, attachCount, 24))
            return MODEL_READ_ATTACH;
        s->attachPoints.resize(attachCount);
        for (ModelAttachPoint& a : s->attachPoints) {
            a.key = r.U32();
            for (float& f : a.offset)
                f = r.F32();
            a.transformIndex = r.U32();
            a.visKey = r.U32();
            // The transform must name a stored track. The visKey may equal visTrackCount, so it
            // has one more value than there are tracks and isn't a plain index into them.
            if (a.transformIndex >= trackCount || a.visKey > visTrackCount)
                return MODEL_READ_ATTACH;
        }
        return MODEL_READ_OK;
    }

    uint32_t Tracks() {
        // Each track takes 16 bytes for pivot and flags, and at least 6 more for its three key
        // counts. The fixed parts of all tracks come first and the keys follow in a second pass.
        // At least one track is required, because Derive reads tracks[0].
        if (!trackCount || !MdlFits(r, trackCount, 16 + 6))
            return MODEL_READ_TRACKS;
        s->tracks.resize(trackCount);
        for (ModelTrack& t : s->tracks) {
            for (float& f : t.pivot)
                f = r.F32();
            t.boneFlags = r.U32();
        }
        for (ModelTrack& t : s->tracks) {
            uint32_t a = r.U16(), b = r.U16(), c = r.U16();
            // A translation or scale key is a 4-byte time and three floats, a rotation key a time
            // and four floats. Two translations and one rotation thus need 32 + 20 = 52 bytes.
            if (!MdlFits(r, 1, 16ull * a + 20ull * b + 16ull * c))
                return MODEL_READ_TRACKS;
            if (!ReadTicks(r, a, &t.translationTimes))
                return MODEL_READ_TRACKS;
            ReadFloats(r, 3 * (size_t)a, &t.translations);
            if (!ReadTicks(r, b, &t.rotationTimes))
                return MODEL_READ_TRACKS;
            ReadFloats(r, 4 * (size_t)b, &t.rotations);
            if (!ReadTicks(r, c, &t.scaleTimes))
                return MODEL_READ_TRACKS;
            ReadFloats(r, 3 * (size_t)c, &t.scales);
        }
        // Bones go back up no further than the model's own transform, and
        // hang exactly the attach points that are stored.
        uint32_t depth = 0;
        uint64_t attach = 0;
        for (const ModelTrack& t : s->tracks) {
            uint32_t up = t.boneFlags & 0xFF;
            if (up > depth)
                return MODEL_READ_TRACKS;
            depth = depth - up + 1;
            attach += (t.boneFlags >> 8) & 0x1F;
        }
        // A negative pushCount skips this check. Otherwise its low byte may not exceed the depth
        // left after the last bone.
        if (s->pushCount >= 0 && (uint32_t)(s->pushCount & 0xFF) > depth)
            return MODEL_READ_TRACKS;
        if (attach != attachCount)
            return MODEL_READ_ATTACH;
        return r.Ok() ? MODEL_READ_OK : MODEL_READ_TRACKS;
    }

    uint32_t VisTracks() {
        if (!MdlFits(r, visTrackCount, 12))
            return MODEL_READ_VIS_TRACKS;
        s->visTracks.resize(visTrackCount);
        for (ModelVisTrack& v : s->visTracks) {
            v.bit = r.U32();
            uint32_t n = r.U32();
            v.initial = r.U32();
            // The bit number must stay below 32 to fit a 32-bit mask.
            if (v.bit >= 32 || !MdlFits(r, n, 4))
                return MODEL_READ_VIS_TRACKS;
            v.times.resize(n);
            for (uint32_t i = 0; i < n; ++i) {
                v.times[i] = r.U32();
                // The order is judged by the signed difference, so times may run across the 32-bit
                // wrap: 0xFFFFFFF0 followed by 0x10 differs by 0x20 and passes.
                if (i && (int32_t)(v.times[i] - v.times[i - 1]) < 0)
                    return MODEL_READ_VIS_TRACKS;
            }
        }
        return MODEL_READ_OK;
    }

    uint32_t Events() {
        // An event takes 5 bytes, but not side by side: all the 4-byte times come first, then all
        // the one-byte kinds.
        if (!MdlFits(r, eventCount, 5))
            return MODEL_READ_EVENTS;
        s->eventTimes.resize(eventCount);
        // Event times are scaled to floats here, so 150000 becomes 1.5, whereas sequence and key
        // times stay integers.
        for (float& t : s->eventTimes)
            t = (float)r.I32() * 0.00001f;
        s->eventKinds.resize(eventCount);
        r.Bytes(s->eventKinds.data(), s->eventKinds.size());
        return MODEL_READ_OK;
    }

    uint32_t Sequences() {
        // The 23 bytes are three single bytes and five 4-byte fields, read without padding. A
        // skeleton without sequences is refused.
        if (!sequenceCount || !MdlFits(r, sequenceCount, 23))
            return MODEL_READ_SEQUENCES;
        s->sequences.resize(sequenceCount);
        for (ModelSequence& q : s->sequences) {
            q.owner = r.U8();
            q.animId = r.U32();
            q.start = r.U32();
            q.end = r.U32();
            q.firstEvent = r.U8();
            q.endEvent = r.U8();
            q.loopOffset = r.U32();
            q.value = r.F32();
            // The end may equal the start but not lie before it. The event range must be ordered
            // and end within the stored events. The owner may equal the number of lineage names
            // because it is one-based: with two names, 0, 1 and 2 are valid.
            if ((int32_t)(q.end - q.start) < 0 || q.firstEvent > q.endEvent || q.endEvent > eventCount ||
                q.owner > s->lineageNames.size()) {
                MdlRuleBroken("sequence");
                return MODEL_READ_SEQUENCES;
            }
        }
        return MODEL_READ_OK;
    }

    uint32_t Deformers() {
        if (!MdlFits(r, deformerCount, 16))
            return MODEL_READ_DEFORMERS;
        s->deformers.resize(deformerCount);
        for (ModelDeformerList& d : s->deformers) {
            d.word0 = r.U32();
            d.animId = r.U32();
            d.variant = r.U32();
            uint32_t n = r.U32();
            // Each list has its own length, which the check on the fixed 16 bytes doesn't cover,
            // so it is tested again before the resize.
            if (!MdlFits(r, n, 4))
                return MODEL_READ_DEFORMERS;
            d.deformers.resize(n);
            for (uint32_t& x : d.deformers)
                x = r.U32();
        }
        return MODEL_READ_OK;
    }

    uint32_t Sounds() {
        // Both sound tables are checked together: 22 bytes for a sound, its sequence number
        // included, and 12 for a sequence sound.
        if (!MdlFits(r, 1, 22ull * soundCount + 12ull * seqSoundCount))
            return MODEL_READ_SOUNDS;
        s->sounds.resize(soundCount);
        // The sequence numbers of all sounds are stored ahead of the other fields and may not
        // fall, so the sounds of one sequence lie next to each other.
        uint32_t last = 0;
        for (ModelSound& x : s->sounds) {
            x.sequence = r.U32();
            if (x.sequence < last)
                return MODEL_READ_SOUNDS;
            last = x.sequence;
        }
        for (ModelSound& x : s->sounds) {
            x.time = r.I32();
            x.nameIndex = r.U32();
            x.volume = r.F32();
            for (int16_t& p : x.pos)
                p = r.I16();
            // Name indices are checked against a list that this reader doesn't fill, so soundNames
            // must be in place before ModelSkelRead is called.
            if (x.nameIndex >= s->soundNames.size())
                return MODEL_READ_SOUNDS;
        }
        s->sequenceSounds.resize(seqSoundCount);
        for (ModelSequenceSound& x : s->sequenceSounds) {
            x.nameIndex = r.U32();
            x.unused = r.U32();
            x.sequence = r.U32();
            if (x.nameIndex >= s->soundNames.size())
                return MODEL_READ_SOUNDS;
        }
        return MODEL_READ_OK;
    }

    uint32_t TexAnims() {
        // This has the same two-pass layout as the tracks: 20 fixed bytes for each entry, then 4
        // bytes of key counts followed by the keys.
        if (!MdlFits(r, texAnimCount, 20 + 4))
            return MODEL_READ_TEX_ANIMS;
        s->texAnims.resize(texAnimCount);
        for (ModelTexAnim& t : s->texAnims) {
            for (float& f : t.base)
                f = r.F32();
            t.flags = r.U32();
            t.id = r.U32();
        }
        for (ModelTexAnim& t : s->texAnims) {
            uint32_t a = r.U16(), b = r.U16();
            if (!MdlFits(r, 1, 16ull * a + 16ull * b))
                return MODEL_READ_TEX_ANIMS;
            if (!ReadTicks(r, a, &t.translationTimes))
                return MODEL_READ_TEX_ANIMS;
            ReadFloats(r, 3 * (size_t)a, &t.translations);
            if (!ReadTicks(r, b, &t.scaleTimes))
                return MODEL_READ_TEX_ANIMS;
            ReadFloats(r, 3 * (size_t)b, &t.scales);
        }
        return r.Ok() ? MODEL_READ_OK : MODEL_READ_TEX_ANIMS;
    }

    // One routine reads all five curve tables, which differ only in value size and error code.
    // Values stay raw bytes: three keys of 16 bytes give 12 bytes of times and 48 of values. All
    // times of a curve come before its values.
    uint32_t Curves(uint32_t count, uint32_t valueBytes, std::vector<ModelCurve>* out, uint32_t code) {
        if (!MdlFits(r, count, 8))
            return code;
        out->resize(count);
        for (ModelCurve& c : *out) {
            c.id = r.U32();
            uint32_t n = r.U32();
            if (!MdlFits(r, n, 4 + valueBytes) || !ReadTicks(r, n, &c.times))
                return code;
            c.values.resize((size_t)n * valueBytes);
            r.Bytes(c.values.data(), c.values.size());
        }
        return MODEL_READ_OK;
    }

    // The spawn times form one block, followed by the pairs of skip and name index, 12 bytes a
    // spawn in all. The names must be loaded beforehand, like the sound names.
    uint32_t Spawns() {
        if (!MdlFits(r, spawnCount, 12))
            return MODEL_READ_SPAWNS;
        s->spawns.resize(spawnCount);
        for (ModelSpawn& x : s->spawns)
            x.time = r.I32();
        for (ModelSpawn& x : s->spawns) {
            x.skip = r.U32();
            x.nameIndex = r.U32();
            if (x.nameIndex >= s->spawnNames.size())
                return MODEL_READ_SPAWNS;
        }
        return MODEL_READ_OK;
    }

    // Runs only after all sections have been read, since it relies on tracks[0] and on the
    // cylinders being filled.
    void Derive() {
        if (blockFlags & 0x1)
            s->skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
        if (blockFlags & 0x6)
            s->skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
        s->skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
        const ModelTrack& t = s->tracks[0];
        // The animated flag is taken off only for a single sequence on a single track without
        // keys, with no visibility tracks, scalar curves or texture animations. A negative
        // pushCount keeps it on.
        if (sequenceCount == 1 && !visTrackCount && trackCount == 1 && t.translationTimes.empty() &&
            t.rotationTimes.empty() && t.scaleTimes.empty() && s->pushCount >= 0 && !scalarCount && !texAnimCount)
            s->skeletonFlags &= ~MODEL_SKELETON_FLAG_ANIMATED;
        // The negated test also catches NaN, besides zero and negative distances. A top of 72 and
        // a radius of 36 give d = 72 and a distance of about 489, which is raised to 3000.
        if (!(s->impostorDistance > 0)) {
            float d = std::max(s->cylinders[0].top, 2.0f * s->cylinders[0].radius);
            float dist = (float)(d * 5.208333492279053 / 0.7673270106315613);
            s->impostorDistance = std::min(std::max(dist, 3000.0f), 16000.0f);
        }
        if (s->fileScale == 0)
            s->fileScale = 1;
    }
};

}  // namespace

// The three default cylinders are what a file without cylinder records ends up with, so Derive has
// a size to work from.
void ModelSkelClear(ModelSkel* skel) {
    *skel = ModelSkel{};
    for (uint32_t j = 0; j < 3; ++j)
        skel->cylinders[j] = ModelCylinder{j, 36, 72, 0};
}

namespace {

// Empties the skeleton but keeps its name lists, which are read first.
void ClearKeepingNames(ModelSkel* skel) {
    // The lists are moved out because ModelSkelClear replaces the whole object.
    std::vector<std::u16string> sounds = std::move(skel->soundNames);
    std::vector<std::u16string> lineage = std::move(skel->lineageNames);
    std::vector<std::u16string> spawns = std::move(skel->spawnNames);
    ModelSkelClear(skel);
    skel->soundNames = std::move(sounds);
    skel->lineageNames = std::move(lineage);
    skel->spawnNames = std::move(spawns);
}

}  // namespace

// On failure the skeleton is emptied again, so a caller never sees half-read sections, but the
// name lists survive in both cases. The first failing section decides the code.
uint32_t ModelSkelRead(ModelSkel* skel, const void* data, size_t size) {
    ClearKeepingNames(skel);
    ByteReader head(data, size);
    // The size is tested before the version is read, so data under 4 bytes reports a version error
    // and a longer but incomplete header a short one.
    if (size < 4 || head.U32() != MODEL_FILE_VERSION)
        return MODEL_READ_VERSION;
    if (size < MODEL_SKEL_HEADER_BYTES)
        return MODEL_READ_SHORT_HEADER;
    const uint8_t* h = (const uint8_t*)data;
    SkelReader s{};
    s.s = skel;
    memcpy(skel->header, h, MODEL_SKEL_HEADER_BYTES);
    s.blockFlags = ByteLoadU32(h + 8);
    skel->skeletonIdentity = ByteLoadU32(h + 12);
    skel->visIdentity = ByteLoadU32(h + 16);
    s.cylinderCount = ByteLoadU32(h + 20);
    s.sequenceCount = ByteLoadU32(h + 24);
    skel->classFlags = ByteLoadU32(h + 28);
    // Integers are loaded straight from the header, while the two floats go through the reader,
    // which has to be moved to their offsets first.
    head.Seek(32);
    skel->impostorDistance = head.F32();
    skel->attachId = ByteLoadU32(h + 36);
    head.Seek(40);
    skel->fileScale = head.F32();
    s.trackCount = ByteLoadU32(h + 44);
    skel->pushCount = (int32_t)ByteLoadU32(h + 48);
    s.attachCount = ByteLoadU32(h + 52);
    s.visTrackCount = ByteLoadU32(h + 56);
    s.eventCount = ByteLoadU16(h + 60);
    s.spawnCount = ByteLoadU16(h + 62);
    s.soundCount = ByteLoadU32(h + 64);
    s.seqSoundCount = ByteLoadU32(h + 68);
    s.texAnimCount = ByteLoadU32(h + 72);
    s.scalarCount = ByteLoadU16(h + 80);
    s.deformerCount = ByteLoadU16(h + 82);
    s.cloudScaleCount = h[84];
    s.curve8Count = h[85];
    s.curve5Count = h[86];
    s.curve20Count = h[87];
    // The sections start right behind the fixed header. From here on the shared reader alone keeps
    // the position.
    s.r = ByteReader(h + MODEL_SKEL_HEADER_BYTES, size - MODEL_SKEL_HEADER_BYTES);

    // Each step runs only while the code is still zero, so nothing is read from a position that a
    // failed section left behind.
    uint32_t code = s.Cylinders();
    if (!code)
        code = s.AttachPoints();
    if (!code)
        code = s.Tracks();
    if (!code)
        code = s.VisTracks();
    if (!code)
        code = s.Events();
    if (!code)
        code = s.Sequences();
    if (!code)
        code = s.Deformers();
    if (!code)
        code = s.Sounds();
    if (!code)
        code = s.TexAnims();
    if (!code)
        code = s.Curves(s.scalarCount, 4, &skel->scalarCurves, MODEL_READ_SCALAR_CURVES);
    if (!code)
        code = s.Curves(s.cloudScaleCount, 4, &skel->cloudScaleCurves, MODEL_READ_CLOUDS);
    if (!code)
        code = s.Curves(s.curve8Count, 4, &skel->curves8, MODEL_READ_CURVES8);
    if (!code)
        code = s.Curves(s.curve5Count, 1, &skel->curves5, MODEL_READ_CURVES5);
    if (!code)
        code = s.Curves(s.curve20Count, 16, &skel->curves20, MODEL_READ_CURVES20);
    if (!code)
        code = s.Spawns();
    if (code) {
        ClearKeepingNames(skel);
        return code;
    }
    s.Derive();
    return MODEL_READ_OK;
}
