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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "composite/compositecomponent.h"
#include "composite/compositelayout.h"
#include "composite/compositeteam.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"

namespace {

class CompositeTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrTransformStacksInit();
        m_folder = testing::TempDir() + "composite_textures-" + std::to_string(getpid());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(m_folder);
        EXPECT_EQ(ModelLiveInstanceCount(), 0u);
        ModelShutdown();
    }
    static CIGrTexture2dData* Data(HGrTexture t) {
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
                    const uint32_t block = (x / 8 + y / 8 + seed) % 3;
                    a = block == 0 ? 0 : block == 1 ? 255 : 136;
                    r = g = b = 255;
                } else {
                    a = (uint32_t)(190 + 60 * std::sin((x + y + seed) * 0.03));
                    r = (uint32_t)(128 + 100 * std::sin((x + seed) * 0.05));
                    g = (uint32_t)(128 + 100 * std::cos((y + 2 * seed) * 0.04));
                    b = 20 + (x + y + seed) * 200 / (dims.x + dims.y + seed);
                }
                pixels[y * dims.x + x] = a << 24 | r << 16 | g << 8 | b;
            }
        }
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
        for (int frame = 0; frame < 1000 && d->m_modHead; ++frame) {
            GrTextureResetModifyBudget();
            GrTextureEndFrame();
        }
        ASSERT_FALSE(d->m_modHead) << name;
        ASSERT_TRUE(d->m_bits) << name;
        const Coord2u dims = CompositeBlitDims(blitId, res);
        std::vector<uint8_t> rgba(dims.x * dims.y * 4);
        const uint32_t format = CompositeBlitFormat(blitId);
        ASSERT_TRUE(format == GR_FMT_DXT1 || format == GR_FMT_DXT5) << format;
        squish::DecompressImage(rgba.data(), (int)dims.x, (int)dims.y, d->m_bits[0],
                                format == GR_FMT_DXT1 ? squish::kDxt1 : squish::kDxt5);
        std::ofstream(m_folder + "/" + name, std::ios::binary).write((const char*)rgba.data(), (std::streamsize)rgba.size());
    }
    std::string m_folder;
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
            HGrTexture blits[6] = {};
            blits[COMPOSITE_BLIT_SKIN] = CompositeCreateBlitTexture(COMPOSITE_BLIT_SKIN, res, COMPOSITE_TEXTURE_FLAGS);
            blits[COMPOSITE_BLIT_ARMOR] =
                CompositeCreateBlitTexture(COMPOSITE_BLIT_ARMOR, res, COMPOSITE_TEXTURE_FLAGS);
            const float at[3] = {0, 0, 0};
            HModel model = ModelCreate(u"/nonexistent/composite.mdl", at, 0, blits);
            ASSERT_TRUE(model);
            bool first = true;
            for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
                // Part textures hold the component's box in each blit texture
                // (the larger of the two, as part files of both do).
                uint32_t w = 4, h = 4;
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
                    const uint32_t variant = (k + part + setup.sex) % 4;
                    CICompositeComponent c;
                    c.Init();
                    c.m_id = 1;
                    const std::string stem = std::to_string(k) + "-" + std::to_string(part);
                    c.m_texture[0] = Picture({w, h}, 7 * k + part, false, stem + "-armor.raw");
                    if (variant != 1)
                        c.m_texture[1] = Picture({w, h}, k + part, true, stem + "-armormask.raw");
                    if (variant != 3) {
                        c.m_texture[2] = Picture({w, h}, 11 * k + 3 + part, false, stem + "-skin.raw");
                        if (variant != 2)
                            c.m_texture[3] = Picture({w, h}, k + 1 + part, true, stem + "-skinmask.raw");
                    }
                    c.m_flags = variant == 0 ? COMPOSITE_COMP_ARMOR_COLOR : COMPOSITE_COMP_ARMOR_COLOR | COMPOSITE_COMP_SKIN_COLOR;
                    if (variant != 2)
                        c.SetColors(part ? dye : neutral);
                    c.SetSkinColor(skin);
                    if (variant == 3) {
                        delete c.m_armorColor;
                        c.m_armorColor = nullptr;
                    }
                    c.ApplyTextures(model, setup.profession, setup.sex, k, res);

                    auto values = [](const CICompositeColor* color) {
                        if (!color)
                            return std::string("null");
                        std::ostringstream o;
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
            Decode(blits[COMPOSITE_BLIT_SKIN], COMPOSITE_BLIT_SKIN, res, "blit0.raw");
            Decode(blits[COMPOSITE_BLIT_ARMOR], COMPOSITE_BLIT_ARMOR, res, "blit1.raw");
            HandleClose(model);
            for (HGrTexture t : blits)
                HandleCloseSafe(t);

            const std::string command = std::string(TQ_NUMPY_PYTHON) + " '" + TQ_SOURCE_DIR +
                                        "/composite/tests/compositetexref.py' '" + TQ_SOURCE_DIR + "' '" + m_folder +
                                        "' 2>&1";
            FILE* pipe = popen(command.c_str(), "r");
            ASSERT_TRUE(pipe);
            std::string report;
            char buffer[4096];
            while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
                report.append(buffer, got);
            EXPECT_EQ(pclose(pipe), 0) << "profession " << setup.profession << " sex " << setup.sex << " res "
                                       << res << "\n"
                                       << report;
        }
    }
}

}  // namespace
