#include "engine/gr/fake/frame/grframefake.h"

#include <map>

namespace {

constexpr uint32_t KEY_TEXTURE = HandleKey("grtx");
constexpr uint32_t KEY_MATERIAL = HandleKey("grmt");

uint32_t s_metrics[26];
std::map<std::u16string, Coord2u>& Files() {
    static auto& files = *new std::map<std::u16string, Coord2u>;
    return files;
}
uint32_t s_liveTextures, s_liveMaterials, s_materialsMade, s_serial;

struct Texture : GrFakeTexture {
    Texture() { ++s_liveTextures; }
    ~Texture() override { --s_liveTextures; }
};
struct Material : GrFakeMaterial {
    Material() { ++s_liveMaterials; }
    ~Material() override {
        --s_liveMaterials;
        for (GrFakeTexture* t : layers)
            t->Release();
    }
};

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
    return metric < 26 ? s_metrics[metric] : 0;
}

GrFakeTexture* GrFakeTextureOf(HGrTexture texture) {
    return static_cast<GrFakeTexture*>(HandleLookup(texture, KEY_TEXTURE));
}

GrFakeMaterial* GrFakeMaterialOf(HGrMaterial material) {
    return static_cast<GrFakeMaterial*>(HandleLookup(material, KEY_MATERIAL));
}

HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u* dims, uint32_t levels, uint32_t flags) {
    (void)levels;
    return NewTexture(format, *dims, flags);
}

HGrTexture GrTextureCreateFromFile(const char16_t* name, uint32_t flags) {
    auto it = Files().find(name);
    if (it == Files().end())
        return nullptr;
    HGrTexture h = NewTexture(GR_FORMAT_ARGB8888, it->second, flags);
    GrFakeTextureOf(h)->file = name;
    return h;
}

HGrTexture GrTextureDuplicate(HGrTexture texture) {
    return static_cast<HGrTexture>(HandleDuplicate(texture));
}

void GrTextureBlt(HGrTexture dest, const Coord2u* destPos, HGrTexture source, const GrRecti* r, uint32_t mode,
                  uint32_t blend) {
    GrFakeTexture* d = GrFakeTextureOf(dest);
    GrFakeTexture* s = GrFakeTextureOf(source);
    ASSERT(r->x0 >= 0 && r->y0 >= 0 && (uint32_t)r->x1 <= s->dims.x && (uint32_t)r->y1 <= s->dims.y);
    ASSERT(destPos->x + (uint32_t)(r->x1 - r->x0) <= d->dims.x && destPos->y + (uint32_t)(r->y1 - r->y0) <= d->dims.y);
    d->writes.push_back("blt " + std::to_string(destPos->x) + "," + std::to_string(destPos->y) + " <- " +
                        std::to_string(s->serial) + " " + std::to_string(r->x0) + "," + std::to_string(r->y0) + "," +
                        std::to_string(r->x1) + "," + std::to_string(r->y1) + " m" + std::to_string(mode) + " b" +
                        std::to_string(blend));
}

void GrTextureCopy(HGrTexture dest, const Coord2u* destPos, HGrTexture source, uint32_t blend) {
    GrFakeTexture* d = GrFakeTextureOf(dest);
    GrFakeTexture* s = GrFakeTextureOf(source);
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
        t->AddRef();
        m->layers.push_back(t);
        m->texOps.push_back(texOp[i]);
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
