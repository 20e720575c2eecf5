// A frame of the world's map looking over its water on the OpenGL device:
// the map's update, the reflection pass into the water's target, the render
// (sky dome, sun, clouds, the water disc) and the present, with the ground
// left out. Beside it the same triangles and solid textures in plain OpenGL:
// dome, sun and clouds mirrored into a target of the same size, then drawn
// again to the window with the water disc showing the target.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/environment/envclouds.h"
#include "engine/map/environment/envsky.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapwater.h"
#include "engine/model/mdlinst.h"
#include "tests/bench/benchpair.h"
#include "tests/support/testarchive.h"

namespace {

constexpr uint32_t WIDTH = 640, HEIGHT = 480;
// Alpha, red, green, blue from the top byte down; the plain OpenGL frame clears with the same
// 0x10, 0x20 and 0x30, so change both together.
constexpr uint32_t CLEAR = 0xFF102030;
// The angle is the full horizontal one, in radians: ViewProjection takes the tangent of its half.
constexpr float FOV = 1.2f, DEPTH = 60000.0f;
// Over the plain south of the map's middle, looking north and a little up:
// the water lies over the ground, lifted 100 above it, the clouds at 1600.
const Coord3f EYE = {0, -2500, -400}, TARGET = {0, 0, -500}, UP = {0, 0, -1};
// The level is a z coordinate, where up is negative, while the altitude is a positive height and
// is negated when the cloud mesh is placed.
constexpr float WATER_LEVEL = -100.0f, CLOUD_ALTITUDE = 1600.0f;
// The solid textures under the world's sky, cloud, sun and water ids.
struct Solid {
    uint32_t id;
    uint8_t r, g, b;
};
// The plain OpenGL benchmark repeats the first four colours as literals, three for its textures
// and the fourth for the water's tint. A change here must be made there too, or the two frames no
// longer show the same picture.
constexpr Solid SOLIDS[] = {{10036, 60, 120, 200}, {10037, 250, 250, 250}, {10038, 255, 220, 40},
                            {10192, 20, 90, 110},  {10193, 128, 128, 128}, {10194, 128, 128, 128},
                            {10195, 128, 128, 128}, {10196, 128, 128, 128}, {10197, 128, 128, 128},
                            {10198, 128, 128, 128}, {10199, 128, 128, 128}, {10200, 128, 128, 128}};

// Empties the input queue and ignores a request to quit, so that events do not pile up over a long
// run.
void Pump() {
    int quit;
    while (OsInputPump(&quit)) {
    }
}

// Writes the map and the textures into a folder named after the process id, so that two runs at
// once do not share files. The constructor clears what an earlier process with that id left
// behind; ok stays false if either Python command fails.
struct Files {
    std::string folder;
    bool ok = false;

    Files() {
        folder = std::string(TQ_BENCH_TMP) + "/skywatergl-" + std::to_string(getpid());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string solids;
        // Builds the items of a Python list, such as "(10036, (60, 120, 200)), ". The trailing
        // comma is valid there, and to_string prints the byte colours as numbers, not characters.
        for (const Solid& s : SOLIDS)
            solids += "(" + std::to_string(s.id) + ", (" + std::to_string(s.r) + ", " + std::to_string(s.g) + ", " +
                      std::to_string(s.b) + ")), ";
        // The single quote opened here is closed by the text appended at the use, after the
        // script's path.
        const std::string python = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR;
        // The second command runs only if the first returns 0. Its script needs the real newline
        // before "for", since Python does not accept a loop after a semicolon. Each colour gains
        // an alpha of 255 and fills a texture of 16 by 16 texels, written under its id.
        ok = std::system((python + "/tools/worldlib/mapwriter.py' '" + folder + "/stripped.map' '" + folder +
                          "/world.map'")
                             .c_str()) == 0 &&
             std::system((std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + TQ_SOURCE_DIR +
                          "/tools/worldlib'); import ddswriter as d\nfor n, c in [" + solids +
                          "]:\n    open('" + folder +
                          "/%d.dds' % n, 'wb').write(d.xrgb_texture([d.chain([[c + (255,)] * 16] * 16)], False))\"")
                             .c_str()) == 0;
    }
    ~Files() { std::filesystem::remove_all(folder); }
    // Widens byte by byte, which is right only while the folder's path is plain ASCII.
    std::u16string Path(const char* name) const {
        const std::string p = folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
};

// Built on the first call and destroyed at normal exit, which is when the folder is removed.
const Files& TheFiles() {
    static const Files s_files;
    return s_files;
}

// The textures in an archive in memory under their ids.
bool OpenArchive() {
    // Static because its address is handed over below and it must outlive this call.
    static const FileArchiveApi s_api = TestArchiveApi();
    // Filled once for the whole process: a failure leaves a null handle that later calls return
    // again without another try.
    static HArchive s_archive = [] {
        FileSetArchiveApi(&s_api);
        HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        for (const Solid& s : SOLIDS) {
            std::ifstream in(TheFiles().folder + "/" + std::to_string(s.id) + ".dds", std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
            int error = 0;
            HFile f = FileOpenArchive(archive, s.id, 0, FILE_OPEN_WRITE, &error);
            if (!f)
                return (HArchive) nullptr;
            FileWrite(f, bytes.data(), (uint32_t)bytes.size());
            // Each entry is closed before the next is opened, so one write handle is in use at a
            // time.
            HandleClose(f);
        }
        return archive;
    }();
    // Made the default again on each call, even when the archive was already open, because the map
    // finds its textures by id and is given no archive of its own.
    ArchiveSetDefault(s_archive);
    return s_archive != nullptr;
}

// Each matrix is reset before it is set, so nothing carries over from the frame before. The aspect
// is 640 / 480, and the angle is horizontal as in ViewProjection.
void SetView() {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &EYE, &TARGET, &UP);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}

// The setup goes from display to files, archive, device and map, each step relying on those before
// it. A step that fails marks the benchmark as skipped and returns before the timed loop.
void BM_SkyWaterGlFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    if (!TheFiles().ok) {
        state.SkipWithError("the world's files were not written");
        return;
    }
    if (!OpenArchive()) {
        state.SkipWithError("no archive");
        return;
    }
    // Declared ahead of the map's loading and destroyed at the end of the function, so the device
    // is still there while the models and the map are released.
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    if (!core.device) {
        state.SkipWithError("no device");
        return;
    }
    EnvSetHazeScale(1.0f);
    if (!MapLoad(TheFiles().Path("world.map").c_str(), nullptr, nullptr)) {
        state.SkipWithError("no map");
        return;
    }
    MapTerrainEnableUpdates(0);
    // The environment takes the level as a height, positive upwards, hence the flipped sign: -100
    // in z becomes 100. It is set before the first frame, which builds the water.
    MapCurrentChecked()->environment->envGlobal.waterLevel = -WATER_LEVEL;
    // Outside the lambda so that its storage is reused from frame to frame and the last frame's
    // count can still be read after the loop.
    std::vector<HGrModel> models;
    auto frame = [&] {
        SetView();
        // The time step is fixed, so clouds and water advance equally per frame however fast the
        // machine is.
        MapUpdate(0.016f, EYE, TARGET, UP, nullptr);
        // Emptied before the render fills it; otherwise the models of earlier frames would be
        // drawn again.
        models.clear();
        MapRenderReflection(0.016f, 0, nullptr);
        // MapRender asks for these two, but what it leaves in them is not used: the clear below
        // takes CLEAR, so both benchmarks start from the same background.
        uint32_t clear = 0, clearColor = CLEAR;
        MapRender(0.016f, &models, nullptr, &clear, &clearColor);
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        GrDeviceClear(core.device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(core.device, (uint32_t)models.size(), models.data(), 0);
        GrDeviceEndFrame(core.device);
        // Part of the timed frame, as the event loop is on the plain OpenGL side.
        Pump();
    };
    // The first frames load the textures and build sky, clouds and water.
    for (int i = 0; i < 8; ++i)
        frame();
    for (auto _ : state)
        frame();
    // The counters are read before the map is unloaded, while the pointer is still valid. They
    // show whether the frame did the work it is compared for: a "reflects" of 0 would mean the
    // water mirrored nothing.
    const MapInstance* map = MapCurrentChecked();
    state.counters["models"] = (double)models.size();
    state.counters["reflects"] = EnvGetWaterReflects(map->environment) ? 1.0 : 0.0;
    state.counters["technique"] = (double)map->water->technique;
    ModelShutdown();
    MapUnload();
}
// Wall-clock time, since drawing also costs time outside this thread. It adds "/real_time" to the
// benchmark's name, which the pair at the end has to spell out.
BENCHMARK(BM_SkyWaterGlFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// The clip position is passed on a second time in an output of its own, because the fragment
// shader cannot read gl_Position and needs it to find the water's place in the reflection. The
// offset stands in for a world matrix, as the meshes are only moved.
const char* const s_vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 uv;
uniform mat4 viewProjection;
uniform vec3 offset;
out vec4 shade;
out vec2 texel;
out vec4 clip;
void main() {
    clip = viewProjection * vec4(position + offset, 1.0);
    gl_Position = clip;
    shade = colour;
    texel = uv;
})";

// Modulated by the vertex colour; the water takes the target through its
// projected position, tinted by its pattern.
const char* const s_fragment = R"(#version 330 core
in vec4 shade;
in vec2 texel;
in vec4 clip;
uniform sampler2D picture;
uniform int projected;
uniform vec4 tint;
out vec4 result;
void main() {
    if (projected != 0) {
        vec2 at = clip.xy / clip.w * 0.5 + 0.5;
        result = vec4(texture(picture, vec2(at.x, 1.0 - at.y)).rgb * tint.rgb, tint.a);
    } else {
        result = texture(picture, texel) * shade;
    }
})";

// 24 bytes without padding: position at 0, colour at 12, texture coordinates at 16. The attribute
// pointers in upload use these offsets as plain numbers, so a new or moved field must be matched
// there.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// A left-handed look-at and a horizontal field of view, column-major, with
// Direct3D's depth range mapped to OpenGL's.
void ViewProjection(Coord3f eye, Coord3f target, float out[16]) {
    auto sub = [](Coord3f a, Coord3f b) { return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](Coord3f a, Coord3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](Coord3f a, Coord3f b) {
        return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto norm = [&](Coord3f a) {
        const float l = std::sqrt(dot(a, a));
        return Coord3f{a.x / l, a.y / l, a.z / l};
    };
    // Forward, right and up. Looking along +y with up at -z gives right = +x. The view must not
    // run parallel to UP: the cross product would be zero and its normalising a division by zero.
    const Coord3f f = norm(sub(target, eye)), s = norm(cross(UP, f)), u = cross(f, s);
    // Half the view's width and height at distance 1: tan(0.6) is about 0.684, and times 480 / 640
    // about 0.513. The near plane is at 1.
    const float h = std::tan(FOV / 2), g = h * (float)HEIGHT / (float)WIDTH, n = 1.0f;
    // The third row maps the near plane to -1 and DEPTH to 1 once divided by the fourth, which is
    // the distance along the view. At distance 1 it gives (DEPTH + 1 - 2 * DEPTH) / (DEPTH - 1) =
    // -1.
    const float rowsOf[4][4] = {
        {s.x / h, s.y / h, s.z / h, -dot(s, eye) / h},
        {u.x / g, u.y / g, u.z / g, -dot(u, eye) / g},
        {f.x * (DEPTH + n) / (DEPTH - n), f.y * (DEPTH + n) / (DEPTH - n), f.z * (DEPTH + n) / (DEPTH - n),
         -dot(f, eye) * (DEPTH + n) / (DEPTH - n) - 2 * DEPTH * n / (DEPTH - n)},
        {f.x, f.y, f.z, -dot(f, eye)},
    };
    // Transposes the rows into OpenGL's column order, which is why the matrix is later uploaded
    // with GL_FALSE.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = rowsOf[r][c];
}

void BM_GlSkyWaterFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24);
    if (!gl.context)
        return;
    // The functions are looked up only once the window has a context, as some platforms hand out
    // OpenGL pointers only while one is current.
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto uniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    auto uniform1i = Gl<PFNGLUNIFORM1IPROC>("glUniform1i");
    auto uniform3f = Gl<PFNGLUNIFORM3FPROC>("glUniform3f");
    auto uniform4f = Gl<PFNGLUNIFORM4FPROC>("glUniform4f");
    auto uniformMatrix = Gl<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
    auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
    auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
    auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
    auto genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    auto bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    auto attribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    auto enableAttrib = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    auto drawElements = Gl<PFNGLDRAWELEMENTSPROC>("glDrawElements");
    auto viewport = Gl<PFNGLVIEWPORTPROC>("glViewport");
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");
    auto disable = Gl<PFNGLDISABLEPROC>("glDisable");
    auto blendFunc = Gl<PFNGLBLENDFUNCPROC>("glBlendFunc");
    auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto texImage = Gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    auto texParameter = Gl<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
    auto generateMipmap = Gl<PFNGLGENERATEMIPMAPPROC>("glGenerateMipmap");
    auto genFramebuffers = Gl<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    auto bindFramebuffer = Gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto framebufferTexture = Gl<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
    auto genRenderbuffers = Gl<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
    auto bindRenderbuffer = Gl<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
    auto renderbufferStorage = Gl<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
    auto framebufferRenderbuffer = Gl<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");

    // The same triangles as the map's: dome, sun and disc from the
    // environment's builders, the water disc from the water's.
    struct Mesh {
        GLuint vao = 0;
        GLsizei count = 0;
        GLuint texture = 0;
        Coord3f offset = {0, 0, 0};
    };
    // Puts one mesh into buffers of its own and returns it without texture or offset, which the
    // caller sets. Indices are 16 bits wide, matching GL_UNSIGNED_SHORT in draw, so a mesh can
    // address at most 65536 vertices.
    auto upload = [&](const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices) {
        Mesh m;
        GLuint buffers[2];
        genVertexArrays(1, &m.vao);
        // Bound before the buffers, because the vertex array records the index buffer and the
        // attribute pointers set while it is current; draw then needs to bind nothing else.
        bindVertexArray(m.vao);
        genBuffers(2, buffers);
        bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        bufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
        bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        bufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
        attribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        // Normalised, so that a colour byte of 255 reaches the shader as 1.0.
        attribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void*)12);
        attribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)16);
        for (GLuint a = 0; a < 3; ++a)
            enableAttrib(a);
        m.count = (GLsizei)indices.size();
        return m;
    };
    auto solid = [&](uint8_t r, uint8_t g, uint8_t b, uint32_t side) {
        std::vector<uint8_t> texels((size_t)side * side * 4);
        for (size_t i = 0; i < texels.size(); i += 4)
            texels[i] = r, texels[i + 1] = g, texels[i + 2] = b, texels[i + 3] = 255;
        GLuint t = 0;
        genTextures(1, &t);
        bindTexture(GL_TEXTURE_2D, t);
        texImage(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)side, (GLsizei)side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        // Has to follow the upload of level 0. The filter below reads mipmaps, and without the
        // full chain the texture would be incomplete and sample as black.
        generateMipmap(GL_TEXTURE_2D);
        texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        return t;
    };
    auto asVertices = [](const std::vector<EnvSkyVertex>& in) {
        std::vector<Vertex> out;
        for (const EnvSkyVertex& v : in) {
            // Direct3D's colours are BGRA in memory; OpenGL reads RGBA.
            const uint32_t c = v.color;
            // Swaps red and blue and leaves alpha and green in place: 0xFF102030 becomes
            // 0xFF302010, which lies in little-endian memory as 10 20 30 FF, the order OpenGL
            // reads.
            out.push_back({v.x, v.y, v.z, (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16, v.u, v.v});
        }
        return out;
    };
    // Both vectors are handed to one builder after another, so each mesh must be uploaded before
    // the next builder is called.
    std::vector<EnvSkyVertex> sky;
    std::vector<uint16_t> indices;
    EnvSkyBuildDome(ENV_SKY_FAR_DISTANCE, &sky, &indices);
    Mesh dome = upload(asVertices(sky), indices);
    dome.texture = solid(60, 120, 200, 16);
    EnvSkyVertex quad[4];
    EnvSkyBuildSunQuad(32.0f / 256.0f, ENV_SKY_FAR_DISTANCE, {0.7071068f, 0.0f, 0.7071068f}, quad);
    // Four corners drawn as two triangles that share the edge from 1 to 2.
    Mesh sun = upload(asVertices(std::vector<EnvSkyVertex>(quad, quad + 4)), {0, 1, 2, 2, 1, 3});
    sun.texture = solid(255, 220, 40, 16);
    EnvCloudsBuildDisc(&sky, &indices);
    Mesh clouds = upload(asVertices(sky), indices);
    clouds.texture = solid(250, 250, 250, 16);
    // Up is negative z, so the altitude of 1600 becomes an offset of -1600.
    clouds.offset = {0, 0, -CLOUD_ALTITUDE};
    std::vector<WaterVertex> waterVertices;
    WaterBuildDisc(ENV_SKY_FAR_DISTANCE, &waterVertices, &indices);
    // White and zero texture coordinates are mere filler here: the shader's projected branch uses
    // neither.
    std::vector<Vertex> flat;
    for (const WaterVertex& v : waterVertices)
        flat.push_back({v.x, v.y, v.z, 0xFFFFFFFFu, 0, 0});
    Mesh water = upload(flat, indices);
    water.offset = {0, 0, WATER_LEVEL};

    // The reflection's target, the size the water picks for the window.
    Coord2u size = {256, 128};
    WaterReflectionSize(WIDTH, HEIGHT, 1, 256u << 20, &size);
    GLuint target = 0, depth = 0, framebuffer = 0;
    genTextures(1, &target);
    bindTexture(GL_TEXTURE_2D, target);
    texImage(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)size.x, (GLsizei)size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The target has a single level, so its filter must not ask for mipmaps as the default does;
    // the texture would be incomplete.
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    genRenderbuffers(1, &depth);
    bindRenderbuffer(GL_RENDERBUFFER, depth);
    renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, (GLsizei)size.x, (GLsizei)size.y);
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    framebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    bindFramebuffer(GL_FRAMEBUFFER, 0);
    // Ties the two passes together: what the first draws into the target is the picture the water
    // shows in the second.
    water.texture = target;

    const GLuint program = GlProgram(s_vertex, s_fragment);
    // The sampler "picture" is left at its initial 0, which is the texture unit draw binds to,
    // since no other unit is ever made active.
    const GLint viewProjectionAt = uniformLocation(program, "viewProjection"),
                offsetAt = uniformLocation(program, "offset"), projectedAt = uniformLocation(program, "projected"),
                tintAt = uniformLocation(program, "tint");
    // The sky pass looks from above the map's origin, the reflection from
    // under the water.
    float skyView[16], mirrorView[16], mainView[16];
    // Shifts eye and target by the same amount sideways, so the direction stays that of the main
    // view, (0, 2500, -100), while the sky remains centred on the camera.
    ViewProjection({0, 0, EYE.z}, {TARGET.x - EYE.x, TARGET.y - EYE.y, TARGET.z}, skyView);
    // Mirrors z at the water's plane: the eye goes from -400 to 200 and the target from -500 to
    // 300, each as far below the water as it was above.
    const float eyeBelow = 2 * WATER_LEVEL - EYE.z, targetBelow = 2 * WATER_LEVEL - TARGET.z;
    // UP is not mirrored along with the eye, so the picture comes out upside down against a true
    // reflection; the shader makes up for it by sampling at 1 - at.y.
    ViewProjection({0, 0, eyeBelow}, {TARGET.x - EYE.x, TARGET.y - EYE.y, targetBelow}, mirrorView);
    ViewProjection(EYE, TARGET, mainView);
    // Sets the matrix, offset, mode and texture on each call, so no mesh inherits them from the
    // one before. The program must already be in use, which frame sees to.
    auto draw = [&](const Mesh& m, const float* matrix, bool projected) {
        uniformMatrix(viewProjectionAt, 1, GL_FALSE, matrix);
        uniform3f(offsetAt, m.offset.x, m.offset.y, m.offset.z);
        uniform1i(projectedAt, projected ? 1 : 0);
        bindTexture(GL_TEXTURE_2D, m.texture);
        bindVertexArray(m.vao);
        drawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_SHORT, nullptr);
    };
    // The dome is opaque and goes first with blending off, so that sun and clouds have something
    // to blend over. Blending is still on when the pass returns, and the water drawn after it
    // depends on that.
    auto skyPass = [&](const float* matrix) {
        disable(GL_BLEND);
        draw(dome, matrix, false);
        enable(GL_BLEND);
        blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        draw(sun, matrix, false);
        draw(clouds, matrix, false);
    };
    auto frame = [&] {
        useProgram(program);
        // The water texture's colour at double strength: 20, 90 and 110 become about 0.16, 0.71
        // and 0.86. The alpha of 0.75 lets a quarter of the sky behind show through.
        uniform4f(tintAt, 20 / 255.0f * 2, 90 / 255.0f * 2, 110 / 255.0f * 2, 0.75f);
        enable(GL_DEPTH_TEST);
        clearColor(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f);
        bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // The viewport does not follow the framebuffer, so it is set for each pass; the target and
        // the window differ in size.
        viewport(0, 0, (GLsizei)size.x, (GLsizei)size.y);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        skyPass(mirrorView);
        // The window is bound again before the water is drawn, since sampling the target while
        // still rendering into it would be undefined.
        bindFramebuffer(GL_FRAMEBUFFER, 0);
        viewport(0, 0, (GLsizei)WIDTH, (GLsizei)HEIGHT);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        skyPass(skyView);
        // Drawn last and from the real eye, unlike the sky: the water has a place in the world,
        // and its projected position picks the matching point of the reflection.
        draw(water, mainView, true);
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    };
    // A few frames outside the timed loop, so that work done on first use does not count.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    // The sky meshes are drawn in both passes and the water in one, at three indices a triangle:
    // the sun's 6 indices count as 2 * 6 / 3 = 4 triangles.
    state.counters["triangles"] = (double)(2 * (dome.count + sun.count + clouds.count) + water.count) / 3.0;
}
BENCHMARK(BM_GlSkyWaterFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCH_PAIR("Sky, clouds and reflecting water: the map's frame on the device beside the same triangles in plain OpenGL",
           "BM_SkyWaterGlFrame/real_time", "BM_GlSkyWaterFrame/real_time");

}  // namespace
