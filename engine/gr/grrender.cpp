/*
 * Turns a list of models into draw batches in a device's command queue. GrDeviceRenderModels has
 * the models queue their submodels into sort groups, brings the nearest depth of each shader and
 * collage up to date, sorts the groups and joins them into one chain. BindBatchLights then finds
 * how far a batch can reach and WriteBatch writes it, in turn until the chain is used up. The
 * groups, the chain and the depth tables are shared by all calls, so two render calls must not
 * overlap. The depth tables also outlive a call, which GR_RENDER_KEEP_DEPTHS relies on.
 */
#include <algorithm>
#include <limits>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grlightint.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grrenderint.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Indexed by sort group. Group 0 has no order that IGrRenderSort accepts, and the loops over the
// groups leave it out.
const uint32_t s_sortType[GR_SORTS] = {
    GR_SORT_TYPE_NONE,          GR_SORT_TYPE_GROUP_DEPTH,   GR_SORT_TYPE_GROUP_DEPTH,   GR_SORT_TYPE_GROUP_DEPTH,
    GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT,
    GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_BACK_TO_FRONT,
    GR_SORT_TYPE_STATE,         GR_SORT_TYPE_STATE,         GR_SORT_TYPE_STATE,         GR_SORT_TYPE_BACK_TO_FRONT,
    GR_SORT_TYPE_BACK_TO_FRONT,
};

// The groups and the chain hold pointers only; the records must stay in place until their batches
// are written.
TArray<GrSubmodel*> s_groups[GR_SORTS];
// Indexed by shader id, as the next table is by collage id; each entry is the smallest distance
// seen for that id.
TArray<float> s_shaderDepth;
TArray<float> s_collageDepth;
TArray<GrSubmodel*> s_chain;

void Grow(TArray<float>* table, uint32_t id, float fill) {
    // Fills up to and including id: a table of 3 entries asked for id 5 gains 3 and ends with 6.
    while (table->Count() <= id)
        table->Add(fill);
}

void Lower(TArray<float>* table, uint32_t id, float depth) {
    Grow(table, id, INF);
    if (depth < (*table)[id])
        (*table)[id] = depth;
}

void UpdateDepths(uint32_t flags) {
    // Depths from earlier calls are kept, so successive calls sort by the same values. The tables
    // must still cover new ids, because the sort indexes them unchecked; those ids get 0 and so
    // count as nearest.
    if (flags & GR_RENDER_KEEP_DEPTHS) {
        for (uint32_t g = GR_SORTS - 1; g >= 1; --g) {
            for (GrSubmodel* r : s_groups[g]) {
                Grow(&s_shaderDepth, r->shaderId, 0.0f);
                Grow(&s_collageDepth, r->collageId, 0.0f);
            }
        }
        return;
    }
    // Old entries are reset rather than removed. Two records of one shader at distances 30 and 12
    // then leave 12 in its entry.
    for (float& d : s_shaderDepth)
        d = INF;
    for (float& d : s_collageDepth)
        d = INF;
    for (uint32_t g = GR_SORTS - 1; g >= 1; --g) {
        for (GrSubmodel* r : s_groups[g]) {
            Lower(&s_shaderDepth, r->shaderId, r->distance);
            Lower(&s_collageDepth, r->collageId, r->distance);
        }
    }
}

// Whether the record takes lights at all.
bool NeedsLights(const CIGrDevice* device, const GrSubmodel* r) {
    // Dynamic geometry without normals cannot be lit.
    if (r->dynamic && !(r->dynamic->GetVertexFvf() & GR_FVF_NORMAL))
        return false;
    // A debug object on the device makes a record take lights even if its shader does not use the
    // diffuse term.
    return device->m_debugObject || (r->shaderFlags & DDI_MATFLAG_USES_DIFFUSE);
}

// Binds lights from the chain's record `first` on; answers the end of the
// batch.
uint32_t BindBatchLights(const CIGrDevice* device, uint32_t first) {
    // Passed to each gather of the batch, so the lights of all its records are counted together; a
    // new batch starts again from zero.
    uint32_t batchSlots = 0;
    for (uint32_t i = first; i < s_chain.Count(); ++i) {
        GrSubmodel* r = s_chain[i];
        // Unlit records take no slots and therefore never end a batch.
        if (!NeedsLights(device, r)) {
            r->lights = 0;
            continue;
        }
        uint32_t ok = IGrLightGather(device->m_id, r->lightZone, r->secondLightZone, &r->bound, 1, &r->lights,
                                     &batchSlots);
        // A record whose lights no longer fit opens the next batch and is gathered again there: if
        // the batch starts at 0 and record 6 fails, it covers 0 to 5. The first record is accepted
        // even on failure, so each batch holds at least one record and the caller's loop moves on.
        if (!ok && i != first)
            return i;
    }
    return s_chain.Count();
}

// Writes records first to end - 1 as one batch, sized before it is written
// so that the batch is one allocation and nothing is patched afterwards.
void WriteBatch(CIGrDevice* device, uint32_t first, uint32_t end, uint32_t ambient) {
    uint32_t bytes = DDI_DRAW_BATCH_BYTES;
    // This pass must use the same conditions as the writing pass below, or the reserved size will
    // not match. Three records with shaders 7, 7, 9 and one collage need two material, one collage
    // and three draw commands.
    for (uint32_t i = first; i < end; ++i) {
        const GrSubmodel* r = s_chain[i];
        // Nothing is carried over from the batch before, so each batch begins with its own
        // material and collage.
        const GrSubmodel* prev = i > first ? s_chain[i - 1] : nullptr;
        if (!prev || prev->shaderId != r->shaderId)
            bytes += DDI_BATCH_MATERIAL_BYTES;
        if (!prev || prev->collageId != r->collageId)
            bytes += DDI_BATCH_COLLAGE_BYTES;
        bytes += DDI_BATCH_DRAW_BYTES;
    }
    uint8_t* at = IGrDeviceAllocCommand(device->m_id, GR_QUEUE_DEFAULT, bytes);
    IGrCmdStoreSize(at, DDI_DRAW_BATCH_BYTES);
    // The stored size covers only the header command, while the bytes written into it cover the
    // whole batch, header included.
    IGrCmdWriter(at, DDI_DRAW_BATCH_BYTES, DDI_CMD_DRAW_BATCH).U32(ambient).U32(bytes);
    at += DDI_DRAW_BATCH_BYTES;

    // The order rises when the sort group changes and for each back-to-front record; other
    // neighbours in a group share a number. Two records of group 1 followed by two of group 4 get
    // 1, 1, 2, 3.
    uint32_t order = 0;
    for (uint32_t i = first; i < end; ++i) {
        const GrSubmodel* r = s_chain[i];
        const GrSubmodel* prev = i > first ? s_chain[i - 1] : nullptr;
        if (!prev || prev->shaderId != r->shaderId) {
            IGrCmdStoreSize(at, DDI_BATCH_MATERIAL_BYTES);
            IGrCmdWriter(at, DDI_BATCH_MATERIAL_BYTES, DDI_CMD_BATCH_MATERIAL).U32(r->shaderId).U32(r->shaderFlags);
            at += DDI_BATCH_MATERIAL_BYTES;
        }
        if (!prev || prev->collageId != r->collageId) {
            IGrCmdStoreSize(at, DDI_BATCH_COLLAGE_BYTES);
            IGrCmdWriter(at, DDI_BATCH_COLLAGE_BYTES, DDI_CMD_BATCH_COLLAGE)
                .U32(r->collageId)
                .F32(s_collageDepth[r->collageId]);
            at += DDI_BATCH_COLLAGE_BYTES;
        }
        // The batch's first record differs from none: it is 1.
        if (!prev || prev->sortOrder != r->sortOrder || s_sortType[r->sortOrder] == GR_SORT_TYPE_BACK_TO_FRONT)
            ++order;
        uint32_t color = r->color;
        // Halves all four bytes at once; the mask clears the bit that each byte receives from its
        // neighbour. 0xff804020 becomes 0x7f402010.
        if (r->materialFlags & GR_MATERIAL_FLAG_2000)
            color = (color >> 1) & 0x7f7f7f7f;
        // A dynaset id of -1 marks a record that draws a geoset.
        bool dynamic = r->dynasetId != -1;
        IGrCmdStoreSize(at, DDI_BATCH_DRAW_BYTES);
        // The constants go in as an address and a count, not as a copy, so they must remain in
        // place until the command has been carried out.
        IGrCmdWriter(at, DDI_BATCH_DRAW_BYTES, dynamic ? DDI_CMD_BATCH_DYNASET : DDI_CMD_BATCH_GEOSET)
            .U32(r->modelId)
            .U32(r->index)
            .U32((uint32_t)(dynamic ? r->dynasetId : r->geosetId))
            .U32((uint32_t)r->frustumId)
            .U32(r->materialFlags)
            .U32(color)
            .U32(order)
            .U32(r->lights)
            .Address(r->constants.Ptr())
            .U32(r->constants.Count());
        at += DDI_BATCH_DRAW_BYTES;
    }
}

}  // namespace

uint32_t IGrRenderGetSortType(uint32_t sortGroup) {
    ASSERT(sortGroup < GR_SORTS);
    return s_sortType[sortGroup];
}

void IGrRenderSort(uint32_t sortType, GrSubmodel** records, uint32_t count, const float* shaderDepth,
                   const float* collageDepth) {
    // Puts records with equal shader, collage and frustum next to each other, which saves material
    // and collage commands in WriteBatch. Records equal in all three may come out in any order.
    auto state = [](const GrSubmodel* a, const GrSubmodel* b) {
        if (a->shaderId != b->shaderId)
            return a->shaderId < b->shaderId;
        if (a->collageId != b->collageId)
            return a->collageId < b->collageId;
        return a->frustumId < b->frustumId;
    };
    switch (sortType) {
    case GR_SORT_TYPE_GROUP_DEPTH:
        // Shaders come nearest first, and within a shader its collages nearest first. The ids
        // break ties: without them the records of two shaders at equal depth could mix. A record's
        // own distance plays no part here.
        std::sort(records, records + count, [&](const GrSubmodel* a, const GrSubmodel* b) {
            if (a->shaderId != b->shaderId) {
                float da = shaderDepth[a->shaderId], db = shaderDepth[b->shaderId];
                if (da != db)
                    return da < db;
                return a->shaderId < b->shaderId;
            }
            if (a->collageId != b->collageId) {
                float da = collageDepth[a->collageId], db = collageDepth[b->collageId];
                if (da != db)
                    return da < db;
                return a->collageId < b->collageId;
            }
            return a->frustumId < b->frustumId;
        });
        break;
    case GR_SORT_TYPE_BACK_TO_FRONT:
        // Farthest first; state decides only between records at exactly the same distance.
        std::sort(records, records + count, [&](const GrSubmodel* a, const GrSubmodel* b) {
            if (a->distance != b->distance)
                return a->distance > b->distance;
            return state(a, b);
        });
        break;
    case GR_SORT_TYPE_STATE:
        std::sort(records, records + count, state);
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 's_sortType[sortGroup]'");
    }
}

const TArray<float>& IGrRenderGetShaderDepths() {
    return s_shaderDepth;
}

const TArray<float>& IGrRenderGetCollageDepths() {
    return s_collageDepth;
}

void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags) {
    CIGrDevice* dev = IGrDeviceFromHandle(device);
    IGrDeviceBeginSubFrame(dev);
    IGrPerfAdd(GR_COUNTER_RENDER_CALLS, 1);
    IGrPerfAdd(GR_COUNTER_MODELS, count);
    for (TArray<GrSubmodel*>& group : s_groups)
        group.SetCount(0);

    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = IGrModelFromHandle(models[i]);
        ASSERT(model);
        GrModelQueueForRender(dev->m_id, model, &dev->m_layerTriangles, 0xFFFFFFFF, flags, s_groups);
    }

    // Has to wait until all models are queued, as a shader's nearest record may belong to any of
    // them, and must precede the sort, which reads the tables.
    UpdateDepths(flags);
    ASSERTMSG(!s_groups[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");
    s_chain.SetCount(0);
    for (uint32_t g = 1; g < GR_SORTS; ++g) {
        TArray<GrSubmodel*>& group = s_groups[g];
        if (group.Count() >= 2)
            IGrRenderSort(s_sortType[g], group.Ptr(), group.Count(), s_shaderDepth.Ptr(), s_collageDepth.Ptr());
        for (GrSubmodel* r : group)
            s_chain.Add(r);
    }

    const uint32_t ambient = IGrLightGetAmbient();
    // An empty chain writes no batch. Since end is always beyond first, the loop finishes.
    for (uint32_t first = 0; first < s_chain.Count();) {
        uint32_t end = BindBatchLights(dev, first);
        WriteBatch(dev, first, end, ambient);
        first = end;
    }
}
