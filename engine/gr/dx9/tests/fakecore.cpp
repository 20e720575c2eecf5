/*
 * Free functions stand in for the core's up-calls and answer from one FakeCore object that the
 * test fills. The constructor puts them into the table and makes the object reachable through a
 * file-wide pointer; each function then goes through Core, which logs the call's name before the
 * answer is looked up. Pointers handed back mostly point into the object's own containers, so they
 * last only while the test leaves those alone. Calls that would change the device or a texture are
 * mainly recorded for the test to compare. The helpers at the end build vertices and stage records
 * and work out sizes.
 */
#include "engine/gr/dx9/tests/fakecore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"

namespace {

// The table holds plain functions with no object argument, so this pointer is how they find their
// data. The constructor sets it and the destructor clears it.
FakeCore* s_core = nullptr;

// The name is logged before the caller looks anything up, so a call that then fails on an unknown
// id still shows in calls.
FakeCore& Core(const char* call) {
    EXPECT_TRUE(s_core) << call;
    s_core->calls.push_back(call);
    return *s_core;
}

uint32_t DynamicGetVertexFvf(uint32_t id) {
    // at() throws std::out_of_range for an id the test did not put in, so a stray id ends the test
    // instead of reading an empty dynaset.
    return Core("dynamicGetVertexFvf").dynasets.at(id).fvf;
}

uint32_t DynamicGetIndexCount(uint32_t id) {
    return (uint32_t)Core("dynamicGetIndexCount").dynasets.at(id).indices.size();
}

uint32_t DynamicGetVertexCount(uint32_t id) {
    return Core("dynamicGetVertexCount").dynasets.at(id).vertexCount;
}

// The caller passes back the layout and counts it got from the three queries above, and they are
// checked against the dynaset. The unnamed arguments play no part in the answer.
void DynamicFillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                        uint16_t* indices, uint32_t dynamicId, uint32_t, const GrMatrix*, uint32_t* transformed,
                        uint32_t) {
    FakeDynaset& set = Core("dynamicFillBuffers").dynasets.at(dynamicId);
    EXPECT_EQ(vertexFvf, set.fvf);
    EXPECT_EQ(vertexCount, set.vertexCount);
    EXPECT_EQ(indexCount, set.indices.size());
    // The length is that of the stored bytes, not vertexCount times the stride, so the destination
    // must have room for all that the test put in.
    memcpy(vertices, set.vertices.data(), set.vertices.size());
    // Indices are 16 bits wide, hence two bytes each. A dynaset without indices leaves the index
    // buffer untouched.
    if (indexCount)
        memcpy(indices, set.indices.data(), indexCount * 2);
    *transformed = set.transformed;
}

// Works on real vertex bytes: the position is taken from the start of each vertex and the group
// word from byte 12, the places FakeVertices puts them.
void ComputePlaneDistances(float* out, const void* vertices, uint32_t fvf, uint32_t count, const float (*planes)[4]) {
    Core("fvfComputePlaneDistances");
    const uint8_t* at = static_cast<const uint8_t*>(vertices);
    uint32_t stride = FakeStride(fvf);
    for (uint32_t i = 0; i < count; ++i, at += stride) {
        float p[3];
        memcpy(p, at, sizeof(p));
        // A layout without group words measures every vertex against plane 0.
        uint32_t group = 0;
        if (fvf & GR_FVF_GROUP)
            memcpy(&group, at + 12, 4);
        // Only the low byte of the group word picks the plane: 0x0302 picks plane 2.
        const float* plane = planes[group & 0xFF];
        // For the point (1, 2, 3) and the plane (0, 0, 1, -1) this gives 3 - 1 = 2.
        out[i] = p[0] * plane[0] + p[1] * plane[1] + p[2] * plane[2] + plane[3];
    }
}

// Nothing is really converted: the source is ignored and the destination gets a pattern, so a test
// can tell converted bytes from copied ones and see where they ended up.
void ConvertVertices(void* dest, uint32_t destFvf, const void*, uint32_t sourceFvf, uint32_t count,
                     const GrMatrix* transforms) {
    // The matrices themselves are not kept, only whether some were passed.
    Core("fvfConvertVertices").converts.push_back({destFvf, sourceFvf, count, transforms != nullptr});
    uint32_t stride = FakeStride(destFvf);
    auto* bytes = static_cast<uint8_t*>(dest);
    for (uint32_t i = 0; i < count; ++i) {
        // Byte 3 of vertex 2 becomes 2 * 7 + 3 + 1 = 18. The full stride of the destination layout
        // is written, with no gaps.
        for (uint32_t j = 0; j < stride; ++j)
            bytes[i * stride + j] = FakeConvertedByte(i, j);
    }
}

// Hands out the geoset's own storage without a copy, and null when there are no indices.
void GeosetGetIndexData(uint32_t id, uint32_t* indexCount, const uint16_t** indices, uint32_t* span) {
    FakeGeoset& set = Core("geosetGetIndexData").geosets.at(id);
    *indexCount = (uint32_t)set.indices.size();
    *indices = set.indices.empty() ? nullptr : set.indices.data();
    *span = set.span;
}

void GeosetGetVertexData(uint32_t id, uint32_t* vertexCount, const void** vertices, uint32_t* fvf) {
    FakeGeoset& set = Core("geosetGetVertexData").geosets.at(id);
    *vertexCount = set.vertexCount;
    *vertices = set.vertices.empty() ? nullptr : set.vertices.data();
    *fvf = set.fvf;
}

void IdSetHeld(uint32_t deviceIndex, uint32_t type, uint32_t id) {
    Core("idSetHeld").held.push_back({deviceIndex, type, id});
}

// The tag is made from the id, so a test can work it out by itself: model 5 has 0x7A000005.
uint32_t ModelGetTag(uint32_t modelId) {
    Core("modelGetTag");
    return 0x7A000000 | modelId;
}

void PerfAddCounter(uint32_t counter, uint32_t amount) {
    // A counter not seen before starts at zero, and the 64-bit sum does not wrap where 32 bits
    // would.
    Core("perfAddCounter").counters[counter] += amount;
}

void PerfGraphGetDesc(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                      const char16_t* const** seriesNames, const uint32_t** seriesColors, float range[2],
                      uint32_t* toggleCount, const char16_t* const** toggleNames, uint32_t* toggleState) {
    FakeCore& core = Core("perfGraphGetDesc");
    auto it = core.graphs.find(graphId);
    // For an unknown graph only the two counts are written; title, range and the lists keep what
    // the caller had in them.
    if (it == core.graphs.end()) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    FakeGraph& g = it->second;
    // The pointer lists are rebuilt on each call, as the test may have changed the names since.
    // They live in the graph because they must outlast this call; the next description of the same
    // graph replaces them.
    g.seriesPtrs.clear();
    for (const auto& name : g.series)
        g.seriesPtrs.push_back(name.c_str());
    g.togglePtrs.clear();
    for (const auto& name : g.toggles)
        g.togglePtrs.push_back(name.c_str());
    *title = g.title.c_str();
    *seriesCount = (uint32_t)g.series.size();
    *seriesNames = g.seriesPtrs.data();
    *seriesColors = g.colors.data();
    range[0] = g.range[0];
    range[1] = g.range[1];
    *toggleCount = (uint32_t)g.toggles.size();
    *toggleNames = g.togglePtrs.data();
    *toggleState = g.toggleState;
}

// The write is only recorded. The graph's own toggleState stays, so a later description still
// reports what the test set.
void PerfGraphSetToggles(uint32_t graphId, uint32_t toggleState) {
    Core("perfGraphSetToggles").toggleWrites.push_back({graphId, toggleState});
}

// Answers with the same planes whatever set is asked for. The cast relies on std::array<float, 4>
// lying in memory as four packed floats.
void TransformGetSortPlanes(uint32_t, uint32_t, uint32_t, const float (**rows)[4]) {
    FakeCore& core = Core("transformGetSortPlanes");
    *rows = reinterpret_cast<const float(*)[4]>(core.planes.data());
}

uint32_t DeviceGetMetric(uint32_t, uint32_t metric, uint32_t* value) {
    FakeCore& core = Core("deviceGetMetric");
    // Modes 0 to 2 have a metric map; 3 means no mode yet and would index past the three maps.
    if (core.mode >= 3)
        return 0;
    auto it = core.metrics[core.mode].find(metric);
    // A metric never set answers 0 and leaves the value untouched, so callers must look at the
    // result first.
    if (it == core.metrics[core.mode].end())
        return 0;
    *value = it->second;
    return 1;
}

uint32_t DeviceGetMode(uint32_t, uint32_t* mode) {
    FakeCore& core = Core("deviceGetMode");
    if (core.mode >= 3)
        return 0;
    *mode = core.mode;
    return 1;
}

void* DeviceGetParentWindow(uint32_t) {
    return Core("deviceGetParentWindow").parent;
}

const char* DeviceGetTitle(uint32_t) {
    return Core("deviceGetTitle").title.c_str();
}

// Stores into the mode named by the caller, which need not be the current one, so Metric may not
// show the write until the mode changes. The notify word is logged and has no other effect.
void DeviceSetMetric(uint32_t, uint32_t mode, uint32_t metric, uint32_t value, uint32_t notify) {
    FakeCore& core = Core("deviceSetMetric");
    EXPECT_LT(mode, 3u);
    core.metrics[mode][metric] = value;
    core.metricWrites.push_back({mode, metric, value, notify});
}

void DeviceSetMode(uint32_t, uint32_t mode, uint32_t) {
    EXPECT_LT(mode, 3u);
    Core("deviceSetMode").mode = mode;
}

void DeviceNotifyReset(uint32_t) {
    ++Core("deviceNotifyReset").resets;
}

void TextureGetInfo(uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    const FakeTexture& texture = Core("textureGetInfo").textures.at(id);
    *dims = {texture.width, texture.height};
    *levels = texture.levels;
    *flags = texture.flags;
}

uint32_t TextureGetType(uint32_t id) {
    return Core("textureGetType").textures.at(id).type;
}

// Meant to be walked by index until it answers 0. With no candidates given, index 0 yields format
// 0 with 32 bits and index 1 ends the list with format 23 and 0 bits.
uint32_t TextureGetFormat(uint32_t id, uint32_t index, uint32_t* format, uint32_t* bits) {
    const FakeTexture& texture = Core("textureGetFormat").textures.at(id);
    // A copy, so that the default entry does not end up in the test's texture.
    std::vector<std::array<uint32_t, 2>> list = texture.candidates;
    if (list.empty())
        list = {{0, 32}};
    if (index >= list.size()) {
        *format = 23;
        *bits = 0;
        return 0;
    }
    *format = list[index][0];
    *bits = list[index][1];
    return 1;
}

void TextureDiscardBits(uint32_t id) {
    Core("textureDiscardBits").discarded.push_back(id);
}

// No pixels move: the request is logged by value, so the caller's coordinates and rectangle may go
// away afterwards. The id is not checked against the textures.
void TextureBltLevels(uint32_t id, void* const*, uint32_t format, const Coord2u* at, const Coord2u* size,
                      const uint32_t*, const GrRect* rect, uint32_t levels) {
    Core("textureBltLevels").levelBlts.push_back({id, format, levels, *at, *size, *rect});
}

uint32_t ShaderGetStages(uint32_t shaderId, uint32_t pass, uint32_t* counts, GrStageDef* stages, uint32_t* flags,
                         uint32_t* isLast) {
    FakeCore& core = Core("shaderGetStages");
    // counts[pass] comes in as the room the caller has and goes out as the records written. It is
    // logged before the lookup, so refused passes leave their limit too.
    core.stageLimits.push_back({pass, counts[pass]});
    auto it = core.shaders.find(shaderId);
    if (it == core.shaders.end() || it->second.fail || pass >= it->second.passes.size())
        return 0;
    const FakeShader& shader = it->second;
    // Copied, so that shortening for one caller leaves the shader whole for the next.
    std::vector<GrStageDef> records = shader.passes[pass];
    // The last record is the pass end and must survive the cut. Five records with a limit of 3
    // become records 0, 1 and 4.
    if (records.size() > counts[pass]) {
        GrStageDef end = records.back();
        records.resize(counts[pass] - 1);
        records.push_back(end);
    }
    std::copy(records.begin(), records.end(), stages);
    counts[pass] = (uint32_t)records.size();
    *flags = shader.materialFlags;
    *isLast = pass + 1 == shader.passes.size();
    return 1;
}

uint32_t ShaderIsBinary(uint32_t shaderId) {
    FakeCore& core = Core("shaderIsBinary");
    auto it = core.shaders.find(shaderId);
    // An unknown shader is simply not binary here, while ShaderFindChunk throws for one.
    return it != core.shaders.end() && it->second.binary;
}

const uint8_t* ShaderFindChunk(uint32_t shaderId, uint32_t chunkId, uint32_t* flags, uint32_t* count,
                               const uint32_t** transforms) {
    FakeCore& core = Core("shaderFindChunk");
    // Flags and transforms are filled in even when the chunk is missing and null is returned.
    const FakeShader& shader = core.shaders.at(shaderId);
    *flags = shader.binaryFlags;
    *count = (uint32_t)shader.transforms.size();
    *transforms = shader.transforms.data();
    // A chunk under eight bytes counts as missing. The first four bytes are its id, and the
    // pointer returned starts at that id, not behind it.
    if (shader.chunk.size() < 8 || ByteLoadU32(shader.chunk.data()) != chunkId)
        return nullptr;
    return shader.chunk.data();
}

// Levels in the texture's own format as they are; level 0 of "ARGB 8888"
// pixels in "A 8" (12), "ARGB 8888" (0) or "RGB 565" (5), channels narrowed
// by truncation.
void TextureBlt(uint32_t id, void* dest, uint32_t format, uint32_t pitch, uint32_t level) {
    const FakeTexture& texture = Core("textureBlt").textures.at(id);
    // Raw levels win over argb when a texture has both.
    if (!texture.raw.empty()) {
        EXPECT_EQ(format, texture.rawFormat);
        EXPECT_LT(level, texture.raw.size());
        // EXPECT only reports and carries on, so the same conditions are tested again to keep from
        // reading a level that is not there.
        if (format != texture.rawFormat || level >= texture.raw.size())
            return;
        // Halved per level but never below one: a texture 8 wide has width 1 at level 3 and still
        // at level 4.
        uint32_t width = std::max(texture.width >> level, 1u), height = std::max(texture.height >> level, 1u);
        // Source rows are packed while the destination advances by the pitch, hence one copy a
        // row. An 8 by 8 level in format 15 is two block rows of 16 bytes.
        uint32_t rowBytes = FakeRowBytes(format, width);
        for (uint32_t y = 0; y < FakeRows(format, height); ++y)
            memcpy(static_cast<uint8_t*>(dest) + (size_t)y * pitch, texture.raw[level].data() + (size_t)y * rowBytes,
                   rowBytes);
        return;
    }
    if (texture.argb.empty())
        return;
    EXPECT_EQ(level, 0u);
    auto* bytes = static_cast<uint8_t*>(dest);
    for (uint32_t y = 0; y < texture.height; ++y) {
        for (uint32_t x = 0; x < texture.width; ++x) {
            uint32_t p = texture.argb[y * texture.width + x];
            uint8_t* at = bytes + (size_t)y * pitch;
            if (format == 12) {
                at[x] = (uint8_t)(p >> 24);
            } else if (format == 0) {
                memcpy(at + 4 * x, &p, 4);
            } else {
                EXPECT_EQ(format, 5u);
                // 0xFFFF8040 becomes 0xF800 | 0x0400 | 0x0008 = 0xFC08: each channel keeps its top
                // bits and the alpha is dropped.
                auto v = (uint16_t)((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
                // memcpy, because the destination is plain bytes and the pitch need not keep rows
                // aligned for wider stores.
                memcpy(at + 2 * x, &v, 2);
            }
        }
    }
}

void ModelGetSkinPalette(uint32_t, uint32_t, const GrMatrix** transforms) {
    FakeCore& core = Core("modelGetSkinPalette");
    *transforms = core.palette.empty() ? nullptr : core.palette.data();
}

void CollageGetIds(uint32_t id, uint32_t* count, const uint32_t** ids) {
    // Indexing with [] makes an empty collage for an unknown id, so the answer is a count of 0 and
    // not an exception.
    std::vector<uint32_t>& layers = Core("collageGetIds").collages[id];
    *count = (uint32_t)layers.size();
    *ids = layers.data();
}

void TransformGetView(uint32_t id, float view[16], float projection[16], Coord3f* eye) {
    FakeCore& core = Core("transformGetView");
    core.viewQueries.push_back(id);
    // A transform set the test left out is created here with FakeView's defaults: identity
    // matrices and the eye at the origin.
    const FakeView& v = core.views[id];
    memcpy(view, v.view.data(), 64);
    memcpy(projection, v.projection.data(), 64);
    *eye = v.eye;
}

void ModelGetBonePalette(uint32_t modelId, uint32_t, uint32_t* count, const float (**palette)[12]) {
    FakeCore& core = Core("modelGetBonePalette");
    std::vector<std::array<float, 12>>& groups = core.bonePalettes[modelId];
    // The identity group is stored in the map, not in a local, because the caller keeps a pointer
    // to it after the return.
    if (groups.empty())
        groups.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    *count = (uint32_t)groups.size();
    *palette = reinterpret_cast<const float(*)[12]>(groups.data());
}

void DeviceGetConstants(uint32_t, uint32_t* count, const float (**registers)[4]) {
    FakeCore& core = Core("deviceGetConstants");
    *count = (uint32_t)core.deviceConstants.size();
    *registers = reinterpret_cast<const float(*)[4]>(core.deviceConstants.data());
}

void ModelGetTexCoordMatrices(uint32_t, uint32_t count, const int32_t*, const int32_t*,
                              const float (**matrices)[16]) {
    FakeCore& core = Core("modelGetTexCoordMatrices");
    // Fills up with identities and keeps what the test gave: one matrix given and three asked for
    // leaves the first and adds two. Growing may move the storage, so pointers from earlier calls
    // can go stale.
    if (core.texCoordMatrices.size() < count)
        core.texCoordMatrices.resize(count, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    *matrices = reinterpret_cast<const float(*)[16]>(core.texCoordMatrices.data());
}

void ModelGetPerturbMatrices(uint32_t, uint32_t count, const int32_t*, const float (**entries)[4]) {
    FakeCore& core = Core("modelGetPerturbMatrices");
    // Missing entries are zeros here, where the texture coordinate matrices above get identities.
    if (core.perturbMatrices.size() < count)
        core.perturbMatrices.resize(count, {0, 0, 0, 0});
    *entries = reinterpret_cast<const float(*)[4]>(core.perturbMatrices.data());
}

// Numbers follow the order of first registration: "a", "b", "a" gives 0, 1, 0. A test can fill
// constantNames beforehand to fix the numbers.
uint32_t MatConstRegister(const char* name, uint32_t) {
    FakeCore& core = Core("matConstRegister");
    for (uint32_t i = 0; i < core.constantNames.size(); ++i) {
        if (core.constantNames[i] == name)
            return i;
    }
    core.constantNames.push_back(name);
    return (uint32_t)core.constantNames.size() - 1;
}

const char* MatConstGetName(uint32_t number) {
    FakeCore& core = Core("matConstGetName");
    // The pointer is into the stored name, so it should not be kept across the registration of a
    // new one.
    return number < core.constantNames.size() ? core.constantNames[number].c_str() : "";
}

}  // namespace

// m_table() value-initialises the table before the entries are set. A new up-call needs both its
// function above and its assignment here.
FakeCore::FakeCore() : m_table() {
    EXPECT_FALSE(s_core) << "one fake core at a time";
    s_core = this;
    m_table.dynamicGetVertexFvf = DynamicGetVertexFvf;
    m_table.dynamicGetIndexCount = DynamicGetIndexCount;
    m_table.dynamicGetVertexCount = DynamicGetVertexCount;
    m_table.dynamicFillBuffers = DynamicFillBuffers;
    m_table.fvfComputePlaneDistances = ComputePlaneDistances;
    m_table.fvfConvertVertices = ConvertVertices;
    m_table.geosetGetIndexData = GeosetGetIndexData;
    m_table.geosetGetVertexData = GeosetGetVertexData;
    m_table.idSetHeld = IdSetHeld;
    m_table.shaderIsBinary = ShaderIsBinary;
    m_table.shaderFindChunk = ShaderFindChunk;
    m_table.modelGetTag = ModelGetTag;
    m_table.perfAddCounter = PerfAddCounter;
    m_table.perfGraphGetDesc = PerfGraphGetDesc;
    m_table.perfGraphSetToggles = PerfGraphSetToggles;
    m_table.transformGetSortPlanes = TransformGetSortPlanes;
    m_table.modelGetSkinPalette = ModelGetSkinPalette;
    m_table.deviceGetMetric = DeviceGetMetric;
    m_table.deviceGetMode = DeviceGetMode;
    m_table.deviceGetParentWindow = DeviceGetParentWindow;
    m_table.deviceGetTitle = DeviceGetTitle;
    m_table.deviceSetMetric = DeviceSetMetric;
    m_table.deviceSetMode = DeviceSetMode;
    m_table.deviceNotifyReset = DeviceNotifyReset;
    m_table.textureGetInfo = TextureGetInfo;
    m_table.textureGetType = TextureGetType;
    m_table.textureBlt = TextureBlt;
    m_table.textureGetFormat = TextureGetFormat;
    m_table.textureDiscardBits = TextureDiscardBits;
    m_table.textureBltLevels = TextureBltLevels;
    m_table.shaderGetStages = ShaderGetStages;
    m_table.collageGetIds = CollageGetIds;
    m_table.transformGetView = TransformGetView;
    m_table.modelGetBonePalette = ModelGetBonePalette;
    m_table.deviceGetConstants = DeviceGetConstants;
    m_table.modelGetTexCoordMatrices = ModelGetTexCoordMatrices;
    m_table.modelGetPerturbMatrices = ModelGetPerturbMatrices;
    m_table.matConstRegister = MatConstRegister;
    m_table.matConstGetName = MatConstGetName;
}

// For the test's own checks: reads the current mode's metric like DeviceGetMetric, but without
// adding to calls. No mode and no such metric both give the unset value.
uint32_t FakeCore::Metric(uint32_t metric, uint32_t unset) const {
    if (mode >= 3)
        return unset;
    auto it = metrics[mode].find(metric);
    return it == metrics[mode].end() ? unset : it->second;
}

FakeCore::~FakeCore() {
    // Lets the next test build its own core. The table must not be called from here on.
    s_core = nullptr;
}

uint32_t FakeRowBytes(uint32_t format, uint32_t width) {
    // Formats 15 to 22 are stored in 4 by 4 blocks, and a partly covered block counts in full:
    // width 5 is two blocks, 16 bytes in format 15 and 32 in format 16.
    if (format >= 15 && format <= 22)
        return (width + 3) / 4 * (format == 15 || format == 20 ? 8 : 16);
    // Bytes per pixel by format number. Formats 5, 0 and 12 take 2, 4 and 1, matching what
    // TextureBlt writes for them.
    static const uint32_t s_bytes[15] = {4, 4, 2, 2, 3, 2, 2, 4, 2, 1, 1, 1, 1, 1, 2};
    return width * (format < 15 ? s_bytes[format] : 4);
}

uint32_t FakeRows(uint32_t format, uint32_t height) {
    // Must round as FakeRowBytes does, since their product is the size of a level: height 9 is
    // three block rows.
    return format >= 15 && format <= 22 ? (height + 3) / 4 : height;
}

GrStageDef FakeStage(uint32_t args, uint32_t colorOp, uint32_t alphaOp, uint32_t texFlags, int32_t layer,
                     int32_t coords) {
    // With no layer the coords argument is ignored and 0x7fffffff stored, the same value a pass
    // end carries.
    return {args, colorOp, alphaOp, texFlags, layer, layer == -1 ? 0x7fffffff : coords, -1, -1, -1};
}

GrStageDef FakePassEnd(uint32_t blendMode, uint32_t texFlags) {
    // A pass end reuses the stage record: the blend mode sits in the colour operation's place, and
    // 24 in the alpha operation's place.
    return {0, blendMode, 24, texFlags, -1, 0x7fffffff, -1, -1, -1};
}

uint32_t FakeStride(uint32_t fvf) {
    uint32_t stride = 0;
    if (fvf & GR_FVF_POSITION)
        stride += 12;
    if (fvf & GR_FVF_GROUP)
        stride += 4;
    if (fvf & GR_FVF_NORMAL)
        stride += 12;
    if (fvf & GR_FVF_DIFFUSE)
        stride += 4;
    if (fvf & GR_FVF_TANGENT)
        stride += 12;
    if (fvf & GR_FVF_BITANGENT)
        stride += 12;
    if (fvf & GR_FVF_TANGENT_FRAME)
        stride += 12;
    // The highest set bit from 8 to 15 alone gives the number of coordinate pairs, eight bytes
    // each. Position with bits 8 and 9 set is 12 + 16 = 28 bytes, not 12 + 8 + 16.
    for (uint32_t bit = 15; bit >= 8; --bit) {
        if (fvf & (1u << bit)) {
            stride += 8 * (bit - 7);
            break;
        }
    }
    return stride;
}

std::vector<uint8_t> FakeVertices(uint32_t fvf, const std::vector<std::array<float, 3>>& positions,
                                  const std::vector<uint32_t>& groups) {
    uint32_t stride = FakeStride(fvf);
    std::vector<uint8_t> bytes(positions.size() * stride);
    for (size_t i = 0; i < positions.size(); ++i) {
        uint8_t* at = &bytes[i * stride];
        // The pattern goes in first and the real fields overwrite it. It depends only on the
        // offset within the vertex, so a field read from the wrong place shows which byte it came
        // from.
        for (uint32_t j = 0; j < stride; ++j)
            at[j] = (uint8_t)(0xA0 + j);
        memcpy(at, positions[i].data(), 12);
        if (fvf & GR_FVF_GROUP) {
            // A group list shorter than the positions is allowed; the remaining vertices fall into
            // group 0.
            uint32_t group = i < groups.size() ? groups[i] : 0;
            memcpy(at + 12, &group, 4);
        }
    }
    return bytes;
}
