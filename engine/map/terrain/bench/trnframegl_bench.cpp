// A frame of the world's terrain (tools/worldlib/terrainwriter.py) on the
// OpenGL device: the camera circles the map, the update and its work loop
// run at the frame budget, and the chunks' models are drawn and presented.
// Beside it the same chunks' triangles drawn in plain OpenGL from buffers
// made once, with textures of the same sizes and formats (colour and light
// map, or atlas and light map) and the same colour equation, straight to a
// window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnupdate.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t WIDTH = 640, HEIGHT = 480;
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 40000.0f;
// A square of 6144 a side, centred on the origin that the camera looks at.
const MathRect WORLD = {-3072, -3072, 3072, 3072};
const Coord3f UP = {0, 0, -1};
const uint8_t SUN[3] = {200, 230, 255}, AMBIENT[3] = {120, 90, 60};

// The eye of frame n, circling the middle of the map and looking at it.
Coord3f Eye(uint32_t n) {
    // 0.05 radians a frame makes a full circle in about 126 frames.
    const float a = 0.05f * (float)n;
    // Up is negative z here, so -2600 puts the eye above the map. The 1800 sideways keeps the view
    // direction from being parallel to UP, which ViewProjection relies on.
    return {1800.0f * std::cos(a), 1800.0f * std::sin(a), -2600.0f};
}
const Coord3f TARGET = {0, 0, 0};

// Runs the writer script once per process and keeps the bytes of its second output file. Any
// failure ends as an empty vector, which TerrainScene turns into a skipped benchmark.
std::vector<uint8_t> WorldBloated() {
    static const std::vector<uint8_t> s_bytes = [] {
        const std::string folder = TQ_BENCH_TMP;
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                    "/tools/worldlib/terrainwriter.py' '" + folder + "/trnframe-s' '" + folder +
                                    "/trnframe-b'";
        if (std::system(command.c_str()))
            return std::vector<uint8_t>();
        // A file that cannot be opened yields no characters, so this also comes out empty.
        std::ifstream in(folder + "/trnframe-b", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return s_bytes;
}

// The loop condition does the work: it takes events until none are left, so they do not pile up
// over the frames. The quit value is not used.
void Pump() {
    int quit;
    while (OsInputPump(&quit)) {
    }
}

// Sets the engine's camera from the same eye, target, field of view and far distance that
// ViewProjection uses, so both benchmarks look at the map alike.
void SetView(const Coord3f& eye) {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &TARGET, &UP);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}

// What the plain draw takes from the terrain once it has settled: each
// drawn chunk's vertices, indices, form and texture level.
struct DrawnChunk {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    // Bytes per vertex. It tells the two vertex forms apart and gives the place of the last
    // attribute.
    uint32_t stride = 0;
    bool nearForm = false;
    // Halves the texture sides once per level: level 1 means a 512 colour texture and a 128 light
    // map.
    uint32_t level = 0;
};
// Filled by BM_TerrainGlFrame and read by BM_GlTerrainTriangles. The terrain benchmark must
// therefore run first, which the order of registration gives.
std::vector<DrawnChunk> s_drawn;

// Owns the device and the imported terrain for one benchmark run. If construction fails, the
// benchmark is marked as skipped and terrain stays null, so callers must test it before calling
// Frame or Keep.
struct TerrainScene {
    TerrainInstance* terrain = nullptr;
    GlCoreDevice core;
    TArray<HGrModel> models;

    explicit TerrainScene(benchmark::State& state) : core(WIDTH, HEIGHT, 0, 0) {
        if (!core.device) {
            state.SkipWithError("no device");
            return;
        }
        const std::vector<uint8_t> bytes = WorldBloated();
        static const TrnProgress s_progress = {nullptr, nullptr, nullptr};
        // Empty bytes mean that the writer failed. They lead to the same null terrain, and so the
        // same skip, as a failed import.
        terrain = bytes.empty() ? nullptr
                                : TrnImport(WORLD, 0, (uint32_t)bytes.size(), bytes.data(), u"", &s_progress);
        if (!terrain) {
            state.SkipWithError("no terrain");
            return;
        }
        TrnSetLightConstants(terrain, SUN, 0.9f, AMBIENT, 0.6f, {0, 0, 0.8f});
    }
    // The body runs before the members are destroyed, so the terrain goes while the device in core
    // still exists.
    ~TerrainScene() {
        if (terrain)
            TrnDestroy(terrain);
    }

    // update (with its work at the frame budget), models, draw, present
    void Frame(uint32_t n) {
        const Coord3f eye = Eye(n);
        // The view transforms and the terrain update get the same eye, so what is built matches
        // what is looked at.
        SetView(eye);
        TrnUpdate(terrain, eye, TARGET, 1);
        // The array is reused between frames and emptied first. After the last frame its count
        // serves as the "chunks" counter.
        models.Clear();
        TrnGetModels(terrain, 0, &models);
        for (uint32_t i = 0; i < models.Count(); ++i)
            GrModelSetFrustum(models[i]);
        GrDeviceClear(core.device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(core.device, models.Count(), models.Ptr(), 0);
        GrDeviceEndFrame(core.device);
        // Inside the frame and so inside the timing, as the event loop is in the plain OpenGL
        // frame.
        Pump();
    }

    // Copies the chunks' geometry out of the engine, so it outlives this scene and its device. It
    // replaces what an earlier run of the benchmark left.
    void Keep() {
        s_drawn.clear();
        for (TrnChunkIter it(&terrain->chunkMgr, terrain->update.active); !it.Done(); it.Next()) {
            TerrainChunk* chunk = it.Slot();
            // Slots can be empty, and a chunk may not have its model or geoset yet. Those are
            // passed over, so s_drawn holds only chunks that have both.
            if (!chunk || !chunk->handles[TRN_HANDLE_MODEL] || !chunk->handles[TRN_HANDLE_GEOSET])
                continue;
            const CIGrGeosetData* g = IGrGeosetFromHandle((HGrGeoset)chunk->handles[TRN_HANDLE_GEOSET])->m_data;
            DrawnChunk d;
            d.stride = g->m_vertexStride;
            // The cast widens the product to size_t before the multiplication.
            d.vertices.assign(g->m_vertices.Ptr(), g->m_vertices.Ptr() + (size_t)g->m_vertexCount * d.stride);
            d.indices.assign(g->m_indices.Ptr(), g->m_indices.Ptr() + g->m_indices.Count());
            // The form is recognised by vertex size alone: another vertex type of the same size as
            // TrnNearVertex would be taken for the near form.
            d.nearForm = d.stride == sizeof(TrnNearVertex);
            // Negative levels become 0, since the value is later used as a shift count.
            d.level = chunk->textureLevel > 0 ? (uint32_t)chunk->textureLevel : 0;
            s_drawn.push_back(std::move(d));
        }
    }
};

void BM_TerrainGlFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    TerrainScene scene(state);
    if (!scene.terrain)
        return;
    // The first frames build and texture every chunk in reach.
    for (uint32_t i = 0; i < 8; ++i) {
        // The eye stays at frame 0 and the tasks are flushed after each frame, so the pending work
        // is done outside the timing.
        scene.Frame(0);
        TrnFlushTasks(scene.terrain);
    }
    // Taken after the warm-up and before the timed loop moves the eye. The plain draw therefore
    // always shows the chunks as they were for frame 0, even while its own camera circles.
    scene.Keep();
    uint32_t n = 0;
    for (auto _ : state)
        scene.Frame(n++);
    state.counters["chunks"] = (double)scene.models.Count();
}
// Real time is measured because a frame may wait for the display or the driver without using the
// processor. It also adds "/real_time" to the name, which the pair at the end has to spell out.
BENCHMARK(BM_TerrainGlFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// Only near chunks feed locations 1 to 3. For the others these inputs stay disabled and the
// fragment shader, with nearForm 0, samples the layers by uv alone.
const char* const s_vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tile0;
layout(location = 2) in vec2 tile1;
layout(location = 3) in vec2 tile2;
layout(location = 4) in vec2 chunk;
uniform mat4 viewProjection;
out vec2 t0, t1, t2, uv;
void main() {
    t0 = tile0; t1 = tile1; t2 = tile2; uv = chunk;
    gl_Position = viewProjection * vec4(position, 1.0);
})";

// Near: three atlas layers blended by their alphas; normal: the colour
// texture. Either lit by the light map's alpha between the two colours.
const char* const s_fragment = R"(#version 330 core
uniform sampler2D layers, light;
uniform int nearForm;
uniform vec3 lit, shadowed;
in vec2 t0, t1, t2, uv;
out vec4 result;
void main() {
    vec4 c = texture(layers, nearForm != 0 ? t0 : uv);
    if (nearForm != 0) {
        vec4 a = texture(layers, t1), b = texture(layers, t2);
        c = mix(c, a, a.a);
        c = mix(c, b, b.a);
    }
    float l = texture(light, uv).a;
    result = vec4(mix(c.rgb * lit, c.rgb * shadowed, l), 1.0);
})";

// A right-handed look-at and a horizontal field of view, column-major.
void ViewProjection(const Coord3f& eye, float out[16]) {
    auto sub = [](Coord3f a, Coord3f b) { return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](Coord3f a, Coord3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](Coord3f a, Coord3f b) {
        return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto norm = [&](Coord3f a) {
        const float l = std::sqrt(dot(a, a));
        return Coord3f{a.x / l, a.y / l, a.z / l};
    };
    // f points from the eye to the target, s is sideways and u is up on the screen. For frame 0
    // the eye is (1800, 0, -2600), so f is about (-0.57, 0, 0.82), s is (0, 1, 0) and u is about
    // (-0.82, 0, -0.57), whose negative z is upwards. An eye straight above the target would make
    // the cross product zero and norm divide by zero.
    const Coord3f f = norm(sub(TARGET, eye)), s = norm(cross(UP, f)), u = cross(f, s);
    // h is the half width of the view at distance 1, tan(0.6) or about 0.684. g is the half
    // height, 0.684 * 480 / 640 or about 0.513. n is the near distance.
    const float h = std::tan(FOV / 2), g = h * (float)HEIGHT / (float)WIDTH, n = 1.0f;
    // The last row gives w, the distance along f. The third maps distance to OpenGL's depth range:
    // at distance n it gives -n, which is -1 after the division by w, and at DEPTH it gives DEPTH,
    // which is 1.
    const float rowsOf[4][4] = {
        {s.x / h, s.y / h, s.z / h, -dot(s, eye) / h},
        {u.x / g, u.y / g, u.z / g, -dot(u, eye) / g},
        {f.x * (DEPTH + n) / (DEPTH - n), f.y * (DEPTH + n) / (DEPTH - n), f.z * (DEPTH + n) / (DEPTH - n),
         -dot(f, eye) * (DEPTH + n) / (DEPTH - n) - 2 * DEPTH * n / (DEPTH - n)},
        {f.x, f.y, f.z, -dot(f, eye)},
    };
    // The matrix is written above by rows, while OpenGL reads columns, so it is turned here. That
    // is why the upload passes GL_FALSE for transpose.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = rowsOf[r][c];
}

constexpr GLenum kDxt1 = 0x83F1, kDxt3 = 0x83F2, kDxt5 = 0x83F3;

void BM_GlTerrainTriangles(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    // Happens when a filter leaves the terrain benchmark out, or when that one was skipped before
    // it reached Keep.
    if (s_drawn.empty()) {
        state.SkipWithError("the terrain frame did not run first");
        return;
    }
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24);
    if (!gl.context)
        return;
    // The entry points are looked up only after the window has a current context, since on some
    // platforms they depend on it.
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto uniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    auto uniform1i = Gl<PFNGLUNIFORM1IPROC>("glUniform1i");
    auto uniform3f = Gl<PFNGLUNIFORM3FPROC>("glUniform3f");
    auto uniformMatrix = Gl<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
    auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
    auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
    auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
    auto genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    auto bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    auto attribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    auto enableAttrib = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    auto drawElements = Gl<PFNGLDRAWELEMENTSPROC>("glDrawElements");
    auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto activeTexture = Gl<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
    auto compressed = Gl<PFNGLCOMPRESSEDTEXIMAGE2DPROC>("glCompressedTexImage2D");
    auto texParameter = Gl<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
    auto viewport = Gl<PFNGLVIEWPORTPROC>("glViewport");
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");

    // A mipmapped block texture of a side and format, all levels.
    auto texture = [&](GLenum format, uint32_t side) {
        GLuint name = 0;
        genTextures(1, &name);
        bindTexture(GL_TEXTURE_2D, name);
        // DXT1 stores a 4 x 4 block in 8 bytes, DXT3 and DXT5 in 16.
        const uint32_t blockBytes = format == kDxt1 ? 8 : 16;
        uint32_t level = 0;
        // Goes down to the 1 x 1 level: a side of 512 gives ten levels. With a mipmap filter, a
        // texture that lacks a level is incomplete and does not sample properly.
        for (uint32_t s = side; s; s >>= 1, ++level) {
            // Rounds up, so the 2 x 2 and 1 x 1 levels still take one whole block.
            const uint32_t blocks = (s + 3) / 4;
            // The same filler byte everywhere: the sizes and formats match the terrain's, the
            // picture does not. Level 0 of the 512 atlas is 128 * 128 * 16 = 262,144 bytes.
            std::vector<uint8_t> bits((size_t)blocks * blocks * blockBytes, 0x5A);
            compressed(GL_TEXTURE_2D, (GLint)level, format, (GLsizei)s, (GLsizei)s, 0, (GLsizei)bits.size(),
                       bits.data());
        }
        texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        texParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return name;
    };

    const GLuint program = GlProgram(s_vertex, s_fragment);
    // The locations are looked up once, outside the timed frames.
    const GLint viewProjectionAt = uniformLocation(program, "viewProjection"),
                nearAt = uniformLocation(program, "nearForm"), litAt = uniformLocation(program, "lit"),
                shadowedAt = uniformLocation(program, "shadowed"), layersAt = uniformLocation(program, "layers"),
                lightAt = uniformLocation(program, "light");
    struct Chunk {
        GLuint vao = 0, layers = 0, light = 0;
        GLsizei count = 0;
        bool nearForm = false;
    };
    // The atlas of the near chunks: two slots a side of 256 texels.
    const GLuint atlas = texture(kDxt3, 512);
    std::vector<Chunk> chunks;
    for (const DrawnChunk& d : s_drawn) {
        Chunk c;
        genVertexArrays(1, &c.vao);
        // Bound before the buffers, because the vertex array records the index buffer binding and
        // the attribute pointers. The frame then needs just this one bind per chunk.
        bindVertexArray(c.vao);
        GLuint buffers[2];
        genBuffers(2, buffers);
        bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        bufferData(GL_ARRAY_BUFFER, (GLsizeiptr)d.vertices.size(), d.vertices.data(), GL_STATIC_DRAW);
        bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        // Two bytes an index, matching GL_UNSIGNED_SHORT in the draw call.
        bufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(d.indices.size() * 2), d.indices.data(), GL_STATIC_DRAW);
        const GLsizei stride = (GLsizei)d.stride;
        attribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        enableAttrib(0);
        if (d.nearForm) {
            for (GLuint k = 0; k < 3; ++k) {
                // The three tile coordinates lie at bytes 24, 32 and 40 of a near vertex, two
                // floats each.
                attribPointer(1 + k, 2, GL_FLOAT, GL_FALSE, stride, (const void*)(uintptr_t)(24 + 8 * k));
                enableAttrib(1 + k);
            }
        }
        // The chunk coordinate is the last 8 bytes of the vertex in both forms, so it is found
        // from the stride.
        attribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, (const void*)(uintptr_t)(d.stride - 8));
        enableAttrib(4);
        c.count = (GLsizei)d.indices.size();
        c.nearForm = d.nearForm;
        // Near chunks share the one atlas, while every other chunk gets a colour texture of its
        // own. Level 2, for example, gives 1024 >> 2 = 256 texels a side.
        c.layers = d.nearForm ? atlas : texture(kDxt1, 1024u >> d.level);
        c.light = texture(kDxt5, 256u >> d.level);
        chunks.push_back(c);
    }
    uint32_t n = 0;
    auto frame = [&] {
        float matrix[16];
        // The counter also moves in the warm-up frames, so the timed ones start at frame 3 of the
        // circle.
        ViewProjection(Eye(n++), matrix);
        viewport(0, 0, (GLsizei)WIDTH, (GLsizei)HEIGHT);
        enable(GL_DEPTH_TEST);
        // The same red, green and blue as CLEAR.
        clearColor(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        useProgram(program);
        uniformMatrix(viewProjectionAt, 1, GL_FALSE, matrix);
        uniform3f(litAt, 1.0f, 0.9f, 0.8f);
        uniform3f(shadowedAt, 0.3f, 0.2f, 0.15f);
        // Samplers take texture unit numbers, not texture names: unit 0 for the layers, unit 1 for
        // the light map, as bound per chunk below.
        uniform1i(layersAt, 0);
        uniform1i(lightAt, 1);
        for (const Chunk& c : chunks) {
            uniform1i(nearAt, c.nearForm ? 1 : 0);
            activeTexture(GL_TEXTURE0);
            bindTexture(GL_TEXTURE_2D, c.layers);
            activeTexture(GL_TEXTURE1);
            bindTexture(GL_TEXTURE_2D, c.light);
            bindVertexArray(c.vao);
            drawElements(GL_TRIANGLES, c.count, GL_UNSIGNED_SHORT, nullptr);
        }
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    };
    // Untimed frames first, so that work a driver puts off until the first draws does not count.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.counters["chunks"] = (double)chunks.size();
}
BENCHMARK(BM_GlTerrainTriangles)->UseRealTime()->Unit(benchmark::kMillisecond);

// The names must carry the suffix that UseRealTime adds.
BENCH_PAIR("World terrain frame (update, work, draw) beside its triangles and textures in plain OpenGL",
           "BM_TerrainGlFrame/real_time", "BM_GlTerrainTriangles/real_time");

}  // namespace
