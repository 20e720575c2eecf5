// A recording fake of the graphics core's calls that the frame system makes,
// for the frame system's unit tests: the core's own declarations,
// implemented here. Textures keep their format, size and a log of the
// blits into them; materials keep their layers; fonts have a fixed advance
// per character, so that every text layout is exact; the projection and
// view stacks keep a log of what was done to them. The device records its
// draws, viewports, clears, captures and frame ends in order; its back
// buffer is a pattern of the pixel position and the frame number. Images
// (allocation, blits, files) are the core's own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"

// The fake's own view.
struct GrFakeTexture : HandleObject {
    uint32_t format = 0, flags = 0;
    // What an empty texture was asked for: a count other than 0 needs
    // GR_TEXTURE_FORCE_MIP_LEVELS in the core.
    uint32_t levels = 0;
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
    std::vector<float> vertices;  // 5 floats a vertex, 7 with two texture sets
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
    uint32_t modelColor = 0;  // GrModelSetColor's, 0 until set
    bool visible = true;
    uint32_t cachedCount = 0;  // a model still cached must not be freed
    // Stack 3's top (rows of a 3 x 4 affine matrix) per texture stage set.
    std::map<uint32_t, std::array<float, 12>> texTransforms;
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
GrFakeGeoset* GrFakeGeosetOf(HGrGeoset geoset);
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
// The video memory in bytes GrDeviceEnumAdapters reports (a 32-bit count:
// more reads as 0xFFFFFFFF); 0 unless set.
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
// What GrDeviceExists answers (true unless set).
void GrFakeSetDeviceExists(bool exists);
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
