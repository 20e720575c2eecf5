// The texture task's shadow phase: the chunk's coded shadow image into the
// texture record's buffer, from which the light map is made.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"

uint32_t TrnTexShadowStep(TerrainInstance* terrain, int32_t* budget) {
    ASSERTMSG(terrain, "terrain");
    if (*budget < TRN_SHADOW_STEP_COST)
        return 0;
    TrnTask* task = TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE);
    ASSERTMSG(task && task->phase == 1, "task && task->phase == 1");
    ASSERTMSG(TrnChunkGet(&terrain->chunkMgr, task->coord), "chunk");
    *budget -= TRN_SHADOW_STEP_COST;

    uint8_t* buffer = terrain->textureMgr.shadowBuffer;
    const TrnShadowStore& store = terrain->mapMgr.shadows;
    const TrnShadowEntry& entry = store.entries[task->coord.y * store.grid.x + task->coord.x];
    // A map converted without shadows has no code for any chunk: nothing is
    // shadowed, and that is no failure worth a line per chunk.
    if (!entry.codeLength) {
        std::memset(buffer, 0, TRN_SHADOW_IMAGE_BYTES);
    } else if (!TrnMapDecodeShadow(&store, task->coord, buffer)) {
        std::memset(buffer, 0, TRN_SHADOW_IMAGE_BYTES);
        LogMsg(LOG_ERROR, "Shadow decompression failure");
    }
    task->phase = 2;
    task->extra = 0;
    return 1;
}
