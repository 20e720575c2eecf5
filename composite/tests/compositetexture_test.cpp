// Composed blit textures beside a numpy model of the blits, masks and
// colours (compositetexref.py), at both resolutions. The blit textures are
// block-compressed: they are decoded by libsquish and compared within the
// error the compression allows.
#include <gtest/gtest.h>
#include <squish.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "composite/composite.h"
#include "composite/compositeconst.h"
#include "composite/compositeobj.h"
#include "composite/compositecomponent.h"
#include "composite/compositelayout.h"
#include "composite/compositeteam.h"
#include "composite/data/compositecache.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"

namespace {

// Each test writes its source pictures into a scratch folder, has the game code compose them into
// a texture, and lets Decode work through the queued changes and save the result as raw RGBA.
// RunModel then starts a Python script on that folder, and an empty string from it means
// agreement. Files the code under test finds by id come from an in-memory archive, filled by
// PutFile or PutArgbFile before the composition starts. Decode has to come before RunModel, and
// before the handles it reads through are closed.
class CompositeTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The archive functions are installed before the archive is opened and taken away in
        // TearDown only after it is closed, so every call on the handle meets the same table.
        FileSetArchiveApi(&s_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        GrTransformStacksInit();
        // The process id keeps test processes running side by side out of each other's folder;
        // remove_all clears what an earlier process with the same id may have left.
        m_folder = testing::TempDir() + "composite_textures-" + std::to_string(getpid());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(m_folder);
        CompositeCacheFlush();
        // Counted after the cache is flushed and before the model system shuts down, so a model
        // that a test forgot to close is reported here.
        EXPECT_EQ(ModelLiveInstanceCount(), 0u);
        ModelShutdown();
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    static CIGrTexture2dData* Data(HGrTexture t) {
        // The cast is unchecked and holds because the tests pass only two-dimensional textures.
        // The pointer is borrowed from the texture, so use it only while the handle is open.
        return static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(t)->m_data);
    }
    // A smooth "ARGB 8888" picture (block compression keeps it close), or a
    // mask whose alpha changes by whole 4 x 4 blocks; written beside.
    HGrTexture Picture(Coord2u dims, uint32_t seed, bool mask, const std::string& name) {
        std::vector<uint32_t> pixels(dims.x * dims.y);
        for (uint32_t y = 0; y < dims.y; ++y) {
            for (uint32_t x = 0; x < dims.x; ++x) {
                uint32_t a, r, g, b;
                if (mask) {
                    // Squares of 8 pixels take the alphas 0, 255 and 136 in turn: with seed 0 and
                    // y 0, x 0-7 gives 0, x 8-15 gives 255 and x 16-23 gives 136. As 8 is a
                    // multiple of 4, no compression block holds two alphas.
                    const uint32_t block = (x / 8 + y / 8 + seed) % 3;
                    a = block == 0 ? 0 : block == 1 ? 255 : 136;
                    r = g = b = 255;
                } else {
                    a = (uint32_t)(190 + 60 * std::sin((x + y + seed) * 0.03));
                    r = (uint32_t)(128 + 100 * std::sin((x + seed) * 0.05));
                    g = (uint32_t)(128 + 100 * std::cos((y + 2 * seed) * 0.04));
                    // All four channels must stay within 0-255, since they are packed below
                    // without masking. The sines keep alpha within 130-250 and red and green
                    // within 28-228; here the fraction is below 1, so blue stays below 220.
                    b = 20 + (x + y + seed) * 200 / (dims.x + dims.y + seed);
                }
                pixels[y * dims.x + x] = a << 24 | r << 16 | g << 8 | b;
            }
        }
        // The file is bare pixels with no header, so the script learns the dimensions from the
        // manifest. The temporary stream closes at the end of the statement, which leaves the file
        // complete before any script runs.
        std::ofstream(m_folder + "/" + name, std::ios::binary)
            .write((const char*)pixels.data(), (std::streamsize)(pixels.size() * 4));
        const void* levels[1] = {pixels.data()};
        return GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    // The blit texture decoded to RGBA bytes.
    void Decode(HGrTexture t, uint32_t blitId, uint32_t res, const std::string& name) {
        // Frames go by until every queued blit and colour is applied, as
        // the game's frames do.
        CIGrTexture2dData* d = Data(t);
        // The budget is renewed each round so that the queue can keep moving. The limit of 1000
        // frames turns a queue that never empties into a failed assertion instead of a hang.
        for (int frame = 0; frame < 1000 && d->m_modHead; ++frame) {
            GrTextureResetModifyBudget();
            GrTextureEndFrame();
        }
        // A failed ASSERT leaves only this helper, not the test that called it, and works only in
        // functions returning void.
        ASSERT_FALSE(d->m_modHead) << name;
        ASSERT_TRUE(d->m_bits) << name;
        const Coord2u dims = CompositeBlitDims(blitId, res);
        // libsquish writes four bytes per pixel in the order R, G, B, A. The files from Picture
        // hold 32-bit ARGB words instead, which on a little-endian machine lie as B, G, R, A.
        std::vector<uint8_t> rgba(dims.x * dims.y * 4);
        const uint32_t format = CompositeBlitFormat(blitId);
        ASSERT_TRUE(format == GR_FMT_DXT1 || format == GR_FMT_DXT5) << format;
        squish::DecompressImage(rgba.data(), (int)dims.x, (int)dims.y, d->m_bits[0],
                                format == GR_FMT_DXT1 ? squish::kDxt1 : squish::kDxt5);
        std::ofstream(m_folder + "/" + name, std::ios::binary).write((const char*)rgba.data(), (std::streamsize)rgba.size());
    }
    // A DXT5 picture file of the archive (as cape pictures are): level 0
    // from the pixels, each further level from the rounded mean of 2 x 2
    // pixels of the one above. The level a resolution reads is written
    // beside, decoded by libsquish.
    void PutFile(uint32_t fileId, Coord2u dims, const std::vector<uint32_t>& pixels, uint32_t res,
                 const std::string& name) {
        const uint32_t levels = GrImageGetLevelCount(&dims);
        uint8_t** argb = GrImageAlloc(GR_FMT_ARGB_8888, &dims, levels, nullptr);
        uint8_t** dxt = GrImageAlloc(GR_FMT_DXT5, &dims, levels, nullptr);
        std::vector<uint32_t> level = pixels;
        Coord2u d = dims;
        // At the top of each round, level holds exactly d.x * d.y pixels, the size of mip level l.
        for (uint32_t l = 0; l < levels; ++l) {
            std::memcpy(argb[l], level.data(), level.size() * 4);
            // A side that has reached 1 stays 1 while the other goes on halving: 4 x 1 is followed
            // by 2 x 1 and then 1 x 1. The sample positions below are clamped for the same reason,
            // so a missing second row or column repeats the last one.
            const Coord2u next = {std::max(1u, d.x / 2), std::max(1u, d.y / 2)};
            std::vector<uint32_t> smaller(next.x * next.y);
            for (uint32_t y = 0; y < next.y; ++y) {
                for (uint32_t x = 0; x < next.x; ++x) {
                    uint32_t out = 0;
                    // Each 8-bit channel is averaged by itself, so no carry runs into its
                    // neighbour.
                    for (uint32_t c = 0; c < 32; c += 8) {
                        uint32_t sum = 0;
                        for (uint32_t dy = 0; dy < 2; ++dy)
                            for (uint32_t dx = 0; dx < 2; ++dx)
                                sum += (level[std::min(2 * y + dy, d.y - 1) * d.x + std::min(2 * x + dx, d.x - 1)] >> c) & 0xFF;
                        // Adding 2 before dividing by 4 rounds to the nearest value, halves
                        // upwards: 10, 10, 11, 11 sum to 42 and give 11, while 10, 10, 10, 11 sum
                        // to 41 and give 10.
                        out |= ((sum + 2) / 4) << c;
                    }
                    smaller[y * next.x + x] = out;
                }
            }
            // The pixels and their dimensions move on together; the next round indexes level with
            // d.
            level.swap(smaller);
            d = next;
        }
        uint32_t passes = 0;
        ImgBltImage(dxt, nullptr, GR_FMT_DXT5, nullptr, argb, nullptr, GR_FMT_ARGB_8888, nullptr, dims, levels, 0,
                    &passes);
        // The size of mip level res: a 64 x 64 picture read at res 1 is 32 x 32. This agrees with
        // the halving above as long as res is below the level count.
        const Coord2u at = {dims.x >> res, dims.y >> res};
        std::vector<uint8_t> rgba(at.x * at.y * 4);
        // The model is given the picture after compression, not the source pixels, so the loss
        // from storing it as DXT5 does not count as a difference in the composition.
        squish::DecompressImage(rgba.data(), (int)at.x, (int)at.y, dxt[res], squish::kDxt5);
        std::ofstream(m_folder + "/" + name, std::ios::binary).write((const char*)rgba.data(), (std::streamsize)rgba.size());
        TArray<uint8_t> file;
        ASSERT_TRUE(GrImageWriteMemory(&file, u"dds", dxt, nullptr, GR_FMT_DXT5, &dims, levels));
        // The images can go now, because the encoded file has its own bytes in the array.
        GrImageFree(argb);
        GrImageFree(dxt);
        HFile f = FileOpenArchive(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(f);
        FileWrite(f, file.Ptr(), file.Count());
        HandleClose(f);
    }
    // The same picture kept as "ARGB 8888", as a file may hold it.
    void PutArgbFile(uint32_t fileId, Coord2u dims, const std::vector<uint32_t>& pixels) {
        // One level is enough and nothing is written beside it, as the test using this helper does
        // not run the Python model.
        uint8_t** argb = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
        std::memcpy(argb[0], pixels.data(), pixels.size() * 4);
        TArray<uint8_t> file;
        ASSERT_TRUE(GrImageWriteMemory(&file, u"dds", argb, nullptr, GR_FMT_ARGB_8888, &dims, 1));
        GrImageFree(argb);
        HFile f = FileOpenArchive(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(f);
        FileWrite(f, file.Ptr(), file.Count());
        HandleClose(f);
    }
    // Pictures whose colour and alpha change smoothly; the alpha of masks
    // and patterns crosses the middle, where unpacking turns.
    static std::vector<uint32_t> Smooth(Coord2u dims, uint32_t seed, bool wideAlpha) {
        std::vector<uint32_t> p(dims.x * dims.y);
        for (uint32_t y = 0; y < dims.y; ++y) {
            for (uint32_t x = 0; x < dims.x; ++x) {
                const double t = (x + seed * 17) * 0.03, u = (y + seed * 5) * 0.05;
                // The wide alpha runs over 0-254 (127.5 plus or minus 127, cut to an integer), the
                // narrow one over 200-207. The colours below stay within 38-218, so all channels
                // can be packed without masking.
                const uint32_t a = wideAlpha ? (uint32_t)(127.5 + 127 * std::sin(t + u)) : 200 + (x + y) % 8;
                const uint32_t r = (uint32_t)(128 + 90 * std::sin(t)), g = (uint32_t)(128 + 90 * std::cos(u));
                const uint32_t b = (uint32_t)(128 + 90 * std::sin(t * 0.7 + u));
                p[y * dims.x + x] = a << 24 | r << 16 | g << 8 | b;
            }
        }
        return p;
    }
    std::string RunModel(const char* script) {
        // The script gets the source tree and the scratch folder as its two arguments. Its error
        // output is joined to its normal output, so a Python traceback ends up in the report too.
        const std::string command = std::string(TQ_NUMPY_PYTHON) + " '" + TQ_SOURCE_DIR + "/composite/tests/" +
                                    script + "' '" + TQ_SOURCE_DIR + "' '" + m_folder + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return "no pipe";
        std::string report;
        char buffer[4096];
        // The pipe is read to its end before pclose waits for the script; otherwise a long report
        // could fill the pipe and block both sides. The buffer is not terminated, hence the
        // explicit length.
        while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
            report.append(buffer, got);
        // The exit status alone decides: output from a script that ends with 0 is dropped, and a
        // failure is never an empty string, even if the script printed nothing.
        return pclose(pipe) == 0 ? std::string() : report + " (failed)";
    }

    std::string m_folder;
    HArchive m_archive = nullptr;
    // Static, because SetUp hands out its address and the table has to outlive each single fixture
    // object.
    static inline const FileArchiveApi s_api = TestArchiveApi();
};

// Every component of a profession and sex painted in order, base then item
// parts: plain and through masks, with skin and armour colours, into the
// skin (DXT1) and armour (DXT5) blit textures.
TEST_F(CompositeTextureTest, ComposedTexturesEqualTheModel) {
    // A skin colour record and an item dye's five values.
    const uint8_t skin[5] = {150, 90, 40, 120, 140};
    const float dye[5] = {0.1f, 1.2f, 2.0f, 0.6f, 1.1f};
    const float neutral[5] = {0, 1, 0, 1, 1};
    struct Setup {
        uint32_t profession, sex;
    } setups[] = {{3, 0}, {7, 1}};
    for (const Setup& setup : setups) {
        for (uint32_t res = 0; res < 2; ++res) {
            std::ostringstream manifest;
            manifest << "{\"res\": " << res << ", \"profession\": " << setup.profession << ", \"sex\": " << setup.sex
                     << ", \"components\": [";
            // Only the skin and armour slots are filled. The others stay null and are passed to
            // HandleCloseSafe with the rest at the end of the round.
            HGrTexture blits[6] = {};
            blits[COMPOSITE_BLIT_SKIN] = CompositeCreateBlitTexture(COMPOSITE_BLIT_SKIN, res, COMPOSITE_TEXTURE_FLAGS);
            blits[COMPOSITE_BLIT_ARMOR] =
                CompositeCreateBlitTexture(COMPOSITE_BLIT_ARMOR, res, COMPOSITE_TEXTURE_FLAGS);
            const float at[3] = {0, 0, 0};
            // The model's file does not exist and no geometry is needed: the model is here to
            // carry the blit textures, and ApplyTextures is given no other target.
            HModel model = ModelCreate(u"/nonexistent/composite.mdl", at, 0, blits);
            ASSERT_TRUE(model);
            bool first = true;
            for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
                // Part textures hold the component's box in each blit texture
                // (the larger of the two, as part files of both do).
                uint32_t w = 4, h = 4;
                // A component without a box in either blit texture leaves the size at 4 x 4
                // pixels, one compression block, so the pictures are never empty.
                for (uint32_t blit : {COMPOSITE_BLIT_SKIN, COMPOSITE_BLIT_ARMOR}) {
                    std::vector<CompositeBlitStep> steps;
                    CompositeBox box;
                    if (CompositeGetBlitSteps(setup.profession, setup.sex, blit, k, res, &steps, &box)) {
                        const Coord2u d = CompositeMaskTextureDims(box.right - box.left, box.bottom - box.top);
                        w = std::max(w, d.x);
                        h = std::max(h, d.y);
                    }
                }
                // Base and item variants: colours, masks and textures differ.
                for (uint32_t part = 0; part < 2; ++part) {
                    // The variant turns with the component, so neighbours differ: component 5,
                    // part 1, sex 0 gives 6 % 4 = 2. Variant 0 has all four textures but only the
                    // armour colour flag, 1 lacks the armour mask, 2 lacks the skin mask and gets
                    // no SetColors call, and 3 has no skin textures and no armour colour.
                    const uint32_t variant = (k + part + setup.sex) % 4;
                    CICompositeComponent c;
                    c.Init();
                    c.m_id = 1;
                    const std::string stem = std::to_string(k) + "-" + std::to_string(part);
                    // Each of the four pictures gets its own seed formula. The two masks are one
                    // seed apart, so their alphas differ in every square and swapping them would
                    // show.
                    c.m_texture[0] = Picture({w, h}, 7 * k + part, false, stem + "-armor.raw");
                    if (variant != 1)
                        c.m_texture[1] = Picture({w, h}, k + part, true, stem + "-armormask.raw");
                    if (variant != 3) {
                        c.m_texture[2] = Picture({w, h}, 11 * k + 3 + part, false, stem + "-skin.raw");
                        if (variant != 2)
                            c.m_texture[3] = Picture({w, h}, k + 1 + part, true, stem + "-skinmask.raw");
                    }
                    c.m_flags = variant == 0 ? COMPOSITE_COMP_ARMOR_COLOR : COMPOSITE_COMP_ARMOR_COLOR | COMPOSITE_COMP_SKIN_COLOR;
                    // The base part takes the neutral values and the item part the dye, so the two
                    // layers are coloured differently.
                    if (variant != 2)
                        c.SetColors(part ? dye : neutral);
                    // Set for variant 0 as well, whose flags leave out the skin colour, so the
                    // flag and not the presence of a colour is put to the test there.
                    c.SetSkinColor(skin);
                    if (variant == 3) {
                        // Variant 3 keeps its armour colour flag but loses the colour itself. The
                        // pointer is cleared because ApplyTextures and the manifest both come
                        // after the delete.
                        delete c.m_armorColor;
                        c.m_armorColor = nullptr;
                    }
                    // Parts are applied in the same order as their manifest entries, since later
                    // ones can paint over earlier ones. The queue is worked off only in Decode,
                    // after all components have been applied and cleared.
                    c.ApplyTextures(model, setup.profession, setup.sex, k, res);

                    auto values = [](const CICompositeColor* color) {
                        if (!color)
                            return std::string("null");
                        std::ostringstream o;
                        // Nine significant digits are enough to bring back any float exactly, so
                        // the script computes with the same values: 0.1f is written as
                        // 0.100000001.
                        o.precision(9);
                        o << "[" << color->m_value[0];
                        for (int i = 1; i < 5; ++i)
                            o << ", " << color->m_value[i];
                        return o.str() + "]";
                    };
                    auto file = [&](uint32_t i, const char* suffix) {
                        return c.m_texture[i] ? "\"" + stem + suffix + "\"" : std::string("null");
                    };
                    manifest << (first ? "" : ", ") << "{\"component\": " << k << ", \"dims\": [" << w << ", " << h
                             << "], \"flags\": " << c.m_flags << ", \"armor\": " << file(0, "-armor.raw")
                             << ", \"armorMask\": " << file(1, "-armormask.raw") << ", \"skin\": "
                             << file(2, "-skin.raw") << ", \"skinMask\": " << file(3, "-skinmask.raw")
                             << ", \"armorColor\": " << values(c.m_armorColor)
                             << ", \"skinColor\": " << values(c.m_skinColor) << "}";
                    first = false;
                    c.Clear();
                }
            }
            manifest << "]}";
            std::ofstream(m_folder + "/manifest.json") << manifest.str();
            // Both textures are decoded while the model and their handles are still open. The file
            // names are the same in every round, so each round overwrites the last.
            Decode(blits[COMPOSITE_BLIT_SKIN], COMPOSITE_BLIT_SKIN, res, "blit0.raw");
            Decode(blits[COMPOSITE_BLIT_ARMOR], COMPOSITE_BLIT_ARMOR, res, "blit1.raw");
            HandleClose(model);
            for (HGrTexture t : blits)
                HandleCloseSafe(t);

            // Comparing with an empty string makes gtest print the script's whole report when the
            // two disagree.
            EXPECT_EQ(RunModel("compositetexref.py"), "")
                << "profession " << setup.profession << " sex " << setup.sex << " res " << res;
        }
    }
}

// The team texture of a cape: the base in the team or background colour,
// the detail, the pattern in its style and the emblem in their colours.
TEST_F(CompositeTextureTest, TeamTexturesEqualTheModel) {
    // A team colour of 0 means none, and the tabard is used only where the flag is set. The last
    // case has pattern style 14, which CompositeGetPatternStyle refuses, yet the cape must still
    // match the model.
    struct Case {
        const char* name;
        uint32_t teamColor;
        bool tabard;
        CompositeTabard t;
    } cases[] = {
        {"team colour only", 3, false, {}},
        {"guild tabard", 0, true, {37, 90, 200, 2, 3, 5, 5}},
        {"tabard in a team colour", 6, true, {12, 140, 33, 4, 1, 9, 13}},
        {"unknown pattern style and colours", 0, true, {999, 77, 5000, 1, 0, 2, 14}},
    };
    for (const Case& c : cases) {
        for (uint32_t res = 0; res < 2; ++res) {
            // The file ids are looked up from the styles, so the pictures land where the
            // composition will look for them. An id of 0 for the detail or emblem means the cape
            // has no such layer, and no file is stored.
            uint32_t base = 0, pattern = 0;
            CompositeCapeTextures(c.tabard ? c.t.capeStyle : 0, &base, &pattern);
            const uint32_t detail = c.tabard ? CompositeCapeDetail(c.t.detailStyle) : 0;
            const uint32_t emblem = c.tabard ? CompositeGuildEmblem(c.t.emblem) : 0;
            const Coord2u full = CompositeBlitDims(COMPOSITE_BLIT_EMBLEM, 0);
            // The stored picture is full size at both resolutions; res only picks which of its mip
            // levels is decoded for the model.
            PutFile(base, full, Smooth(full, 1, false), res, "base.raw");
            PutFile(pattern, full, Smooth(full, 2, true), res, "pattern.raw");
            if (detail)
                PutFile(detail, full, Smooth(full, 3, true), res, "detail.raw");
            if (emblem)
                PutFile(emblem, {64, 64}, Smooth({64, 64}, 4, true), res, "emblem.raw");

            HGrTexture team = CompositeCreateTeamTexture(res);
            if (c.tabard && res == 1) {
                // At half resolution through the game modules' call, the
                // tabard as the guild record's words.
                const uint32_t words[COMPOSITE_TABARD_WORDS] = {c.t.backgroundColor, c.t.patternColor, c.t.emblemColor,
                                                                c.t.capeStyle,       c.t.detailStyle,  c.t.emblem,
                                                                c.t.patternStyle};
                CompositeBuildTeamTexture(team, res, words, c.teamColor);
            } else {
                CompositeBuildTeamTexture(team, res, c.teamColor, c.tabard ? &c.t : nullptr);
            }
            Decode(team, COMPOSITE_BLIT_EMBLEM, res, "team.raw");
            HandleClose(team);
            // The next round stores files under the same ids again, so nothing cached from this
            // one may be left to answer for them.
            CompositeCacheFlush();

            auto values = [](bool ok, const float v[5]) {
                // When the lookup fails, v may hold nothing usable, so it is not read and the
                // script gets null.
                if (!ok)
                    return std::string("null");
                std::ostringstream o;
                o.precision(9);
                o << "[" << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ", " << v[4] << "]";
                return o.str();
            };
            float v[5];
            std::ostringstream m;
            m << "{\"res\": " << res << ", \"tabard\": " << (c.tabard ? "true" : "false")
              << ", \"detail\": " << (detail ? "true" : "false") << ", \"emblem\": " << (emblem ? "true" : "false")
              << ", \"patternStyle\": " << (c.tabard ? c.t.patternStyle : 0);
            // A team colour goes before the tabard's background colour: the third case takes its
            // background from team colour 6, not from guild colour 12.
            bool ok = c.teamColor ? CompositeTeamColorValues(c.teamColor, 0, v) : CompositeGuildColorValues(c.t.backgroundColor, v);
            m << ", \"background\": " << values(ok, v);
            // The detail uses the same team colour with 0.25 as second argument, or the tabard's
            // pattern colour when there is no team colour. A plain cape with neither gives null.
            ok = c.teamColor ? CompositeTeamColorValues(c.teamColor, 0.25f, v)
                             : c.tabard && CompositeGuildColorValues(c.t.patternColor, v);
            m << ", \"detailColor\": " << values(ok, v);
            // The emblem colour comes from the tabard even when a team colour is set; in the third
            // case it is still guild colour 33.
            ok = c.tabard && CompositeGuildColorValues(c.t.emblemColor, v);
            m << ", \"emblemColor\": " << values(ok, v) << "}";
            std::ofstream(m_folder + "/team.json") << m.str();
            EXPECT_EQ(RunModel("compositeteamref.py"), "") << c.name << " res " << res;
            // A case without a detail or emblem must not find the picture of the case before it.
            // Removing a file that was never written is no error.
            for (const char* f : {"base.raw", "pattern.raw", "detail.raw", "emblem.raw"})
                std::filesystem::remove(m_folder + "/" + f);
        }
    }
}

}  // namespace

// A pattern or emblem picture kept in a format the image library cannot
// blend into the team texture keeping its colour: the layer is left out and
// logged, the cape still made.
TEST_F(CompositeTextureTest, CapePicturesTheImageLibraryCannotBlendAreLeftOut) {
    const CompositeTabard t = {37, 90, 200, 2, 3, 5, 5};
    uint32_t base = 0, pattern = 0;
    CompositeCapeTextures(t.capeStyle, &base, &pattern);
    const Coord2u full = CompositeBlitDims(COMPOSITE_BLIT_EMBLEM, 0);
    PutFile(base, full, Smooth(full, 1, false), 0, "base.raw");
    PutFile(CompositeCapeDetail(t.detailStyle), full, Smooth(full, 3, true), 0, "detail.raw");
    // Only these two pictures are stored as ARGB; the base and detail stay DXT5, which is what
    // makes the expected count exactly two.
    PutArgbFile(pattern, full, Smooth(full, 2, true));
    PutArgbFile(CompositeGuildEmblem(t.emblem), {64, 64}, Smooth({64, 64}, 4, true));
    // The capture starts before the build and lasts through Decode, because queued blits are
    // carried out, and can be refused, as the frames go by.
    LogCapture log;
    HGrTexture team = CompositeCreateTeamTexture(0);
    CompositeBuildTeamTexture(team, 0, 0, &t);
    // The script is not run here. That the cape is still made rests on the checks in Decode: the
    // queue empties and the texture has pixels.
    Decode(team, COMPOSITE_BLIT_EMBLEM, 0, "team.raw");
    int refused = 0;
    // Each matching line adds one, however often the text occurs in it.
    for (const std::string& line : s_logged)
        refused += line.find("ProcessBlt(): No blit from format") != std::string::npos;
    EXPECT_EQ(refused, 2) << "the pattern and the emblem";
    HandleClose(team);
    CompositeCacheFlush();
}
