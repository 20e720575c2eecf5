// Assembling 50 player composites (skeleton, face, hair and four body parts,
// each painted into the skin and armour blit textures through its mask,
// coloured by skin colour and dye) beside the same blits and colours done
// through the image library alone, on bare level arrays: what the composite
// adds over the blits themselves.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "composite/compositelayout.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"
#include "composite/compositeteam.h"
#include "composite/data/compositedata.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgadj.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "tests/bench/benchpair.h"
#include "tests/bench/benchshort.h"

namespace {

constexpr uint32_t COMPOSITES = 50;
// A short run keeps the same steps with 2 composites in place of 50. Both benchmarks take their
// count from Composites(), so they stay comparable.
constexpr uint32_t SHORT_COMPOSITES = 2;

uint32_t Composites() {
    return benchshort::Short() ? SHORT_COMPOSITES : COMPOSITES;
}
constexpr uint32_t PROFESSION = 3;
constexpr Coord2u PART = {512, 512};
const float s_dye[5] = {0.1f, 1.2f, 2.0f, 0.6f, 1.1f};

// A log sink that drops every line, which keeps log output out of the measured time.
void Quiet(int, const char16_t*) {}

// One race, profession 3: skeleton 1, body parts 2..5 (types 3, 5, 6, 4),
// face 6, hairstyle 7, each with geometry for both sexes.
void LoadData() {
    std::vector<uint8_t> b{1};
    auto u16 = [&](uint32_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
    };
    // The component id listed under each type, 0 for none. It must agree with the types table
    // below, which is its inverse: lists[4] is 5 and types[5] is 4.
    const uint32_t lists[20] = {0, 1, 0, 2, 5, 3, 4, 0, 0, 0, 0, 6, 0, 7};
    for (uint32_t p = 0; p < 11; ++p) {
        for (uint32_t t = 0; t < 20; ++t) {
            // Each of the 11 x 20 lists is a 16-bit count followed by its ids. Empty lists still
            // write their count, since the lists are told apart by position alone.
            const bool here = p == PROFESSION && lists[t];
            u16(here ? 1 : 0);
            if (here)
                u16(lists[t]);
        }
    }
    const uint32_t types[8] = {0, 1, 3, 5, 6, 4, 11, 13};
    for (uint32_t id = 0; id < 8; ++id) {
        // The profession starts at bit 18 and the type at bit 22. For id 5 (type 4) the word is
        // 0x21 | 3 << 18 | 4 << 22 = 0x10C0021. Id 0 is a lone zero word with no file ids after
        // it.
        u32(id ? 0x21 | (PROFESSION << 18) | (types[id] << 22) : 0);
        if (id) {
            // Two file ids per component, without overlap: id 1 gets 90002 and 90003, id 7 gets
            // 90014 and 90015.
            u32(90000 + 2 * id);
            u32(90001 + 2 * id);
        }
    }
    CompositeDataParse(b.data(), b.size());
}

void Setup() {
    // Both benchmarks call this, and the benchmark library may run each function several times
    // while it settles on an iteration count. The archive, the stacks and the data are set up once
    // for the process.
    static bool done = false;
    if (done)
        return;
    done = true;
    LogSinkInstall(Quiet);
    GrTransformStacksInit();
    // The process id keeps runs that go on at the same time from sharing one archive file.
    std::string path = "/tmp/tq-composite-bench-" + std::to_string(getpid()) + ".dat";
    std::u16string wide(path.begin(), path.end());
    int error = 0;
    HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    // On a POSIX system the open file stays usable after its name is removed, and its space is
    // released when the process ends, even after a crash.
    unlink(path.c_str());
    ArchiveAutoFlush(FileGetIoObject(archive), false);
    ArchiveSetDefault(archive);
    LoadData();
    // Changes apply at once, as in a frame with budget to spare.
    GrTextureSetModifyBudget(0);
}

// A smooth picture, or a mask whose alpha changes by 8 x 8 squares.
std::vector<uint32_t> Pixels(bool mask, uint32_t seed) {
    std::vector<uint32_t> p(PART.x * PART.y);
    for (uint32_t y = 0; y < PART.y; ++y) {
        for (uint32_t x = 0; x < PART.x; ++x) {
            // Alpha is 0 or 255 by square, and the seed decides which comes first. With seed 2,
            // pixel (0, 0) gets 0 and pixel (8, 0) gets 255.
            const uint32_t a = mask ? ((x / 8 + y / 8 + seed) % 2) * 255 : 255;
            // 128 plus or minus 100 stays within 28 to 228, so red and green fit their bytes
            // without clamping or spilling into a neighbour.
            const uint32_t r = (uint32_t)(128 + 100 * std::sin((x + seed) * 0.05));
            const uint32_t g = (uint32_t)(128 + 100 * std::cos((y + seed) * 0.04));
            p[y * PART.x + x] = a << 24 | r << 16 | g << 8 | ((x + y) & 0xFF);
        }
    }
    return p;
}

HGrTexture Texture(bool mask, uint32_t seed) {
    std::vector<uint32_t> p = Pixels(mask, seed);
    const void* levels[1] = {p.data()};
    return GrTextureCreate(levels, GR_FMT_ARGB_8888, &PART, 1, GR_TEXTURE_ENABLE_MODIFICATION);
}

void BM_AssemblePlayerComposites(benchmark::State& state) {
    Setup();
    // Made before the timed loop, so building the pictures is not measured. Entries 0 and 2 are
    // opaque pictures, 1 and 3 are masks.
    HGrTexture parts[4] = {Texture(false, 1), Texture(true, 2), Texture(false, 3), Texture(true, 4)};
    const uint32_t composites = Composites();
    for (auto _ : state) {
        std::vector<HCompositePlayer> made;
        for (uint32_t i = 0; i < composites; ++i) {
            const float at[3] = {0, 0, 0};
            // The profession starts at bit 20, the sex is bit 0, and a value from 0 to 6 starts at
            // bit 5, so neighbouring composites differ. For i = 9 the word is 0x300041.
            const uint32_t word = (PROFESSION << 20) | (i & 1) | (i % 7) << 5;
            HCompositePlayer h = CompositePlayerCreate(0, 0, word, at, nullptr, nullptr);
            auto* p = static_cast<CICompositePlayer*>(CompositeFromHandle(h));
            // Part files stand ready in the cache.
            for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
                CICompositeComponent& c = p->m_componentBase[k];
                // A component without an id has no part in this composite and gets neither
                // textures nor colours.
                if (!c.m_id)
                    continue;
                // Each component gets handles of its own. The four originals stay open for the
                // next composite and are closed after the loop.
                for (uint32_t t = 0; t < 4; ++t)
                    c.m_texture[t] = (HGrTexture)HandleDuplicate(parts[t]);
                c.SetColors(s_dye);
            }
            made.push_back(h);
        }
        // One update serves all composites of the iteration, so it has to follow the loop that
        // gives them textures and colours. Creating and closing them is timed as well.
        CompositeUpdate();
        for (HCompositePlayer h : made)
            HandleClose(h);
    }
    for (HGrTexture t : parts)
        HandleClose(t);
    state.SetItemsProcessed((int64_t)state.iterations() * composites);
}
BENCHMARK(BM_AssemblePlayerComposites)->Unit(benchmark::kMillisecond);

// Plain data without a destructor: the bits come from ImgMemAlloc, and the code that called Alloc
// must hand them to MemFree.
struct Level {
    uint8_t** bits;
    uint32_t format;
    Coord2u dims;
};

Level Alloc(uint32_t format, Coord2u dims) {
    return {ImgMemAlloc(format, dims, 1, nullptr), format, dims};
}

// Copies one level without palettes. The pass count is required by the call but not used here.
void Blt(const Level& dest, Coord2u at, const Level& source, const ImgRect& rect, uint32_t flags) {
    uint32_t passes = 0;
    ImgBlt(dest.bits, nullptr, dest.format, at, dest.dims, nullptr, source.bits, nullptr, source.format, rect,
           source.dims, nullptr, 1, flags, &passes);
}

// The same blits and colours on bare level arrays: per composite two blit
// textures; per component and blit texture a coloured copy (the part into a
// DXT5 texture, the mask into its alpha, the colour), then per rectangle the
// part and the coloured copy over it.
void BM_ImageLibraryAlone(benchmark::State& state) {
    Setup();
    std::vector<uint32_t> pix[4] = {Pixels(false, 1), Pixels(true, 2), Pixels(false, 3), Pixels(true, 4)};
    Level parts[4];
    for (uint32_t t = 0; t < 4; ++t) {
        parts[t] = Alloc(GR_FMT_ARGB_8888, PART);
        std::copy((uint8_t*)pix[t].data(), (uint8_t*)pix[t].data() + pix[t].size() * 4, parts[t].bits[0]);
    }
    // The colour matrix is the same for all components, so it is built once outside the timed
    // loop. It starts as identity, then takes brightness from the first two dye values and hue,
    // saturation and value from the other three.
    float matrix[12];
    ImgAdjMatrixIdentity(matrix);
    ImgAdjMatrixBrightness(s_dye[0], s_dye[1], matrix);
    ImgAdjMatrixHsv(s_dye[2], s_dye[3], s_dye[4], matrix);
    const uint32_t components[6] = {0, 2, 3, 4, 5, 6};
    const uint32_t composites = Composites();
    for (auto _ : state) {
        for (uint32_t i = 0; i < composites; ++i) {
            const uint32_t sex = i & 1;
            Level blits[2] = {Alloc(GR_FMT_DXT1, CompositeBlitDims(0, 0)), Alloc(GR_FMT_DXT5, CompositeBlitDims(1, 0))};
            for (uint32_t k : components) {
                for (uint32_t blit = 0; blit < 2; ++blit) {
                    std::vector<CompositeBlitStep> steps;
                    CompositeBox box;
                    // A component may have nothing to paint on this blit texture. The steps and
                    // the box are read only after a true result.
                    if (!CompositeGetBlitSteps(PROFESSION, sex, blit, k, 0, &steps, &box))
                        continue;
                    // Blit 1 uses picture 0 with mask 1, and blit 0 uses picture 2 with mask 3.
                    const Level& part = parts[blit ? 0 : 2];
                    const Level& mask = parts[blit ? 1 : 3];
                    const Coord2u dims = CompositeMaskTextureDims(box.right - box.left, box.bottom - box.top);
                    Level colored = Alloc(GR_FMT_DXT5, dims);
                    // The copy's size follows the component's box, while the pictures are 512 x
                    // 512. The smaller of the two on each axis keeps the rectangle inside both
                    // source and destination.
                    const ImgRect all = {0, 0, std::min(dims.x, PART.x), std::min(dims.y, PART.y)};
                    Blt(colored, {0, 0}, part, all, 0);
                    // The order matters: the first copy fills colour and alpha, and this one
                    // replaces only the alpha with the mask's. Reversed, the plain copy would
                    // overwrite the mask.
                    Blt(colored, {0, 0}, mask, all, GR_BLT_PRESERVE_DEST_RGB);
                    ImgAdjust(colored.bits, colored.format, colored.dims, 1, matrix);
                    for (const CompositeBlitStep& s : steps) {
                        const ImgRect r = {s.source.x0, s.source.y0, s.source.x1, s.source.y1};
                        // The uncoloured part goes down first and the coloured copy is blended
                        // over it, so the dye shows where the mask lets it. On blit 1 the part is
                        // copied outright, alpha included, and the second blit leaves that alpha
                        // alone.
                        Blt(blits[blit], s.dest, part, r, blit ? 0 : GR_BLT_BLEND);
                        Blt(blits[blit], s.dest, colored, r,
                            blit ? GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA : GR_BLT_BLEND);
                    }
                    // Allocated afresh for each component and blit texture, so it is freed here,
                    // inside the loop; the two blit textures last until the composite is done.
                    MemFree(colored.bits);
                }
            }
            for (Level& b : blits)
                MemFree(b.bits);
        }
        // Makes the compiler assume that memory is read here, so it cannot drop pixel writes whose
        // results nobody looks at.
        benchmark::ClobberMemory();
    }
    for (Level& p : parts)
        MemFree(p.bits);
    // Counts composites, not iterations, as the other benchmark does, so the two rates compare
    // directly and a short run still reports time per composite.
    state.SetItemsProcessed((int64_t)state.iterations() * composites);
}
BENCHMARK(BM_ImageLibraryAlone)->Unit(benchmark::kMillisecond);

BENCH_PAIR("50 player composites and their blits", "BM_AssemblePlayerComposites", "BM_ImageLibraryAlone");

}  // namespace
