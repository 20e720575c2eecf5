// A recording fake of the graphics calls of the frame system, under the
// graphics core's names. Textures keep their format, size and a log of the
// blits into them; materials keep their layers; fonts have a fixed advance
// per character, so that every text layout is exact; the projection and
// view stacks keep a log of what was done to them. The device records its
// draws, viewports, clears, captures and frame ends in order; its back
// buffer is a pattern of the pixel position and the frame number; images
// are written as BMP files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"

DECLARE_HANDLE(HGrDevice);
DECLARE_HANDLE(HGrTexture);
DECLARE_HANDLE(HGrMaterial);
DECLARE_HANDLE(HGrGeoset);
DECLARE_HANDLE(HGrModel);
DECLARE_HANDLE(HGrFont);

constexpr uint32_t GR_FORMAT_ARGB8888 = 0;
constexpr uint32_t GR_FORMAT_RGB888 = 2;
constexpr uint32_t GR_FORMAT_DXT1 = 15;
constexpr uint32_t GR_FORMATS = 23;
constexpr uint32_t GR_MODES = 3;
constexpr uint32_t GR_MODE_HIDDEN = 1;
constexpr uint32_t GR_METRICS = 26;
constexpr uint32_t GR_METRIC_WIDTH = 10;
constexpr uint32_t GR_METRIC_HEIGHT = 11;
// The flags word of GrDeviceRenderModels.
constexpr uint32_t GR_RENDER_KEEP_DEPTHS = 0x1;
constexpr uint32_t GR_METRIC_TEXTURE_MAX_CX = 23;
constexpr uint32_t GR_METRIC_TEXTURE_MAX_CY = 24;

// A rectangle of pixels; x1 and y1 are exclusive.
struct GrRect {
    uint32_t x0, y0, x1, y1;
};

uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric);
// Zeroes the outputs, then fills those given; non-zero on success.
uint32_t GrDeviceEnumAdapters(uint32_t iface, uint32_t adapter, uint32_t reserved, char16_t* name, uint32_t* flags,
                              uint64_t* videoMemory);
// The operating system's mouse cursor from the texture and hot spot; none
// clears it.
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int32_t hotSpot[2]);
void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags);
// Non-zero when the device is usable.
uint32_t GrDeviceValidate(HGrDevice device);
uint32_t GrDeviceGetMode(HGrDevice device);
void GrDeviceSetMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric);
void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value);
void GrDeviceBeginSubFrame(HGrDevice device, uint32_t flags, const uint32_t* color);
void GrDeviceEndFrame(HGrDevice device);
// {x0, y0, x1, y1} as fractions of the target.
void GrDeviceSetViewport(HGrDevice device, const float rect[4]);
// The back buffer into the image bits (GrImageAlloc) in an uncompressed
// format at the given size.
void GrDeviceCapture(HGrDevice device, uint32_t format, const Coord2u* size, void* bits);
HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u* dims, uint32_t levels, uint32_t flags);
HGrTexture GrTextureCreateFromFile(const char16_t* name, uint32_t flags);
HGrTexture GrTextureDuplicate(HGrTexture texture);
void GrTextureBlt(HGrTexture dest, const Coord2u* destPos, HGrTexture source, const GrRect* sourceRect,
                  uint32_t mode, uint32_t blend);
void GrTextureCopy(HGrTexture dest, const Coord2u* destPos, HGrTexture source, uint32_t blend);
HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t materialFlags, uint32_t sortOrder);

HGrTexture GrTextureCreate(const void* const* bits, uint32_t format, const Coord2u* dims, uint32_t levels,
                           uint32_t flags);
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags);
HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial* materials,
                       const uint32_t* visible, const uint32_t* colors);
void GrModelSetTag(HGrModel model, uint32_t tag);
void GrModelSetLayer(HGrModel model, uint32_t layer);
void GrModelSetTransform(HGrModel model, uint32_t index);
void GrModelSetFrustum(HGrModel model);
void GrModelSetSubmodelMaterial(HGrModel model, uint32_t submodel, HGrMaterial material);
void GrModelSetAlpha(HGrModel model, uint32_t alpha);
void GrModelSetVisible(HGrModel model, uint32_t visible);
void GrModelsSetFrustum(uint32_t count, const HGrModel* models);
// The cached count of each model: one per cached command list that draws it.
void GrModelsCacheAddRef(uint32_t count, const HGrModel* models);
void GrModelsCacheRelease(uint32_t count, const HGrModel* models);
// Over a 4 x 4 texture of the one colour (ARGB).
HGrMaterial GrMaterialCreateSolid(const uint32_t* color, uint32_t materialFlags, uint32_t textureFlags);
HGrTexture GrTextureCreateSolidEx(const uint32_t* color, uint32_t flags);

// Images: the bits' first word points to the pixels, rows from the top.
void* GrImageAlloc(uint32_t format, const Coord2u* dims, uint32_t levels, const void* palette);
void GrImageFree(void* bits);
void GrImageBlt(void* destBits, const void* destPalette, uint32_t destFormat, const void* srcBits,
                const void* srcPalette, uint32_t srcFormat, const Coord2u* size, uint32_t levels, uint32_t flags);
// By the name's extension; only ".bmp" (RGB 888 as 24 bits a pixel). Non-zero
// on success.
uint32_t GrImageWriteFile(const char16_t* name, const void* bits, const void* palette, uint32_t format,
                          const Coord2u* size, uint32_t levels);
void GrTransformPush(uint32_t transform);
void GrTransformIdentity(uint32_t transform);
void GrTransformPop(uint32_t transform, uint32_t popCount);
void GrTransformTranslate(uint32_t transform, const Coord3f* v);
void GrTransformScaleOffset(uint32_t transform, const Coord3f* scale, const Coord3f* offset);
void GrTransformSetPerspective(uint32_t transform, float fov, float depth, float aspect, uint32_t type);
float GrTransformConvertFov(float fov, float aspect, uint32_t from, uint32_t to);
Coord3f* GrTransformUnprojectPoint(Coord3f* out, float x, float y, uint32_t far);

// Fonts. metrics: cell width and height in pixels.
HGrFont GrFontCreate(uint32_t automatic, const uint32_t metrics[2]);
HGrFont GrFontCreateDefault();
// Characters first <= c < termChar come from the named glyph file.
void GrFontAddRange(HGrFont font, uint32_t first, uint32_t termChar, const char16_t* fileName);
void GrFontGetMetrics(uint32_t out[2], HGrFont font);
// The name the frame system's font sets use for the same call.
inline void GrFontGetDims(uint32_t out[2], HGrFont font) {
    GrFontGetMetrics(out, font);
}
void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t count, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width);
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t count, float height, const float pos[2],
                          const float clip[4], const uint32_t* color, uint32_t flags);

// The fake's own view.
struct GrFakeTexture : HandleObject {
    uint32_t format = 0, flags = 0;
    Coord2u dims{};
    std::u16string file;
    std::vector<std::string> writes;  // "blt x,y <- id rect" / "copy"
    uint32_t serial = 0;
};
struct GrFakeMaterial : HandleObject {
    std::vector<GrFakeTexture*> layers;
    std::vector<uint32_t> texOps, texFlags;
    uint32_t flags = 0, sortOrder = 0;
};
struct GrFakeGeoset : HandleObject {
    uint32_t fvf = 0;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
};
struct GrFakeFont : HandleObject {
    struct Range {
        uint32_t first, termChar;
        std::u16string file;
    };
    bool builtIn = false;
    uint32_t automatic = 0;
    uint32_t metrics[2] = {};
    std::vector<Range> ranges;
    uint32_t serial = 0;
    ~GrFakeFont() override;
};
// What a text model was built from.
struct GrFakeText {
    uint32_t fontSerial = 0;
    std::u16string text;
    float height = 0;
    float pos[2] = {};
    float clip[4] = {};
    uint32_t color = 0, flags = 0;
};
struct GrFakeModel : HandleObject {
    uint32_t serial = 0;
    GrFakeGeoset* geoset = nullptr;
    GrFakeMaterial* material = nullptr;
    uint32_t tag = 0, layer = 0;
    int32_t transformIndex = -1;
    bool transformIdentity = false;  // set from an identity on stack 2
    bool isText = false;
    GrFakeText text;
    Coord3f translation{};  // stack 2's translation when the transform was set
    uint32_t frustumCount = 0;
    Coord3f frustumView{};
    uint32_t alpha = 255;
    bool visible = true;
    uint32_t cachedCount = 0;  // a model still cached must not be freed
    ~GrFakeModel() override;
};
struct GrFakeMeasure {
    uint32_t fontSerial;
    std::u16string text;  // the count characters asked about
    float maxWidth, height;
    uint32_t flags, chars;
    float width;
};
// One operation on the projection (0) or view (1) stack.
struct GrFakeTransformOp {
    std::string op;  // push, pop, identity, translate, scaleoffset, perspective, convertfov, unproject
    uint32_t stack;
    std::vector<float> values;
};
GrFakeTexture* GrFakeTextureOf(HGrTexture texture);
GrFakeModel* GrFakeModelOf(HGrModel model);
// Texels of the textures made with bits (ARGB words), by serial.
std::vector<uint32_t> GrFakeTextureTexels(const GrFakeTexture* texture);
uint32_t GrFakeLiveModels();
GrFakeMaterial* GrFakeMaterialOf(HGrMaterial material);
void GrFakeSetMetric(uint32_t metric, uint32_t value);
// Size of the art files GrTextureCreateFromFile opens.
void GrFakeSetFileDims(const char16_t* name, Coord2u dims);
uint32_t GrFakeLiveTextures();
uint32_t GrFakeLiveMaterials();
uint32_t GrFakeMaterialsMade();
GrFakeFont* GrFakeFontOf(HGrFont font);
uint32_t GrFakeLiveFonts();
// Measure calls are kept only while recording is on (off at start).
void GrFakeRecordMeasures(bool on);
std::vector<GrFakeMeasure>& GrFakeMeasures();
uint32_t GrFakeMeasureCount();
std::vector<GrFakeTransformOp>& GrFakeTransformLog();
// The z of every unprojected point (1 unless set).
void GrFakeSetUnprojectZ(float z);
// The capability flags GrDeviceEnumAdapters reports (bit 6: hardware
// cursor); 0 unless set.
void GrFakeSetAdapterFlags(uint32_t flags);
// The video memory in bytes GrDeviceEnumAdapters reports; 0 unless set.
void GrFakeSetAdapterMemory(uint64_t bytes);
// Every GrDeviceSetCursor: the texture's serial (0 for none) and hot spot.
struct GrFakeCursorCall {
    uint32_t serial;
    int32_t hotX, hotY;
};
std::vector<GrFakeCursorCall>& GrFakeCursorLog();
// Every GrDeviceRenderModels: the models' handles.
std::vector<std::vector<HGrModel>>& GrFakeRenderLog();
// The last view translation a model's frustum was set with, and how often.
struct GrFakeFrustum {
    uint32_t count = 0;
    Coord3f view{};
};
GrFakeFrustum GrFakeModelFrustum(HGrModel model);

// ---------------------------------------------------------------------------
// The device.

// A device handle ('grdv'); the device's state is one for all handles.
HGrDevice GrFakeDeviceCreate();
uint32_t GrFakeDeviceRefCount(HGrDevice device);
// What GrDeviceValidate answers (1 unless set).
void GrFakeSetValidateResult(uint32_t result);
// Every device call in order: "render" (models, flags in values[0]),
// "viewport" (rect), "clear" (flags, colour), "capture" (format, width,
// height), "endframe", "validate", "mode" (mode).
struct GrFakeDeviceCall {
    std::string op;
    std::vector<HGrModel> models;
    float rect[4] = {};
    uint32_t values[3] = {};
};
std::vector<GrFakeDeviceCall>& GrFakeDeviceLog();
// The back buffer's pixel at (x, y) after `frames` frame ends: ARGB
// 0xFF, x & 0xFF, y & 0xFF, frames & 0xFF.
uint32_t GrFakeBackBufferPixel(uint32_t x, uint32_t y, uint32_t frames);
uint32_t GrFakeFramesEnded();
// Every model's serial, for tests that name models.
uint32_t GrFakeModelSerial(HGrModel model);
// Models alive whose cached count is not 0.
uint32_t GrFakeCachedModels();
// The device back to its start: log, modes, metrics, frames (not the handles).
void GrFakeDeviceReset();
