// The sounds an instance plays from its skeleton's places: the ambient ones
// started at build, kept at the instance's placement while they play.
#include <cmath>

#include "base/rtl/handle.h"
#include "engine/gr/grmatrix.h"
#include "engine/model/mdlinst.h"
#include "engine/sound/sndapi.h"

namespace {

// 3D, positioned, ranged by the sound's volume.
constexpr uint32_t AMBIENT_SOUND_FLAGS = 0x811;

Coord3f WorldOf(const GrMatrix& world, const float offset[3]) {
    const Coord3f p = {offset[0], offset[1], offset[2]};
    return GrMatrixApplyPoint(&world, &p);
}

}  // namespace

// Reads position, forward and up, so the instance must be placed before this runs.
void MdlInstStartAmbientSounds(ModelInst* inst) {
    // A rebuild starts the set afresh: one set plays, never two.
    MdlInstCloseSounds(inst);
    // Tested after the close, so an instance flagged silent also loses the ambient sounds it had.
    if (inst->flags & MODEL_FLAG_NO_SOUNDS)
        return;
    const ModelSkel& s = inst->m_skelData->m_skel;
    GrMatrix world{};
    float rows[3][4];
    ModelBuildBasis(inst->position, inst->forward, inst->up, 1.0f, rows);
    memcpy(world.m, rows, sizeof rows);
    world.flags = GR_MATRIX_ROTATION;
    // Every record tied to no sequence, wherever the file stored it.
    for (const ModelSound& rec : s.sounds) {
        // With 4 sequences, a record numbered 0 to 3 belongs to a sequence and is skipped, while 4
        // or above is ambient. A name index past the list is skipped too.
        if (rec.sequence < s.sequences.size() || rec.nameIndex >= s.soundNames.size())
            continue;
        ModelInstSound entry{};
        for (int c = 0; c < 3; ++c)
            entry.offset[c] = (float)rec.pos[c];
        const Coord3f at = WorldOf(world, entry.offset);
        const float position[3] = {at.x, at.y, at.z};
        const std::u16string name = ModelResolvePath(inst->m_skelData->m_name.c_str(),
                                                     s.soundNames[rec.nameIndex].c_str());
        // A NaN or infinite volume from the file becomes 0.
        const float volume = std::isfinite(rec.volume) ? rec.volume : 0.0f;
        entry.sound = SndPlay3d(name.c_str(), AMBIENT_SOUND_FLAGS, position, volume);
        // Only sounds that started are kept, so each stored entry has a handle to move and close.
        if (!entry.sound)
            continue;
        inst->m_ambientSounds.push_back(entry);
    }
    if (!inst->m_ambientSounds.empty())
        inst->flags |= MODEL_FLAG_SOUNDS_FOLLOW;
}

// Closes the ambient list only; event sounds are left playing.
void MdlInstCloseSounds(ModelInst* inst) {
    for (ModelInstSound& s : inst->m_ambientSounds)
        HandleCloseSafe(s.sound);
    inst->m_ambientSounds.clear();
}

// Uses the given placement, or computes the instance's own when placed is null. The follow flag is
// dropped first and set again only if a sound remains in either list.
void MdlInstMoveSounds(ModelInst* inst, const GrMatrix* placed) {
    inst->flags &= ~MODEL_FLAG_SOUNDS_FOLLOW;
    GrMatrix world;
    if (placed)
        world = *placed;
    else
        MdlAnimWorldTransform(inst, &world);
    for (std::vector<ModelInstSound>* list : {&inst->m_eventSounds, &inst->m_ambientSounds}) {
        for (size_t i = 0; i < list->size();) {
            const Coord3f at = WorldOf(world, (*list)[i].offset);
            const float position[3] = {at.x, at.y, at.z};
            if (SndSetPosition((*list)[i].sound, position)) {
                ++i;
                continue;
            }
            // A sound that can't be moved is closed and its slot filled from the end of the list.
            // The index stays put so the entry moved in gets its position too.
            HandleCloseSafe((*list)[i].sound);
            (*list)[i] = list->back();
            list->pop_back();
        }
        if (!list->empty())
            inst->flags |= MODEL_FLAG_SOUNDS_FOLLOW;
    }
}
