/*
 * Implements the graphics core's calls over plain records in memory, so nothing is drawn. A create
 * call builds a reference-counted object and returns a handle made with that type's key; later
 * calls look the object up through the handle and store their arguments in it. Transform calls
 * change file-level state, and the model calls copy that state at the moment they run, so a
 * transform has to be set up before the model that should carry it. Tests seed answers such as
 * metrics, file sizes and adapter data beforehand, then read logs, serials and live counts. All
 * this state is shared by the whole process.
 */
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/gr/grimage.h"

#include <map>

namespace {

constexpr uint32_t KEY_TEXTURE = HandleKey("grtx");
constexpr uint32_t KEY_MATERIAL = HandleKey("grmt");

// Zero until GrFakeSetMetric writes an entry. The bound in GrDeviceGetMetric has to match this
// length.
uint32_t s_metrics[26];
// Allocated on first use and never freed, so it stays usable whatever order other static objects
// are destroyed in at exit. The logs below are held the same way. Names match exactly, including
// case.
std::map<std::u16string, Coord2u>& Files() {
    static auto& files = *new std::map<std::u16string, Coord2u>;
    return files;
}
// s_serial is one sequence shared by textures, models and fonts, so a serial names one object
// across these kinds. It is incremented before use: the first serial is 1, which leaves 0 free to
// mean "no texture" in the cursor log.
uint32_t s_liveTextures, s_liveMaterials, s_materialsMade, s_serial, s_liveModels, s_cachedModels;
constexpr uint32_t KEY_GEOSET = HandleKey("grgm");
constexpr uint32_t KEY_MODEL = HandleKey("grmd");
// Stack 2's top: true while an identity pushed on it is on top.
std::vector<bool> s_worldStack;
constexpr uint32_t KEY_FONT = HandleKey("grfo");
uint32_t s_liveFonts, s_measureCount;
bool s_recordMeasures;
float s_unprojectZ = 1.0f;
uint32_t s_adapterFlags;
uint64_t s_adapterMemory;
// Stack 2's translation and stack 1's last translation, for the cursor.
std::vector<Coord3f> s_worldTranslation;
// A single value and not a stack: pushes and pops on stack 1 leave it alone, and an identity on
// stack 1 sets it back to zero.
Coord3f s_viewTranslation;
// Stack 3's top, rows of a 3 x 4 affine matrix.
constexpr std::array<float, 12> IDENTITY_ROWS = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// Changed by an identity or a basis on stack 3 and copied into a model by GrModelSetTexTransform.
std::array<float, 12> s_textureTop = IDENTITY_ROWS;

std::vector<GrFakeCursorCall>& CursorLog() {
    static auto& log = *new std::vector<GrFakeCursorCall>;
    return log;
}

std::vector<std::vector<HGrModel>>& RenderLog() {
    static auto& log = *new std::vector<std::vector<HGrModel>>;
    return log;
}

std::vector<GrFakeMeasure>& Measures() {
    static auto& measures = *new std::vector<GrFakeMeasure>;
    return measures;
}

std::vector<GrFakeTransformOp>& TransformLog() {
    static auto& log = *new std::vector<GrFakeTransformOp>;
    return log;
}

// Only the projection and view stacks are logged: every frame model sets its
// world transform, which would fill the log for nothing.
void Note(const char* op, uint32_t stack, std::vector<float> values) {
    // Calls that belong to no stack, such as convertfov and unproject, pass 0 here, so they land
    // in the log in order with the projection operations.
    if (stack < 2)
        TransformLog().push_back({op, stack, std::move(values)});
}

// Characters before a zero among the first count.
size_t StrLenN(const char16_t* text, uint32_t count) {
    size_t n = 0;
    // The count is tested before the character is read, so text without a terminating zero is not
    // read past count.
    while (n < count && text[n])
        ++n;
    return n;
}

// Keyed by texture serial, with entries just for textures created from ARGB_8888 bits.
std::map<uint32_t, std::vector<uint32_t>>& Texels() {
    static auto& texels = *new std::map<uint32_t, std::vector<uint32_t>>;
    return texels;
}

// Counts itself from construction to destruction, so a texture whose handle is closed still counts
// as live while a material holds it. The destructor also drops its texels, which are kept outside
// the object.
struct Texture : GrFakeTexture {
    Texture() { ++s_liveTextures; }
    ~Texture() override {
        --s_liveTextures;
        Texels().erase(serial);
    }
};
// Owns one reference on each entry of layers, taken in GrMaterialCreate and given back here. A
// texture used by two layers is listed, and released, twice.
struct Material : GrFakeMaterial {
    Material() { ++s_liveMaterials; }
    ~Material() override {
        --s_liveMaterials;
        for (GrFakeTexture* t : layers)
            t->Release();
    }
};

// The shared path of the texture creators: it gives out the serial and the handle, and the caller
// then fills in what is special to its kind, such as levels, file or texels.
HGrTexture NewTexture(uint32_t format, Coord2u dims, uint32_t flags) {
    auto* t = new Texture;
    t->format = format;
    t->dims = dims;
    t->flags = flags;
    t->serial = ++s_serial;
    return static_cast<HGrTexture>(HandleCreate(t, "HGrTexture", KEY_TEXTURE, nullptr, nullptr));
}

}  // namespace

uint32_t GrDeviceGetMetric(HGrDevice, uint32_t metric) {
    ASSERTMSG(metric < 26, "metric < GR_METRICS");
    // The range is tested again after the assertion, so an index outside the table is never read
    // even if execution goes on.
    return metric < 26 ? s_metrics[metric] : 0;
}

// One interface, whose single adapter answers as the test set it.
uint32_t GrDeviceSelectInterface() {
    return 1;
}

uint32_t GrDeviceEnumAdapters(uint32_t, uint32_t, uint32_t nameChars, char16_t* name, uint32_t* flags,
                              uint32_t* videoMemory) {
    // The adapter's name is reported as an empty string, which needs room for one character. Each
    // output is optional.
    if (name && nameChars)
        name[0] = 0;
    if (flags)
        *flags = s_adapterFlags;
    // The count is held in 64 bits but reported in 32: 512 MiB reads as 536870912, while 8 GiB
    // would wrap to 0 without the clamp and reads as 0xFFFFFFFF.
    if (videoMemory)
        *videoMemory = s_adapterMemory > UINT32_MAX ? UINT32_MAX : (uint32_t)s_adapterMemory;
    return 1;
}

void GrDeviceSetCursor(HGrDevice, HGrTexture texture, const int32_t hotSpot[2]) {
    // A null texture is logged as serial 0 and a null hot spot as (0, 0).
    CursorLog().push_back({texture ? GrFakeTextureOf(texture)->serial : 0, hotSpot ? hotSpot[0] : 0,
                           hotSpot ? hotSpot[1] : 0});
}

// Called by GrDeviceRenderModels. It copies the handles without taking references, so the log does
// not keep a model alive.
void GrFakeNoteRender(uint32_t count, const HGrModel* models) {
    RenderLog().emplace_back(models, models + count);
}

void GrFakeSetAdapterFlags(uint32_t flags) {
    s_adapterFlags = flags;
}

void GrFakeSetAdapterMemory(uint64_t bytes) {
    s_adapterMemory = bytes;
}

std::vector<GrFakeCursorCall>& GrFakeCursorLog() {
    return CursorLog();
}

std::vector<std::vector<HGrModel>>& GrFakeRenderLog() {
    return RenderLog();
}

GrFakeFrustum GrFakeModelFrustum(HGrModel model) {
    GrFakeModel* m = GrFakeModelOf(model);
    return {m->frustumCount, m->frustumView};
}

GrFakeTexture* GrFakeTextureOf(HGrTexture texture) {
    // The key is what makes the cast valid: it ties the handle to the type it was created with.
    // The other lookups rely on their keys in the same way.
    return static_cast<GrFakeTexture*>(HandleLookup(texture, KEY_TEXTURE));
}

GrFakeMaterial* GrFakeMaterialOf(HGrMaterial material) {
    return static_cast<GrFakeMaterial*>(HandleLookup(material, KEY_MATERIAL));
}

HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u* dims, uint32_t levels, uint32_t flags) {
    HGrTexture h = NewTexture(format, *dims, flags);
    // Kept so that tests can check the level count asked for; GrTextureCreate does not record its
    // own.
    GrFakeTextureOf(h)->levels = levels;
    return h;
}

HGrTexture GrTextureCreateFromFile(const char16_t* name, uint32_t flags) {
    auto it = Files().find(name);
    // A name no test has registered with GrFakeSetFileDims behaves as a missing file and gives
    // null, before any serial is used up.
    if (it == Files().end())
        return nullptr;
    HGrTexture h = NewTexture(GR_FMT_ARGB_8888, it->second, flags);
    GrFakeTextureOf(h)->file = name;
    return h;
}

HGrTexture GrTextureDuplicate(HGrTexture texture) {
    // Goes through the handle system and not NewTexture, so no serial is used and the live count
    // stays the same.
    return static_cast<HGrTexture>(HandleDuplicate(texture));
}

void GrTextureBlt(HGrTexture dest, const Coord2u* destPos, HGrTexture source, const GrRect* r, uint32_t mode,
                  uint32_t blend) {
    GrFakeTexture* d = GrFakeTextureOf(dest);
    GrFakeTexture* s = GrFakeTextureOf(source);
    // The rectangle's right and bottom edges are exclusive, so x1 may equal the width. Testing x0
    // <= x1 first keeps the unsigned subtractions in the next check from wrapping. A 64 x 32
    // rectangle put at (10, 0) needs a destination of at least 74 x 32.
    ASSERT(r->x0 <= r->x1 && r->y0 <= r->y1 && r->x1 <= s->dims.x && r->y1 <= s->dims.y);
    ASSERT(destPos->x + (r->x1 - r->x0) <= d->dims.x && destPos->y + (r->y1 - r->y0) <= d->dims.y);
    // The blit is logged on the destination as text, for example "blt 10,0 <- 3 0,0,64,32 m0 b1"
    // for source serial 3, mode 0 and blend 1. Tests compare these strings, so their spacing
    // matters.
    d->writes.push_back("blt " + std::to_string(destPos->x) + "," + std::to_string(destPos->y) + " <- " +
                        std::to_string(s->serial) + " " + std::to_string(r->x0) + "," + std::to_string(r->y0) + "," +
                        std::to_string(r->x1) + "," + std::to_string(r->y1) + " m" + std::to_string(mode) + " b" +
                        std::to_string(blend));
}

void GrTextureCopy(HGrTexture dest, const Coord2u* destPos, HGrTexture source, uint32_t blend) {
    GrFakeTexture* d = GrFakeTextureOf(dest);
    GrFakeTexture* s = GrFakeTextureOf(source);
    // Logged in the same list as blits, so the order between the two kinds of write is kept, for
    // example "copy 0,0 <- 3 b0".
    d->writes.push_back("copy " + std::to_string(destPos->x) + "," + std::to_string(destPos->y) + " <- " +
                        std::to_string(s->serial) + " b" + std::to_string(blend));
}

HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t*, const int32_t*, uint32_t materialFlags,
                             uint32_t sortOrder) {
    ASSERTMSG(layerCount, "layerCount");
    ASSERTMSG(sortOrder < 17, "sortOrder < GR_SORTS");
    auto* m = new Material;
    for (uint32_t i = 0; i < layerCount; ++i) {
        GrFakeTexture* t = GrFakeTextureOf(texture[i]);
        // The material takes its own reference, so the caller may close its texture handles
        // afterwards. Each layer must name a live texture.
        t->AddRef();
        m->layers.push_back(t);
        m->texOps.push_back(texOp[i]);
        // The flags array may be null, which stands for 0 on each layer; texOp is read without
        // such a test.
        m->texFlags.push_back(texFlags ? texFlags[i] : 0);
    }
    m->flags = materialFlags;
    m->sortOrder = sortOrder;
    ++s_materialsMade;
    return static_cast<HGrMaterial>(HandleCreate(m, "HGrMaterial", KEY_MATERIAL, nullptr, nullptr));
}

void GrFakeSetMetric(uint32_t metric, uint32_t value) {
    s_metrics[metric] = value;
}

void GrFakeSetFileDims(const char16_t* name, Coord2u dims) {
    // Setting a name again replaces its size for later creations; textures already made keep
    // theirs.
    Files()[name] = dims;
}

uint32_t GrFakeLiveTextures() {
    return s_liveTextures;
}

uint32_t GrFakeLiveMaterials() {
    return s_liveMaterials;
}

uint32_t GrFakeMaterialsMade() {
    return s_materialsMade;
}

GrFakeModel::~GrFakeModel() {
    // A cached command list still draws the model.
    ASSERTMSG(!cachedCount, "!m_cachedCount");
    --s_liveModels;
    // Text models from GrFontBuildModel have neither a geoset nor a material, so both may be null
    // here.
    if (geoset)
        geoset->Release();
    if (material)
        material->Release();
}

HGrTexture GrTextureCreate(const void* const* bits, uint32_t format, const Coord2u* dims, uint32_t levels,
                           uint32_t flags) {
    (void)levels;
    HGrTexture h = NewTexture(format, *dims, flags);
    if (bits && format == GR_FMT_ARGB_8888) {
        auto* words = static_cast<const uint32_t*>(bits[0]);
        // Just the first level is kept. The product is formed in size_t so that large dimensions
        // do not overflow 32 bits. The copy has to come before the adopted block is freed below.
        Texels()[GrFakeTextureOf(h)->serial].assign(words, words + (size_t)dims->x * dims->y);
    }
    // An adopted block is the texture's, as in the core; the stand-in keeps
    // no image, so it frees it now.
    if (bits && (flags & GR_TEXTURE_TRANSFER_OWNERSHIP))
        GrImageFree((uint8_t**)bits);
    return h;
}

std::vector<uint32_t> GrFakeTextureTexels(const GrFakeTexture* texture) {
    auto it = Texels().find(texture->serial);
    // Returns a copy, which is empty for a texture that was made without ARGB_8888 bits.
    return it == Texels().end() ? std::vector<uint32_t>() : it->second;
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags) {
    (void)flags;
    // Positions with one texture set, or two (kept as 7 floats a vertex).
    ASSERT(vertexFvf == 0x101 || vertexFvf == 0x301);
    auto* g = new GrFakeGeoset;
    g->fvf = vertexFvf;
    auto* f = static_cast<const float*>(vertices);
    // The format decides the stride: 4 vertices give 20 floats for 0x101 and 28 for 0x301.
    // Vertices and indices are copied, so the caller's arrays need not outlive the call.
    g->vertices.assign(f, f + vertexCount * (vertexFvf == 0x301 ? 7 : 5));
    g->indices.assign(indices, indices + indexCount);
    return static_cast<HGrGeoset>(HandleCreate(g, "HGrGeoset", KEY_GEOSET, nullptr, nullptr));
}

HGrModel GrModelCreate(uint32_t submodelCount, const HGrGeoset* geosets, const HGrMaterial* materials,
                       const uint32_t*, const uint32_t*) {
    ASSERT(submodelCount == 1);
    auto* m = new GrFakeModel;
    ++s_liveModels;
    m->serial = ++s_serial;
    m->geoset = static_cast<GrFakeGeoset*>(HandleLookup(geosets[0], KEY_GEOSET));
    // The model holds its own references on the geoset and the material, so the caller can close
    // both handles. The destructor gives them back.
    m->geoset->AddRef();
    m->material = GrFakeMaterialOf(materials[0]);
    m->material->AddRef();
    return static_cast<HGrModel>(HandleCreate(m, "HGrModel", KEY_MODEL, nullptr, nullptr));
}

GrFakeGeoset* GrFakeGeosetOf(HGrGeoset geoset) {
    return static_cast<GrFakeGeoset*>(HandleLookup(geoset, KEY_GEOSET));
}

GrFakeModel* GrFakeModelOf(HGrModel model) {
    return static_cast<GrFakeModel*>(HandleLookup(model, KEY_MODEL));
}

void GrModelSetTag(HGrModel model, uint32_t tag) {
    GrFakeModelOf(model)->tag = tag;
}

void GrModelSetLayer(HGrModel model, uint32_t layer) {
    GrFakeModelOf(model)->layer = layer;
}

void GrModelSetTransform(HGrModel model, uint32_t index) {
    GrFakeModel* m = GrFakeModelOf(model);
    // Stored signed so that the initial -1 can mean that no transform was ever set.
    m->transformIndex = (int32_t)index;
    // Takes a snapshot of stack 2; later transform calls do not change the model. With nothing
    // pushed, the model records no identity and a zero translation.
    m->transformIdentity = !s_worldStack.empty() && s_worldStack.back();
    m->translation = s_worldTranslation.empty() ? Coord3f{} : s_worldTranslation.back();
}

void GrModelSetTexTransform(HGrModel model, uint32_t index) {
    // One entry for each index; setting an index again replaces its matrix.
    GrFakeModelOf(model)->texTransforms[index] = s_textureTop;
}

void GrModelSetFrustum(HGrModel model) {
    GrFakeModel* m = GrFakeModelOf(model);
    // The count tells a test how often the frustum was set, while the view keeps just the latest
    // translation.
    ++m->frustumCount;
    m->frustumView = s_viewTranslation;
}

void GrModelSetSubmodelMaterial(HGrModel model, uint32_t submodel, HGrMaterial material) {
    ASSERT(submodel == 0);
    GrFakeModel* m = GrFakeModelOf(model);
    GrFakeMaterial* next = GrFakeMaterialOf(material);
    // The new reference is taken before the old one is released, so setting the material a model
    // already has cannot destroy it in between.
    next->AddRef();
    if (m->material)
        m->material->Release();
    m->material = next;
}

void GrModelSetAlpha(HGrModel model, uint32_t alpha) {
    ASSERT(alpha < 256);
    GrFakeModelOf(model)->alpha = alpha;
}

void GrModelSetVisible(HGrModel model, uint32_t visible) {
    GrFakeModelOf(model)->visible = visible != 0;
}

void GrModelSetColor(HGrModel model, const uint32_t* color) {
    GrFakeModelOf(model)->modelColor = *color;
}

void GrModelsSetFrustum(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i)
        GrModelSetFrustum(models[i]);
}

void GrModelsCache(uint32_t count, const HGrModel* models) {
    ASSERTMSG(models, "models");
    for (uint32_t i = 0; i < count; ++i) {
        // Caching nests per model, and the total moves just on the step from 0 to 1. Caching one
        // model twice gives it a count of 2 but adds 1 to s_cachedModels.
        if (!GrFakeModelOf(models[i])->cachedCount++)
            ++s_cachedModels;
    }
}

void GrModelsUncache(uint32_t count, const HGrModel* models) {
    ASSERTMSG(models, "models");
    for (uint32_t i = 0; i < count; ++i) {
        GrFakeModel* m = GrFakeModelOf(models[i]);
        // The counter is unsigned, so an uncache without a matching cache must be stopped before
        // the decrement wraps it.
        ASSERTMSG(m->cachedCount, "m_cachedCount");
        // The mirror of GrModelsCache: the total drops when the last nested use ends, after which
        // the model may be destroyed.
        if (!--m->cachedCount)
            --s_cachedModels;
    }
}

uint32_t GrFakeCachedModels() {
    return s_cachedModels;
}

uint32_t GrFakeModelSerial(HGrModel model) {
    return GrFakeModelOf(model)->serial;
}

// Builds a 4 x 4 image of one colour and goes through GrTextureCreate, so the colour can be read
// back as 16 equal texels.
HGrTexture GrTextureCreateSolidEx(const uint32_t& color, uint32_t flags) {
    uint32_t texels[16];
    for (uint32_t& t : texels)
        t = color;
    const void* bits[] = {texels};
    Coord2u dims = {4, 4};
    return GrTextureCreate(bits, GR_FMT_ARGB_8888, &dims, 1, flags);
}

HGrMaterial GrMaterialCreateSolid(const uint32_t& color, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture texture = GrTextureCreateSolidEx(color, textureFlags);
    uint32_t texOp = 7, layerFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, materialFlags, 0);
    // The material took its own reference on the texture, so closing the local handle leaves the
    // material as the owner.
    HandleClose(texture);
    return material;
}

void GrTransformPush(uint32_t transform) {
    Note("push", transform, {});
    if (transform == 2) {
        // A push copies the current top; the first push starts as not identity with a zero
        // translation. The two world vectors grow and shrink together, so one emptiness test
        // serves for both.
        s_worldStack.push_back(s_worldStack.empty() ? false : s_worldStack.back());
        s_worldTranslation.push_back(s_worldTranslation.empty() ? Coord3f{} : s_worldTranslation.back());
    }
}

void GrTransformIdentity(uint32_t transform) {
    Note("identity", transform, {});
    // Without a push, an identity on stack 2 has no entry to change and is ignored.
    if (transform == 2 && !s_worldStack.empty()) {
        s_worldStack.back() = true;
        s_worldTranslation.back() = {};
    }
    if (transform == 1)
        s_viewTranslation = {};
    if (transform == 3)
        s_textureTop = IDENTITY_ROWS;
}

// Only the texture stack keeps what a basis does to it.
void GrTransformMultiplyBasis(uint32_t transform, const float row0[4], const float row1[4], const float row2[4]) {
    ASSERT(transform == 3);
    const float* rows[3] = {row0, row1, row2};
    std::array<float, 12> out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            // Computes top times basis, whose implied fourth row is 0 0 0 1; that is why the
            // translation column starts from the old translation. With a top that scales x by 2
            // and moves it by 5, a basis moving x by 3 gives 5 + 2 * 3 = 11.
            float v = c == 3 ? s_textureTop[r * 4 + 3] : 0;
            for (int k = 0; k < 3; ++k)
                v += s_textureTop[r * 4 + k] * rows[k][c];
            out[r * 4 + c] = v;
        }
    // The result is built apart and stored at the end, because each element reads old values of
    // the top.
    s_textureTop = out;
}

void GrTransformPop(uint32_t transform, uint32_t popCount) {
    ASSERTMSG(popCount, "popCount");
    // A pop of several levels is one log entry carrying the count, not one entry for each level.
    Note("pop", transform, {(float)popCount});
    if (transform == 2) {
        ASSERTMSG(s_worldStack.size() >= popCount, "m_pushIndex >= popCount");
        s_worldStack.resize(s_worldStack.size() - popCount);
        // Sized from the other vector, which has just been shortened, to keep the pair equal in
        // length.
        s_worldTranslation.resize(s_worldStack.size());
    }
}

void GrTransformTranslate(uint32_t transform, const Coord3f* v) {
    Note("translate", transform, {v->x, v->y, v->z});
    if (transform == 2 && !s_worldStack.empty()) {
        // The flag falls for any translation, even one by zero; it records which calls were made
        // and does not compare the matrix.
        s_worldStack.back() = false;
        Coord3f& t = s_worldTranslation.back();
        t = {t.x + v->x, t.y + v->y, t.z + v->z};
    }
    if (transform == 1)
        s_viewTranslation = {s_viewTranslation.x + v->x, s_viewTranslation.y + v->y, s_viewTranslation.z + v->z};
}

// On stack 2 this clears the identity flag and leaves the tracked translation as it was.
void GrTransformScaleOffset(uint32_t transform, const Coord3f* scale, const Coord3f* offset) {
    ASSERT(transform != 1);
    ASSERT(scale->x > 0 && scale->y > 0 && scale->z > 0);
    Note("scaleoffset", transform, {scale->x, scale->y, scale->z, offset->x, offset->y, offset->z});
    if (transform == 2 && !s_worldStack.empty())
        s_worldStack.back() = false;
}

void GrTransformSetPerspective(uint32_t transform, float fov, float depth, float aspect, uint32_t type) {
    ASSERT(transform == 0 && type < 3);
    Note("perspective", transform, {fov, depth, aspect, (float)type});
}

// Not the real conversion: a plain function of its arguments that tests can
// tell apart from the field of view it was given.
float GrTransformConvertFov(float fov, float aspect, uint32_t from, uint32_t to) {
    ASSERT(from < 3 && to < 3);
    Note("convertfov", 0, {fov, aspect, (float)from, (float)to});
    // A field of view of 1.0 converted from type 0 to type 1 gives 1.0 * 3 / 2 = 1.5, and from 1
    // to 0 it gives 2/3. The aspect is logged but does not affect the result.
    return from == to ? fov : fov * (float)(to + 2) / (float)(from + 2);
}

Coord3f* GrTransformUnprojectPoint(Coord3f* out, float x, float y, uint32_t far) {
    // x and y come back unchanged, with the z set by GrFakeSetUnprojectZ.
    Note("unproject", 0, {x, y, (float)far});
    *out = {x, y, s_unprojectZ};
    return out;
}

std::vector<GrFakeTransformOp>& GrFakeTransformLog() {
    return TransformLog();
}

void GrFakeSetUnprojectZ(float z) {
    s_unprojectZ = z;
}

// ---------------------------------------------------------------------------
// Fonts

GrFakeFont::~GrFakeFont() {
    --s_liveFonts;
}

GrFakeFont* GrFakeFontOf(HGrFont font) {
    auto* f = static_cast<GrFakeFont*>(HandleLookup(font, KEY_FONT));
    ASSERTMSG(f, "fontPtr");
    return f;
}

HGrFont GrFontCreate(uint32_t automatic, const uint32_t metrics[2]) {
    auto* f = new GrFakeFont;
    ++s_liveFonts;
    f->automatic = automatic;
    f->metrics[0] = metrics[0];
    f->metrics[1] = metrics[1];
    f->serial = ++s_serial;
    return static_cast<HGrFont>(HandleCreate(f, "HGrFont", KEY_FONT, nullptr, nullptr));
}

HGrFont GrFontCreateDefault() {
    // The built-in font's cell.
    const uint32_t metrics[2] = {18, 21};
    // Made through GrFontCreate, so the built-in font gets a serial and counts as live like the
    // others; just the builtIn mark tells it apart.
    HGrFont h = GrFontCreate(0, metrics);
    GrFakeFontOf(h)->builtIn = true;
    return h;
}

void GrFontAddRange(HGrFont font, uint32_t first, uint32_t termChar, const char16_t* fileName) {
    // Ranges are kept in the order added, and a null file name is stored as an empty string.
    // Measuring does not consult them.
    GrFakeFontOf(font)->ranges.push_back({first, termChar, fileName ? fileName : u""});
}

void GrFontGetMetrics(uint32_t out[2], HGrFont font) {
    out[0] = out[1] = 0;
    if (GrFakeFont* f = GrFakeFontOf(font)) {
        out[0] = f->metrics[0];
        out[1] = f->metrics[1];
    }
}

// Every character, a space included, advances by the cell width.
void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t count, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width) {
    GrFakeFont* f = GrFakeFontOf(font);
    ASSERTMSG(text, "text");
    ASSERTMSG(height > 0, "height > 0");
    ASSERTMSG(chars || width, "chars || width");
    double fontHeight = f->metrics[1];
    // Converts the width limit into font pixels, rounding to the nearest: adding height / 2 before
    // the division adds one half. For an 18 x 21 font, maxWidth 50 and height 10.5, this is (1050
    // + 5.25) / 10.5 = 100.5, cut to 100 below.
    double limit = (fontHeight * maxWidth + height / 2) / height;
    // Converting a double outside the integer's range is undefined, so negative limits become 0
    // and huge ones become the largest value, in effect no limit.
    uint64_t pixelLimit = limit <= 0 ? 0 : limit >= 4294967296.0 ? UINT64_MAX : (uint64_t)limit;
    uint64_t pen = 0;
    uint32_t taken = 0;
    // Stops at count, at a zero or before the character that would pass the limit. With a limit of
    // 100 and an advance of 18, five characters reach 90, and a sixth would need 108.
    while (taken < count && text[taken] && pen + f->metrics[0] <= pixelLimit) {
        pen += f->metrics[0];
        ++taken;
    }
    // Scales the pen back to the caller's units: 90 * 10.5 / 21 = 45. A font of height 0 reports
    // width 0 and avoids the division.
    float w = fontHeight ? (float)((double)pen * height / fontHeight) : 0.0f;
    if (chars)
        *chars = taken;
    if (width)
        *width = w;
    ++s_measureCount;
    // The call is counted whether or not recording is on. The log keeps the whole text asked
    // about, not just the characters that fitted.
    if (s_recordMeasures)
        Measures().push_back({f->serial, std::u16string(text, StrLenN(text, count)), maxWidth, height, flags,
                              taken, w});
}

HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t count, float height, const float pos[2],
                          const float clip[4], const uint32_t* color, uint32_t flags) {
    GrFakeFont* f = GrFakeFontOf(font);
    ASSERTMSG(text, "text");
    ASSERTMSG(height > 0, "height > 0");
    // A text model carries its arguments in place of a geoset and a material, and its handle uses
    // the same key as other models, so the model calls accept it too.
    auto* m = new GrFakeModel;
    ++s_liveModels;
    m->serial = ++s_serial;
    m->isText = true;
    m->text.fontSerial = f->serial;
    // Copies the text up to a zero or count, so the caller's buffer need not outlive the call.
    m->text.text.assign(text, StrLenN(text, count));
    m->text.height = height;
    m->text.pos[0] = pos[0];
    m->text.pos[1] = pos[1];
    for (int i = 0; i < 4; ++i)
        m->text.clip[i] = clip[i];
    m->text.color = color ? *color : 0;
    m->text.flags = flags;
    return static_cast<HGrModel>(HandleCreate(m, "HGrModel", KEY_MODEL, nullptr, nullptr));
}

uint32_t GrFakeLiveFonts() {
    return s_liveFonts;
}

void GrFakeRecordMeasures(bool on) {
    s_recordMeasures = on;
    // Switching either way empties the log, so measures have to be read before recording is turned
    // off.
    Measures().clear();
}

std::vector<GrFakeMeasure>& GrFakeMeasures() {
    return Measures();
}

uint32_t GrFakeMeasureCount() {
    return s_measureCount;
}

uint32_t GrFakeLiveModels() {
    return s_liveModels;
}
