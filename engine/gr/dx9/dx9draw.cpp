// Draw batches: the items of a batch are put in draw order (groups in
// command order, and within a group the items of one vertex format
// together), then drawn pass by pass over each run of items that share a
// material, with their textures, lights, vertex shader, states and
// constants set through the context's caches.
#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grperf.h"

namespace {

// Material flags of a batch's material record.
constexpr uint32_t MAT_NO_DEPTH_TEST = 0x80, MAT_NO_DEPTH_WRITE = 0x100, MAT_TFACTOR_COLOR = 0x20000,
                   MAT_TFACTOR_ZERO = 0x40000, MAT_LIT = 0x80000, MAT_DEPTH_WRITE_ALLOWED = 0x400000,
                   MAT_DEPTH_WRITE_OFF = 0x3800000, MAT_DEPTH_WRITE_RULE = 0x4000000, MAT_DEPTH_BIAS = 0x40000000;
// Item flags.
constexpr uint32_t ITEM_DEPTH_EQUAL = 0x4, ITEM_KEEP_LESSEQUAL = 0x40, ITEM_NO_FOG = 0x100,
                   ITEM_NO_MULTISAMPLE = 0x200, ITEM_NO_DIRECTIONAL = 0x1000, ITEM_BLOCK_DEPTH_WRITE = 0xE0000;
// Pass flags.
constexpr uint32_t PASS_NO_COLOR = 0x4, PASS_ALPHA_ONLY = 0x8, PASS_KEEP_LESSEQUAL = 0x10, PASS_NO_DEPTH_TEST = 0x20,
                   PASS_NO_DEPTH_WRITE = 0x40, PASS_BUMP = 0x400, PASS_TEX_TRANSFORM = 0x800;

// Built-in constants the batch sets.
enum : uint32_t {
    // These values index selected.registerMap; they are not registers. The light and texture
    // entries come in runs of eight, such as 7 to 14 for directional diffuse and 15 to 22 for
    // direction, so a loop adds its light or coordinate number to the base. Inserting a value in
    // the middle would shift the meaning of every later map entry.
    C_PROJECTION = 0,
    C_VIEW = 1,
    C_VIEW_PROJ = 2,
    C_WORLD = 3,
    C_WORLD_VIEW = 4,
    C_WORLD_VIEW_PROJ = 5,
    C_LIGHT_AMBIENT = 6,
    C_LIGHT_DIR_DIFFUSE0 = 7,
    C_LIGHT_DIR_DIR0 = 15,
    C_LIGHT_PT_DIFFUSE0 = 23,
    C_LIGHT_PT_POS0 = 31,
    C_TEX_TRANS0 = 39,
    C_CAMERA_POSITION = 47,
    C_MODEL_COLOR = 48,
    C_TIME = 49,
    C_HAZE_COLOR = 50,
    C_HAZE_HEIGHT = 51,
    C_HAZE_PARAMS = 52,
    C_BONES = 53,
};

// The vertex shaders have three bits per light count: seven lights of each
// kind at most.
constexpr uint32_t MAX_LIGHTS_TAKEN = 7;

// One draw of the batch. The first three pointers point into the command record, so an item is
// usable only while that record is. A null vertices pointer marks an item whose geometry could not
// be filled; it stays in the chain and is skipped when drawing. The next member is an index into
// s_items, with -1 at the end.
struct DxBatchItem {
    const uint8_t* draw;
    const uint8_t* layerSet;
    const uint8_t* material;
    uint32_t worldSpace;
    DxBufferAlloc* vertices;
    DxBufferAlloc* indices;
    uint32_t vertexCount;
    int32_t next;
};

// Storage shared by BatchBuild, Order and DxDrawBatch. Each build empties it and starts the chain
// again, so only one batch can be in progress at a time.
TArray<DxBatchItem> s_items(256);
int32_t s_first = -1;

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives the raw bits of a float, because render and texture stage states take a 32-bit word even
// when the value is a float. For example 1.0f becomes 0x3F800000. Copying with memcpy avoids
// breaking the aliasing rules.
uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// A map entry of all ones means the selected vertex shader does not use that constant. The map is
// handed to DxShaderSetVertexShader for each item, so the answer holds for the current item's
// shader only.
bool Mapped(const DxContext* context, uint32_t index) {
    return context->selected.registerMap[index] != 0xFFFFFFFF;
}

// The low 16 bits hold the register and the upper bits hold the count and first row. Ask Mapped
// first: an unmapped entry would give register 0xFFFF here.
uint32_t Register(const DxContext* context, uint32_t index) {
    return context->selected.registerMap[index] & 0xFFFF;
}

// A matrix constant already transposed (register k holds the row giving
// component k), with the register and count of the map (four at most).
void SetRows(DxContext* context, uint32_t index, const float* rows) {
    if (!Mapped(context, index))
        return;
    uint32_t word = context->selected.registerMap[index];
    // The count is cut to the rows left after the first one, so the read stays inside the 16
    // floats. With first row 1 and a count of 4, three rows are sent, starting at rows + 4.
    uint32_t row = word >> SHADER_BINDING_ROW_SHIFT & 3, count = std::min(word >> 16 & 0xFF, 4 - row);
    DxSetVertexConstants(context, (word & 0xFFFF) | count << 16, rows + 4 * row);
}

void SetMatrix(DxContext* context, uint32_t index, const float* matrix) {
    if (!Mapped(context, index))
        return;
    // The transpose works in place, so it is done on a copy and the caller's matrix stays as it
    // was.
    float rows[16];
    memcpy(rows, matrix, sizeof(rows));
    MathMat4Transpose(rows);
    SetRows(context, index, rows);
}

void SetVector(DxContext* context, uint32_t index, const float value[4]) {
    if (Mapped(context, index))
        DxSetVertexConstant(context, Register(context, index), value);
}

void SetRenderState(DxContext* context, uint32_t state, uint32_t value) {
    DX_CHECK(DxApi().setRenderState(context->device, state, value));
}

// ---------------------------------------------------------------------------
// Draw order

struct Bucket {
    // A chain of items sharing a vertex format, linked through DxBatchItem::next. A first of -1
    // means the bucket is empty, and then the key has no meaning.
    uint32_t key;
    int32_t first, last;
};

// Sorts the items of one group by vertex format without moving them: only the next links change.
// The first three formats seen get a bucket each and all later formats share the fourth. Items of
// formats A, B, A, C, D, E, D are drawn as A, A, B, C, D, E, D.
struct Order {
    Bucket buckets[4];
    int32_t lastLinked = -1;

    Order() { Empty(); }
    void Empty() {
        for (Bucket& b : buckets)
            b = {0, -1, -1};
    }
    void Put(int32_t index, uint32_t fvf) {
        Bucket* bucket = &buckets[3];
        for (uint32_t i = 0; i < 3; ++i) {
            // Buckets fill from the front, so reaching an empty one proves that the format has no
            // bucket yet. If all three are taken by other formats, the fourth is used whatever its
            // key is, and its items keep their arrival order.
            if (buckets[i].first == -1 || buckets[i].key == fvf) {
                bucket = &buckets[i];
                break;
            }
        }
        if (bucket->first == -1) {
            bucket->key = fvf;
            bucket->first = index;
        } else {
            s_items[(uint32_t)bucket->last].next = index;
        }
        bucket->last = index;
        s_items[(uint32_t)index].next = -1;
    }
    // Appends the buckets to the end of the overall chain, in bucket order. The very first item
    // linked becomes s_first.
    void Flush() {
        for (Bucket& b : buckets) {
            if (b.first == -1)
                continue;
            if (lastLinked == -1)
                s_first = b.first;
            else
                s_items[(uint32_t)lastLinked].next = b.first;
            lastLinked = b.last;
        }
        // Only the buckets are cleared. lastLinked must survive, since the next group is hooked on
        // behind it.
        Empty();
    }
};

// Walks the commands inside the record and makes one item per draw command. The material and the
// collage found on the way stay in force for all later draws until another one replaces them.
// Geometry is filled here, before any drawing, so the vertex format is known in time for the
// ordering.
void BatchBuild(DxContext* context, const uint8_t* record) {
    s_items.SetCount(0);
    s_first = -1;
    const uint8_t* curr = record + DxCmdU32(record, DDI_HEADER_SIZE);
    const uint8_t* term = record + DxCmdU32(record, DDI_DRAW_BATCH_BATCH_BYTES);
    const uint8_t* material = nullptr;
    const uint8_t* layerSet = nullptr;
    uint32_t groupKey = 0;
    Order order;
    auto step = [&]() {
        uint32_t size = DxCmdU32(curr, DDI_HEADER_SIZE);
        // A size smaller than a header could keep the walk from advancing, and one larger than the
        // rest would carry it past the end of the batch.
        ASSERT(size >= DDI_HEADER_BYTES && size <= (uint32_t)(term - curr));
        curr += size;
    };
    while (curr < term) {
        uint32_t type = DxCmdU32(curr, DDI_HEADER_TYPE);
        // A material may be followed by a collage and then by a draw, all taken in one turn of the
        // loop. The type is read again after each step because curr has moved. Neither may be the
        // last command, as the read after it would lie outside the batch.
        if (type == DDI_CMD_BATCH_MATERIAL) {
            material = curr;
            step();
            ASSERTMSG(curr != term, "curr != term");
            type = DxCmdU32(curr, DDI_HEADER_TYPE);
        }
        if (type == DDI_CMD_BATCH_COLLAGE) {
            layerSet = curr;
            step();
            ASSERTMSG(curr != term, "curr != term");
            type = DxCmdU32(curr, DDI_HEADER_TYPE);
        }
        if (type == DDI_CMD_BATCH_DYNASET || type == DDI_CMD_BATCH_GEOSET) {
            ASSERTMSG(material, "!curr || curr->shader");
            uint32_t key = DxCmdU32(curr, DDI_BATCH_DRAW_ORDER);
            // A new order key closes the group, so format sorting cannot move an item across
            // groups. The key starts at 0, and a flush with nothing collected has no effect.
            if (key != groupKey) {
                order.Flush();
                groupKey = key;
            }
            // The reference stays good for the rest of this turn, as nothing else here adds to the
            // array before the fill calls have written through it.
            DxBatchItem& item = s_items.Add();
            item = {curr, layerSet, material, 0, nullptr, nullptr, 0, -1};
            DxDrawItem draw = {DxCmdU32(curr, DDI_BATCH_DRAW_MODEL), DxCmdU32(curr, DDI_BATCH_DRAW_SUBMODEL),
                               DxCmdU32(curr, DDI_BATCH_DRAW_GEOMETRY), DxCmdU32(curr, DDI_BATCH_DRAW_FRUSTUM),
                               DxCmdU32(curr, DDI_BATCH_DRAW_MATERIAL_FLAGS)};
            uint32_t fvf = 0;
            bool filled;
            if (type == DDI_CMD_BATCH_DYNASET)
                filled = DxDynasetFill(context, &draw, &item.worldSpace, &fvf, &item.vertices, &item.indices,
                                       &item.vertexCount);
            else
                filled = DxGeosetFill(context, DxCmdU32(material, DDI_BATCH_MATERIAL_FLAGS), &draw, &item.worldSpace,
                                      &fvf, &item.vertices, &item.indices, &item.vertexCount);
            // A failed fill may have left one of the two buffers set. Clearing both gives
            // DxDrawBatch a single test for items it must pass over.
            if (!filled)
                item.vertices = item.indices = nullptr;
            order.Put((int32_t)s_items.Count() - 1, fvf);
        }
        step();
    }
    order.Flush();
    if (order.lastLinked != -1)
        s_items[(uint32_t)order.lastLinked].next = -1;
}

// ---------------------------------------------------------------------------
// Per item

void ChooseLights(DxContext* context, uint32_t itemFlags, uint32_t mask) {
    DxSelectedState& s = context->selected;
    // The choice is made anew for each lit item, so the sums and counts start from zero and the
    // unused slots hold -1.
    memset(s.ambient, 0, sizeof(s.ambient));
    s.directionalCount = s.omniCount = 0;
    for (uint32_t i = 0; i < DX_BATCH_LIGHTS; ++i)
        s.directional[i] = s.omni[i] = -1;
    for (uint32_t bits = mask; bits;) {
        // Takes the highest set bit first: a mask of binary 10010 gives light 4 and then light 1.
        // When there are more lights than slots, those with the higher numbers win. The loop
        // condition keeps bits nonzero, which __builtin_clz requires.
        uint32_t index = 31 - (uint32_t)__builtin_clz(bits);
        bits &= ~(1u << index);
        const DxLight& light = context->lights[index];
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            if (s.directionalCount < MAX_LIGHTS_TAKEN && !(itemFlags & ITEM_NO_DIRECTIONAL))
                s.directional[s.directionalCount++] = (int32_t)index;
        } else if (light.type == GR_LIGHT_OMNI) {
            if (s.omniCount < MAX_LIGHTS_TAKEN)
                s.omni[s.omniCount++] = (int32_t)index;
        } else {
            FATAL("(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        }
        // Ambient is added for each light in the mask, including one that found no free slot or a
        // directional one the item refuses.
        for (uint32_t c = 0; c < 3; ++c)
            s.ambient[c] += light.ambient[c];
    }
}

// Sends the lights picked by ChooseLights. It must run after the item's vertex shader is set,
// because the register map it writes through belongs to that shader.
void SetLightConstants(DxContext* context) {
    const DxSelectedState& s = context->selected;
    const float ambient[4] = {s.ambient[0], s.ambient[1], s.ambient[2], 0.0f};
    SetVector(context, C_LIGHT_AMBIENT, ambient);
    for (uint32_t k = 0; k < s.directionalCount; ++k) {
        uint32_t index = (uint32_t)s.directional[k];
        ASSERTMSG(index < DX_LIGHTS, "lightIndex < arrsize(context->lights)");
        const DxLight& light = context->lights[index];
        // For a directional light the position member supplies the direction constant.
        const float dir[4] = {light.position[0], light.position[1], light.position[2], 0.0f};
        SetVector(context, C_LIGHT_DIR_DIR0 + k, dir);
        SetVector(context, C_LIGHT_DIR_DIFFUSE0 + k, light.diffuse);
    }
    for (uint32_t k = 0; k < s.omniCount; ++k) {
        uint32_t index = (uint32_t)s.omni[k];
        ASSERTMSG(index < DX_LIGHTS, "lightIndex < arrsize(context->lights)");
        const DxLight& light = context->lights[index];
        // An unlimited range leaves 32 / range at 0; its infinite reciprocal
        // would make 0 x infinity, NaN, of every vertex the light does not
        // face. No range counts for more than the largest the slot keeps.
        const float scale = std::min(1.0f / light.attenuation, DX_LIGHT_MAX_RANGE / 32.0f);
        const float pos[4] = {light.position[0], light.position[1], light.position[2], scale};
        // The fourth component carries the light's range instead of an alpha.
        const float col[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], light.range};
        SetVector(context, C_LIGHT_PT_POS0 + k, pos);
        SetVector(context, C_LIGHT_PT_DIFFUSE0 + k, col);
    }
    // With no directional light the first slot is zeroed, so a shader that still reads it does not
    // pick up the light of an earlier item.
    if (!s.directionalCount) {
        const float zero[4] = {};
        SetVector(context, C_LIGHT_DIR_DIR0, zero);
        SetVector(context, C_LIGHT_DIR_DIFFUSE0, zero);
    }
}

void SetDepthState(DxContext* context, uint32_t materialFlags, uint32_t itemFlags, uint32_t pass,
                   uint32_t passFlags) {
    // Works out the wanted function, write, test and bias first, then touches the device only
    // where they differ from the cached values. The cache is right only as long as other code
    // changing these states updates it too.
    DxSelectedState& s = context->selected;
    uint32_t func, write, test = 1;
    if (context->depthDisabled) {
        func = D3DCMP_ALWAYS;
        write = 0;
    } else {
        // Later passes draw the same geometry again, so EQUAL limits them to the pixels the first
        // pass won. The pass or the item can ask to keep LESSEQUAL instead.
        func = pass > 0 && !(passFlags & PASS_KEEP_LESSEQUAL) && !(itemFlags & ITEM_KEEP_LESSEQUAL) ? D3DCMP_EQUAL
                                                                                                     : D3DCMP_LESSEQUAL;
        // The write-off bits win over the rule bit. Under the rule, the material must allow
        // writing and the item must have none of its blocking bits set. With neither present,
        // depth is written.
        if (materialFlags & MAT_DEPTH_WRITE_OFF)
            write = 0;
        else if (materialFlags & MAT_DEPTH_WRITE_RULE)
            write = (materialFlags & MAT_DEPTH_WRITE_ALLOWED) && !(itemFlags & ITEM_BLOCK_DEPTH_WRITE);
        else
            write = 1;
    }
    if ((materialFlags & MAT_NO_DEPTH_WRITE) || (passFlags & PASS_NO_DEPTH_WRITE))
        write = 0;
    if ((materialFlags & MAT_NO_DEPTH_TEST) || (passFlags & PASS_NO_DEPTH_TEST))
        test = 0;
    // Comes last, so it overrides the function chosen above, even the ALWAYS used when depth is
    // disabled.
    if (itemFlags & ITEM_DEPTH_EQUAL)
        func = D3DCMP_EQUAL;
    // Each later pass is pulled a little nearer: pass 2 gets -2 / 65535, about -0.00003. Pass 0
    // has no bias.
    float bias = pass > 0 && (materialFlags & MAT_DEPTH_BIAS) ? -(float)pass / 65535.0f : 0.0f;
    uint32_t biasBits = FloatBits(bias);
    if (func != s.depthFunc) {
        SetRenderState(context, D3DRS_ZFUNC, func);
        s.depthFunc = func;
    }
    if (write != s.depthWrite) {
        SetRenderState(context, D3DRS_ZWRITEENABLE, write);
        s.depthWrite = write;
    }
    if (test != s.depthTest) {
        SetRenderState(context, D3DRS_ZENABLE, test);
        s.depthTest = test;
    }
    if (biasBits != s.depthBias) {
        SetRenderState(context, D3DRS_DEPTHBIAS, biasBits);
        s.depthBias = biasBits;
    }
}

void SetTransforms(DxContext* context, const DxBatchItem& item) {
    DxSelectedState& s = context->selected;
    uint32_t transformId = DxCmdU32(item.draw, DDI_BATCH_DRAW_FRUSTUM);
    // The view is fetched only when the id changes. DxDrawBatch invalidates the id at its end, so
    // every batch fetches its first view again even if the id is the same.
    if (transformId != s.viewTransformId) {
        s.viewTransformId = transformId;
        float view[16], projection[16];
        Coord3f eye = {};
        context->upcalls.transformGetView(transformId, view, projection, &eye);
        s.cameraPosition[0] = eye.x;
        s.cameraPosition[1] = eye.y;
        s.cameraPosition[2] = eye.z;
        // Without user clip planes the single plane is folded into the projection; otherwise the
        // planes are set further down through DxFrustumSet.
        const bool oblique = context->adapter.compatFlags & COMPAT_NO_USER_CLIP_PLANES;
        if (context->clipPlanes && oblique) {
            ASSERTMSG(context->clipPlanes == 1, "context->clipPlanes == 1");
            ASSERT(context->clipPlaneList.Count());
            // The clip plane becomes the projection's near plane.
            float m[16];
            // Planes transform by the inverse of the matrix that transforms points. The sum below
            // reads the transposed inverse by rows, which gives the plane's four coefficients in
            // clip space.
            MathMat4Multiply(m, view, projection);
            MathMat4Invert(m);
            MathMat4Transpose(m);
            const float* p = context->clipPlaneList[0].v;
            float column[4];
            for (uint32_t j = 0; j < 4; ++j)
                column[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + p[3] * m[12 + j];
            float clip[16];
            memcpy(clip, IDENTITY, sizeof(clip));
            // Replacing the third column makes the new depth the dot product of the clip position
            // with the plane. Points on the plane get depth 0, which is Direct3D's near limit, and
            // points behind it become negative and are clipped.
            for (uint32_t r = 0; r < 4; ++r)
                clip[4 * r + 2] = column[r];
            float adjusted[16];
            MathMat4Multiply(adjusted, projection, clip);
            memcpy(projection, adjusted, sizeof(adjusted));
        }
        // Stored after the near plane change, so viewProj and every product made from it include
        // the clipping.
        memcpy(s.view, view, sizeof(view));
        memcpy(s.projection, projection, sizeof(projection));
        MathMat4Multiply(s.viewProj, view, projection);
        // Items of one view share these: transposed once, not per item.
        memcpy(s.viewRows, s.view, sizeof(s.viewRows));
        memcpy(s.projectionRows, s.projection, sizeof(s.projectionRows));
        memcpy(s.viewProjRows, s.viewProj, sizeof(s.viewProjRows));
        MathMat4Transpose(s.viewRows);
        MathMat4Transpose(s.projectionRows);
        MathMat4Transpose(s.viewProjRows);
        // Two of the three kept products contain the view, so all are marked stale.
        s.worldRowsKnown = 0;
        if (context->clipPlanes && !oblique && context->frustumId != transformId) {
            float m[16];
            memcpy(m, s.viewProj, sizeof(m));
            // The inverse transpose carries plane coefficients into clip space, where Direct3D
            // expects clip planes while a vertex shader is in use. The id test avoids setting them
            // again for a view already in force.
            MathMat4Invert(m);
            MathMat4Transpose(m);
            DxFrustumSet(context, m, transformId);
        }
    }
    // Sent for each item even when the view is unchanged, because another shader may map these
    // constants to other registers. The constant cache drops the repeats.
    SetRows(context, C_VIEW, s.viewRows);
    SetRows(context, C_PROJECTION, s.projectionRows);
    SetRows(context, C_VIEW_PROJ, s.viewProjRows);

    float world[16];
    memcpy(world, IDENTITY, sizeof(world));
    // Items already in world space keep the identity. The others take their world from the first
    // bone, and the whole palette goes to the shader if it has bones.
    if (!item.worldSpace) {
        uint32_t groupCount = 0;
        const float (*palette)[12] = nullptr;
        context->upcalls.modelGetBonePalette(DxCmdU32(item.draw, DDI_BATCH_DRAW_MODEL),
                                             DxCmdU32(item.draw, DDI_BATCH_DRAW_SUBMODEL), &groupCount, &palette);
        ASSERTMSG(groupCount, "groupCount");
        if (Mapped(context, C_BONES))
            DxSetVertexConstants(context, Register(context, C_BONES) | (3 * groupCount) << 16, palette[0]);
        const float* m = palette[0];
        // A bone is three rows of four floats with the translation in the fourth column. The world
        // matrix has its translation in the last row, so the 3 by 3 part is transposed here and
        // the translation follows from elements 3, 7 and 11.
        for (uint32_t i = 0; i < 3; ++i) {
            world[4 * i + 0] = m[0 * 4 + i];
            world[4 * i + 1] = m[1 * 4 + i];
            world[4 * i + 2] = m[2 * 4 + i];
            world[4 * i + 3] = 0.0f;
        }
        world[12] = m[3];
        world[13] = m[7];
        world[14] = m[11];
        world[15] = 1.0f;
    }
    SetVector(context, C_CAMERA_POSITION, s.cameraPosition);
    // Items of one model mostly share their world: its products are kept
    // until the world or the view changes.
    if (memcmp(world, s.world, sizeof(world)) != 0) {
        memcpy(s.world, world, sizeof(world));
        s.worldRowsKnown = 0;
    }
    static const uint32_t s_worldConstants[3] = {C_WORLD, C_WORLD_VIEW, C_WORLD_VIEW_PROJ};
    for (uint32_t k = 0; k < 3; ++k) {
        if (!Mapped(context, s_worldConstants[k]))
            continue;
        float* rows = s.worldRows[k];
        // Bit k says that product k is up to date. A product is built only when a shader first
        // asks for it, so unmapped ones cost nothing.
        if (!(s.worldRowsKnown & 1u << k)) {
            if (k == 0)
                memcpy(rows, s.world, sizeof(s.world));
            else
                MathMat4Multiply(rows, s.world, k == 1 ? s.view : s.viewProj);
            MathMat4Transpose(rows);
            s.worldRowsKnown |= 1u << k;
        }
        SetRows(context, s_worldConstants[k], rows);
    }
}

// Unpacks a colour with alpha in the top byte into red, green, blue, alpha order: 0x80FF0000 gives
// 1, 0, 0 and about 0.502.
void ColorOf(uint32_t argb, float out[4]) {
    const float scale = 1.0f / 255.0f;
    out[0] = (float)(argb >> 16 & 0xFF) * scale;
    out[1] = (float)(argb >> 8 & 0xFF) * scale;
    out[2] = (float)(argb & 0xFF) * scale;
    out[3] = (float)(argb >> 24) * scale;
}

void SetPixelConstants(DxContext* context, const DxPassInfo& info, const uint8_t* draw) {
    const DxSelectedState& s = context->selected;
    const uint8_t* records = DxCmdAddress<const uint8_t>(draw, DDI_BATCH_DRAW_CONSTANTS);
    uint32_t count = DxCmdU32(draw, DDI_BATCH_DRAW_CONSTANT_COUNT);
    uint32_t itemFlags = DxCmdU32(draw, DDI_BATCH_DRAW_MATERIAL_FLAGS);
    for (uint32_t i = 0; i < info.pixelConstantCount; ++i) {
        // The list holds pairs: the constant's index, then its pixel shader register in the low 16
        // bits.
        uint32_t index = info.pixelConstants[2 * i], reg = info.pixelConstants[2 * i + 1] & 0xFFFF;
        // Starts at zero, so a pass that asks for a directional light gets black and no direction
        // when the item has none.
        float value[4] = {};
        bool haveDirectional = s.directionalCount && !(itemFlags & ITEM_NO_DIRECTIONAL);
        const DxLight* first = haveDirectional ? &context->lights[(uint32_t)s.directional[0]] : nullptr;
        switch (index) {
        case C_LIGHT_AMBIENT:
            memcpy(value, s.ambient, sizeof(value));
            break;
        case C_LIGHT_DIR_DIFFUSE0:
            if (first)
                memcpy(value, first->diffuse, sizeof(value));
            break;
        case C_LIGHT_DIR_DIR0:
            // Only three floats are copied; the fourth stays 0.
            if (first)
                memcpy(value, first->position, 12);
            break;
        case C_MODEL_COLOR:
            ColorOf(DxCmdU32(draw, DDI_BATCH_DRAW_COLOR), value);
            break;
        case C_HAZE_COLOR:
            memcpy(value, context->hazeColor, sizeof(value));
            break;
        default:
            // A built-in constant with no case above is left out entirely, and its register keeps
            // what it held.
            if (index < SHADER_CONST_BUILTIN)
                continue;
            if (!DxUserConstant(context, index - SHADER_CONST_BUILTIN, records, count, value)) {
                // The debug trace that would take this message is not kept.
                (void)context->upcalls.matConstGetName(index - SHADER_CONST_BUILTIN);
            }
        }
        DxSetPixelConstant(context, reg, value);
    }
}

void SetTexCoordTransforms(DxContext* context, const DxPassInfo& info, uint32_t modelId) {
    const DxSelectedState& s = context->selected;
    // The limit is the size of the array below, which has one entry for each texture coordinate.
    ASSERTMSG(s.texCoordCount <= 7, "selected->texCoordCount <= arrsize(sourceCoords3d)");
    int32_t full[7];
    for (uint32_t i = 0; i < s.texCoordCount; ++i)
        full[i] = (int32_t)(info.texCoordSources[i] >> 16 & 1);
    const float (*matrices)[16] = nullptr;
    context->upcalls.modelGetTexCoordMatrices(modelId, s.texCoordCount,
                                              reinterpret_cast<const int32_t*>(info.texCoordFlags), full, &matrices);
    // A material's own shader gives the register count: a matrix has four
    // rows at most.
    for (uint32_t i = 0; i < s.texCoordCount; ++i) {
        // All ones marks a coordinate with no transform, so its matrix is not sent.
        if (info.texCoordFlags[i] != 0xFFFFFFFF)
            SetMatrix(context, C_TEX_TRANS0 + i, matrices[i]);
    }
}

// Sends a 2 by 2 bump matrix for each coordinate that has flag 0x100. The four stage states have
// consecutive numbers, so j selects both the element and its state.
void SetBumpMatrices(DxContext* context, const DxPassInfo& info, uint32_t modelId) {
    const DxSelectedState& s = context->selected;
    const float (*entries)[4] = nullptr;
    context->upcalls.modelGetPerturbMatrices(modelId, s.texCoordCount,
                                             reinterpret_cast<const int32_t*>(info.texCoordFlags), &entries);
    for (uint32_t i = 0; i < s.texCoordCount; ++i) {
        uint32_t flags = info.texCoordFlags[i];
        if (flags == 0xFFFFFFFF || !(flags & 0x100))
            continue;
        const float* m = entries[i];
        // The bits are compared because all ones is a NaN as a float, and a NaN never compares
        // equal to anything.
        ASSERTMSG(FloatBits(m[0]) != 0xFFFFFFFF, "*(const dword *)&perturbMatrix[coord][0][0] != (dword)-1");
        ASSERTMSG(std::fabs(m[0]) <= 1.0f, "fabs(perturbMatrix[coord][0][0]) <= 1.0f");
        ASSERTMSG(std::fabs(m[1]) <= 1.0f, "fabs(perturbMatrix[coord][0][1]) <= 1.0f");
        ASSERTMSG(std::fabs(m[2]) <= 1.0f, "fabs(perturbMatrix[coord][1][0]) <= 1.0f");
        ASSERTMSG(std::fabs(m[3]) <= 1.0f, "fabs(perturbMatrix[coord][1][1]) <= 1.0f");
        for (uint32_t j = 0; j < 4; ++j)
            DX_CHECK(DxApi().setTextureStageState(context->device, i, D3DTSS_BUMPENVMAT00 + j, FloatBits(m[j])));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Matrices

void MathMat4Multiply(float* result, const float* a, const float* b) {
    // The product is built aside, so result may be the same array as a or b. Matrices are stored
    // by rows and points are row vectors, so a is applied first.
    float out[16];
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                             a[4 * r + 3] * b[12 + c];
    }
    memcpy(result, out, sizeof(out));
}

// By cofactors. A mirrored view has a negative determinant: only one near
// zero makes the matrix singular.
void MathMat4Invert(float* m) {
    // Each element is a cofactor already placed at its transposed position, so the result needs
    // only the division by the determinant. All of them are computed before m is overwritten.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the four cofactors that stand in the first column of
    // inv.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A singular matrix comes back as all zeros and the caller gets no other sign of it. The limit
    // is absolute: a uniform scale of 0.01 has determinant 0.000001 and is inverted, while 0.002
    // gives 0.000000008 and counts as singular.
    if (std::fabs(det) <= 1e-8f) {
        memset(m, 0, 16 * sizeof(float));
        return;
    }
    float scale = 1.0f / det;
    for (uint32_t i = 0; i < 16; ++i)
        m[i] = inv[i] * scale;
}

void MathMat4Transpose(float* m) {
    for (uint32_t r = 0; r < 4; ++r) {
        // Starts above the diagonal so each pair is swapped once; going over the full row would
        // swap every pair back.
        for (uint32_t c = r + 1; c < 4; ++c) {
            float t = m[4 * r + c];
            m[4 * r + c] = m[4 * c + r];
            m[4 * c + r] = t;
        }
    }
}

void MathVec4Scale(float* result, const float* vector, float scalar) {
    for (uint32_t i = 0; i < 4; ++i)
        result[i] = vector[i] * scalar;
}

// ---------------------------------------------------------------------------
// Constants

void DxSetVertexConstant(DxContext* context, uint32_t reg, const float value[4]) {
    // Registers past the cached range are sent every time. Within it, equal bits mean the device
    // already has the value.
    if (reg < DX_VS_CACHED_CONSTANTS) {
        if (!memcmp(context->vertexConstants[reg], value, 16))
            return;
        memcpy(context->vertexConstants[reg], value, 16);
    }
    DxApi().setVertexShaderConstantF(context->device, reg, value, 1);
}

void DxSetVertexConstants(DxContext* context, uint32_t registers, const float* values) {
    uint32_t first = registers & 0xFFFF, count = registers >> 16;
    // The range test comes first, so the comparison cannot read past the cache. The call is
    // skipped only when the whole block is cached and unchanged.
    if (first + count <= DX_VS_CACHED_CONSTANTS && !memcmp(context->vertexConstants[first], values, 16 * count))
        return;
    DxApi().setVertexShaderConstantF(context->device, first, values, count);
    // A block that runs over the end of the cache still updates the part inside it, otherwise
    // later single writes would compare with old values.
    for (uint32_t i = 0; i < count && first + i < DX_VS_CACHED_CONSTANTS; ++i)
        memcpy(context->vertexConstants[first + i], values + 4 * i, 16);
}

void DxSetPixelConstant(DxContext* context, uint32_t reg, const float value[4]) {
    if (reg < DX_PS_CACHED_CONSTANTS) {
        const float* cached = context->pixelConstants[reg];
        // This compares as floats, unlike the vertex constants: 0 and -0 count as equal, and a
        // value holding a NaN is sent each time.
        if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] && cached[3] == value[3])
            return;
        memcpy(context->pixelConstants[reg], value, 16);
    }
    DxApi().setPixelShaderConstantF(context->device, reg, value, 1);
}

// ---------------------------------------------------------------------------
// States

void DxDrawStateReset(DxContext* context) {
    DxSelectedState& s = context->selected;
    // Must come before the assignments below, which correct the members where zero is wrong. Zero
    // is already right for the depth bias, being the bits of 0.0f.
    memset(&s, 0, sizeof(s));
    s.cameraPosition[3] = 1.0f;
    // Matches none of the masks a pass can ask for (0, 8 or 15), so the first item drawn sets the
    // state.
    s.colorWriteMask = 0xFFFFFFFF;
    s.textureFactor = 0xFFFFFFFF;
    // Direct3D starts a device with LESSEQUAL and depth writes on. The cache has to agree with the
    // device, or SetDepthState would skip a change that is needed.
    s.depthFunc = D3DCMP_LESSEQUAL;
    s.depthWrite = 1;
    s.depthTest = 1;
    s.viewTransformId = DDI_INVALID_ID;
    for (uint32_t i = 0; i < DX_BATCH_LIGHTS; ++i)
        s.directional[i] = s.omni[i] = -1;
    // A new device has fog off and multisampling on: the cached flags say so,
    // so the first item with fog switches it on.
    s.fogFlags = 0x100;
    for (uint32_t& entry : s.registerMap)
        entry = 0xFFFFFFFF;
    context->drawState = {};
    context->ambientColor = 0;
}

void DxDrawForgetVertexFormat(DxContext* context) {
    context->drawState.fvf = 0;
}

// ---------------------------------------------------------------------------
// The batch

uint32_t DxDrawBatch(DxContext* context, const uint8_t* record) {
    // A context whose device is not made yet, or could not be, draws
    // nothing.
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (uint32_t result = DxSceneBegin(context))
        return result;
    if (context->devLost)
        return DDI_RESULT_LOST;
    uint32_t ambient = DxCmdU32(record, DDI_DRAW_BATCH_AMBIENT);
    if (ambient != context->ambientColor) {
        context->ambientColor = ambient;
        SetRenderState(context, D3DRS_AMBIENT, ambient);
    }
    BatchBuild(context, record);
    // Returns before anything is bound, so none of the clean-up at the end is needed.
    if (s_first == -1)
        return DDI_RESULT_OK;
    // A driver error outlasts the batch that met it: while it is set, later batches are built but
    // not drawn.
    if (context->driverError)
        return DDI_RESULT_SKIPPED;

    const D3d9Api& api = DxApi();
    DxSelectedState& s = context->selected;
    context->drawInBatch = 1;
    uint32_t drawCalls = 0, pass0Setups = 0, setups = 0;
    // State of the pass loop: pass is the current pass, runStart the first item of the run, and
    // lastPassDone tells whether the pass in progress is the run's final one.
    uint32_t pass = 0;
    bool lastPassDone = true;
    int32_t runStart = -1;
    DxPassInfo info;
    int32_t index = s_first;
    // A run is a stretch of items with the same material pointer. When it ends, the loop returns
    // to runStart for the next pass, or goes on if the last pass is done. With items 1 and 2 of a
    // two-pass material and item 3 of a one-pass material, the order is 1, 2, 1, 2, 3.
    while (!context->devLost) {
        DxBatchItem* item = index >= 0 ? &s_items[(uint32_t)index] : nullptr;
        if (item)
            s.item = item->draw;
        // The pointers are compared, not the material ids, so the same material given by two
        // commands makes two runs. The end of the chain counts as a change too, because the last
        // run may still have passes to draw.
        if (!item || item->material != s.shader) {
            if (lastPassDone) {
                if (!item)
                    break;
                s.shader = item->material;
                pass = 0;
                runStart = index;
            } else {
                // Goes back to the start of the run. This also replaces a null item, so item is
                // valid from here on.
                index = runStart;
                item = &s_items[(uint32_t)index];
                s.item = item->draw;
                ++pass;
            }
            uint32_t last = 0;
            info = DxPassInfo();
            if (!DxShaderBeginPass(context, DxCmdU32(s.shader, DDI_BATCH_MATERIAL_SHADER), pass, &info, &last)) {
                lastPassDone = true;
                // With no current shader the next item starts a new run, even if its material is
                // the same.
                s.shader = nullptr;
                index = item->next;
                continue;
            }
            lastPassDone = last != 0;
            s.samplerCount = info.samplerCount;
            s.texCoordCount = info.texCoordCount;
        }
        // Advanced before any of the skips below, since a continue without it would take the same
        // item forever.
        index = item->next;
        // Tested after the pass handling, so an unfilled item at the start of a run still begins
        // the pass for the others.
        if (!item->vertices)
            continue;
        const uint8_t* draw = item->draw;
        const uint32_t materialId = DxCmdU32(item->material, DDI_BATCH_MATERIAL_SHADER);
        const uint32_t materialFlags = DxCmdU32(item->material, DDI_BATCH_MATERIAL_FLAGS);
        const uint32_t itemFlags = DxCmdU32(draw, DDI_BATCH_DRAW_MATERIAL_FLAGS);
        const uint32_t color = DxCmdU32(draw, DDI_BATCH_DRAW_COLOR);
        const uint32_t modelId = DxCmdU32(draw, DDI_BATCH_DRAW_MODEL);
        const uint32_t fvf = DxBufferGetFvf(item->vertices);

        // Textures.
        if (item->material != s.textureShader || item->layerSet != s.layerSet || pass != s.texturePass) {
            s.textureShader = item->material;
            s.layerSet = item->layerSet;
            s.texturePass = pass;
            uint32_t layerCount = 0;
            const uint32_t* layers = nullptr;
            // Without a collage there are no layers, so the pass may then use only samplers whose
            // layer is -1.
            if (item->layerSet)
                context->upcalls.collageGetIds(DxCmdU32(item->layerSet, DDI_BATCH_COLLAGE_COLLAGE), &layerCount,
                                               &layers);
            uint32_t ids[SHADER_MAX_STAGES];
            ASSERT(info.samplerCount <= SHADER_MAX_STAGES);
            for (uint32_t i = 0; i < info.samplerCount; ++i) {
                int32_t layer = info.samplerLayers ? info.samplerLayers[i] : -1;
                if (layer == -1) {
                    ids[i] = DDI_INVALID_ID;
                    continue;
                }
                ASSERTMSG((uint32_t)layer < layerCount, "layer < layerCount");
                ids[i] = layers[layer];
            }
            float distance = item->layerSet ? DxCmdF32(item->layerSet, DDI_BATCH_COLLAGE_DEPTH) : 0.0f;
            DxTexturesBind(context, info.samplerCount, ids, distance);
            ++setups;
            if (pass == 0)
                ++pass0Setups;
        }

        // Lights.
        const bool lit = (materialFlags & MAT_LIT) && !(fvf & D3DFVF_DIFFUSE);
        // Vertices with their own diffuse colour are not lit, even if the material asks for it.
        if (lit) {
            ChooseLights(context, itemFlags, DxCmdU32(draw, DDI_BATCH_DRAW_LIGHTS));
        } else {
            // The counts help choose the vertex shader, so those of the previous lit item must not
            // remain.
            s.directionalCount = s.omniCount = 0;
        }

        // The vertex shader, its format and the user constants.
        if (!DxShaderSetVertexShader(context, materialId, itemFlags, pass, fvf, s.directionalCount, s.omniCount,
                                     DxCmdAddress<const uint8_t>(draw, DDI_BATCH_DRAW_CONSTANTS),
                                     DxCmdU32(draw, DDI_BATCH_DRAW_CONSTANT_COUNT), s.registerMap))
            continue;
        // Waits until here because the shader call above fills the register map that the light
        // constants go through.
        if (lit)
            SetLightConstants(context);

        // Colour writes, texture factor and the model colour.
        uint32_t mask = info.passFlags & PASS_NO_COLOR ? 0 : info.passFlags & PASS_ALPHA_ONLY ? 8 : 15;
        // The mask has a bit for each channel: 8 is alpha alone and 15 is all four.
        if (mask != s.colorWriteMask) {
            api.setRenderState(context->device, D3DRS_COLORWRITEENABLE, mask);
            s.colorWriteMask = mask;
        }
        // The zero flag wins over the colour flag. With neither set, the texture factor keeps its
        // last value.
        if (materialFlags & MAT_TFACTOR_ZERO) {
            if (s.textureFactor != 0) {
                api.setRenderState(context->device, D3DRS_TEXTUREFACTOR, 0);
                s.textureFactor = 0;
            }
        } else if ((materialFlags & MAT_TFACTOR_COLOR) && color != s.textureFactor) {
            api.setRenderState(context->device, D3DRS_TEXTUREFACTOR, color);
            s.textureFactor = color;
        }
        if (Mapped(context, C_MODEL_COLOR)) {
            float value[4];
            ColorOf(color, value);
            DxSetVertexConstant(context, Register(context, C_MODEL_COLOR), value);
        }

        // Fog and multisampling.
        uint32_t fogFlags = itemFlags | (context->hazeOn ? 0 : ITEM_NO_FOG);
        if (fogFlags != s.fogFlags) {
            // The cached word holds all the item's flags, but only the fog and multisample bits
            // lead to a device call. The XOR finds which of them changed, so a difference in other
            // flags only updates the cache.
            uint32_t changed = fogFlags ^ s.fogFlags;
            if (changed & ITEM_NO_FOG)
                SetRenderState(context, D3DRS_FOGENABLE, fogFlags & ITEM_NO_FOG ? 0 : 1);
            // Skipped when the context has no multisample type, as there is nothing to switch.
            if ((changed & ITEM_NO_MULTISAMPLE) && context->multiSampleType)
                SetRenderState(context, D3DRS_MULTISAMPLEANTIALIAS, fogFlags & ITEM_NO_MULTISAMPLE ? 0 : 1);
            s.fogFlags = fogFlags;
        }

        SetDepthState(context, materialFlags, itemFlags, pass, info.passFlags);

        // Haze, transforms and the pass's constants.
        SetVector(context, C_HAZE_COLOR, context->hazeColor);
        SetVector(context, C_HAZE_HEIGHT, context->hazeHeight);
        SetVector(context, C_HAZE_PARAMS, context->hazeParams);
        // Like the other constants, these must follow the vertex shader, whose map says where they
        // go.
        SetTransforms(context, *item);
        if (info.pixelConstantCount)
            SetPixelConstants(context, info, draw);
        if (Mapped(context, C_TIME)) {
            // The clock counts units of 100 nanoseconds, so the remainder wraps every 28,800
            // seconds, or eight hours. Keeping the number small preserves precision: near the top
            // a float still resolves about 0.002 seconds.
            float seconds = (float)(TimeGetFileTime() % 288000000000ull) / 10000000.0f;
            const float value[4] = {seconds, seconds, seconds, seconds};
            DxSetVertexConstant(context, Register(context, C_TIME), value);
        }
        if (info.passFlags & PASS_TEX_TRANSFORM)
            SetTexCoordTransforms(context, info, modelId);
        if (info.passFlags & PASS_BUMP)
            SetBumpMatrices(context, info, modelId);

        // Buffers and the draw.
        DxBufferBindVertices(context, item->vertices);
        uint32_t firstVertex = 0, vertexCount = 0;
        DxBufferGetRange(item->vertices, &firstVertex, &vertexCount);
        D3d9Result result;
        // The item's first vertex is passed as the base added to each index, so indices count from
        // the item's own start. 36 indices make 12 triangles. Without indices, every three
        // vertices form one.
        if (item->indices) {
            DxBufferBindIndices(context, item->indices);
            uint32_t firstIndex = 0, indexCount = 0;
            DxBufferGetRange(item->indices, &firstIndex, &indexCount);
            result = api.drawIndexedPrimitive(context->device, D3DPT_TRIANGLELIST, (int32_t)firstVertex, 0,
                                              item->vertexCount, firstIndex, indexCount / 3);
        } else {
            result = api.drawPrimitive(context->device, D3DPT_TRIANGLELIST, firstVertex, vertexCount / 3);
        }
        // Leaves the loop but not the function, so the unbinding below still takes place.
        if (result == D3DERR_DRIVERINTERNALERROR)
            context->driverError = 1;
        ++drawCalls;
        if (context->driverError)
            break;
    }

    // The device holds a reference to whatever is bound. Letting go here keeps buffers from being
    // held between batches.
    DX_CHECK(api.setStreamSource(context->device, 0, nullptr, 0, 0));
    DX_CHECK(api.setIndices(context->device, nullptr));
    context->drawInBatch = 0;
    DxTexturesUnbind(context);
    DxPixelShaderClear(context);
    if (context->vertexShader) {
        api.setVertexShader(context->device, nullptr);
        context->vertexShader = nullptr;
    }
    // These point into the command record. Another batch could have a different material at the
    // same address, and a stale match would then skip its textures or its first pass.
    s.layerSet = nullptr;
    s.textureShader = nullptr;
    // The view behind an id may change between batches, so the next one must fetch it again.
    s.viewTransformId = DDI_INVALID_ID;
    s.shader = nullptr;
    // Matches the null bindings made above; otherwise the next batch could take its buffers for
    // bound.
    context->drawState.vertexBuffer = nullptr;
    context->drawState.indexBuffer = nullptr;
    context->drawState.stride = 0;
    context->upcalls.perfAddCounter(GR_COUNTER_DRAW_CALLS, drawCalls);
    // The first counter takes texture set-ups of pass 0 only, the second those of all passes.
    // Items that reuse the bound textures add to neither.
    context->upcalls.perfAddCounter(GR_COUNTER_MATERIALS, pass0Setups);
    context->upcalls.perfAddCounter(GR_COUNTER_MATERIAL_PASSES, setups);
    return context->driverError ? DDI_RESULT_SKIPPED : DDI_RESULT_OK;
}
