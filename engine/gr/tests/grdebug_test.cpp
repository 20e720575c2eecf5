// Debug modes: their materials, their clears, the overlay switch they send.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/gr/ddi.h"
#include "engine/gr/grdebugint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/tests/grtest.h"

namespace {

// Switches a device through its debug modes and checks what each one changes: the object behind
// m_debugObject with its replacement materials, the clear that reaches the back end, and the
// overlay record. GrDeviceSetDebugMode does the switching, Debug then looks the object up, and
// Flushed shows what the switch left queued. The second test calls OverrideDrawInfo directly to
// see which entry a draw's flags select.
struct GrDebugModes : GrTest {
    HGrDevice device = nullptr;
    void SetUp() override {
        GrTest::SetUp();
        device = Create();
    }
    void TearDown() override {
        HandleClose(device);
        GrTest::TearDown();
    }
    // Looked up afresh after each mode change, since the object belongs to the mode and is null
    // for modes 0 and 1.
    CIGrDebug* Debug() { return static_cast<CIGrDebug*>(IGrDeviceFromHandle(device)->m_debugObject); }
    // The records that the device hands over at its next flush.
    std::vector<RecRecord> Flushed() {
        // Clearing first drops what was sent earlier, so the result holds only what was still
        // queued.
        rec.Clear();
        GrDeviceFlushCommands(device);
        return rec.Records();
    }
};

// The colour of a debug texture's one block.
uint32_t TextureColor(CIGrTexture* texture) {
    auto* data = static_cast<CIGrTexture2dData*>(texture->m_data);
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(data->m_format, (uint32_t)GR_FMT_DXT1);
    uint32_t pixels[16];
    // Expands the 4 x 4 block to 16 pixels; pixel 5 is the second in the second row.
    ImgDxtExpandBlock(pixels, data->m_bits[0], IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    return pixels[5];
}

// DXT1 keeps its end colours as 5:6:5, so an 8-bit channel may come back a few steps off. Each
// byte, alpha included, may differ by up to 8: 0x20 against 0x27 passes, 0x20 against 0x29 does
// not. The casts to int keep the difference signed.
bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 32; s += 8) {
        int d = (int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF);
        if (d < -8 || d > 8)
            return false;
    }
    return true;
}

TEST_F(GrDebugModes, EachModeBuildsItsEntries) {
    // The ops and flags are those of entry 0, but the loop below holds each entry of the mode to
    // them, so a mode's entries must share one layer layout.
    const struct {
        uint32_t mode, entries;
        std::vector<uint32_t> colors;  // per entry, first layer
        std::vector<uint32_t> ops;     // layers of entry 0
        std::vector<uint32_t> flags;
        bool clear;
    } cases[] = {
        {0, 0, {}, {}, {}, false},
        {1, 0, {}, {}, {}, false},
        {2, 2, {0xff202020, 0xff202020}, {3}, {0}, true},
        {3, 2, {0xff202020, 0xff202020}, {3, 3}, {0, GR_TEXFLAG_SEPARATE_PASS}, true},
        {4, 2, {0xffe0e0ff, 0xffe0e0ff}, {0, 0}, {0x22, GR_TEXFLAG_SEPARATE_PASS}, false},
        {5, 6, {0xffe0e0e0, 0xff00a0ff, 0xffff0000, 0xffff0000, 0xffe000e0, 0xffe000e0}, {0}, {0x22}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GrDeviceSetDebugMode(device, c.mode);
        CIGrDebug* debug = Debug();
        ASSERT_EQ(debug != nullptr, c.entries != 0);
        // Every mode tells the back end whether the overlay shows.
        std::vector<RecRecord> records = Flushed();
        uint32_t overlays = 0;
        for (const RecRecord& r : records) {
            if (r.type == DDI_CMD_PERF_OVERLAY) {
                ++overlays;
                EXPECT_EQ(r.Field("show"), c.mode == 1 ? 1u : 0u);
                EXPECT_EQ(r.size, 12u);
            }
        }
        EXPECT_EQ(overlays, 1u);
        // The clear of modes 2 and 3: the colour target too, dark blue.
        rec.Clear();
        const uint32_t black = 0xFF000000;
        // Only bit 0x2 is requested, so an added 0x1 or a changed colour in the record can come
        // only from the debug mode.
        GrDeviceClear(device, 0x2, &black);
        GrDeviceFlushCommands(device);
        bool sawClear = false;
        for (const RecRecord& r : rec.Records()) {
            if (r.type != DDI_CMD_CLEAR)
                continue;
            sawClear = true;
            EXPECT_EQ(r.Field("flags"), c.clear ? 0x3u : 0x2u);
            EXPECT_EQ(r.Field("color"), c.clear ? 0x00000080u : black);
        }
        EXPECT_TRUE(sawClear);
        // Placed after the overlay and clear checks so that modes without entries go through those
        // too.
        if (!debug)
            continue;
        ASSERT_EQ(debug->m_entryCount, c.entries);
        for (uint32_t e = 0; e < c.entries; ++e) {
            const CIGrDebug::Entry& entry = debug->m_entries[e];
            ASSERT_TRUE(entry.material);
            // Entries come in pairs: the odd one adds 0x80, the bit by which the selection test
            // below reaches it.
            EXPECT_EQ(entry.materialFlags, e & 1 ? 0x180u : 0x100u);
            const auto& textures = entry.material->m_collage->m_texture;
            EXPECT_TRUE(Near(TextureColor(textures[0]), c.colors[e])) << std::hex << TextureColor(textures[0]);
            const auto& layers = entry.material->m_shader->m_data->normal;
            ASSERT_EQ(layers.op.Count(), c.ops.size());
            for (uint32_t l = 0; l < layers.op.Count(); ++l) {
                EXPECT_EQ(layers.op[l], c.ops[l]);
                // The mask limits the comparison to the bits under test; other texture flags are
                // not checked.
                EXPECT_EQ(layers.texFlags[l] & (0x22 | GR_TEXFLAG_SEPARATE_PASS), c.flags[l]);
                EXPECT_EQ(layers.texArray[l], -1);
            }
            EXPECT_EQ(entry.shaderId, entry.material->m_shader->m_id);
        }
        if (c.mode == 4) {
            EXPECT_TRUE(Near(TextureColor(debug->m_entries[0].material->m_collage->m_texture[1]), 0xff303040));
        }
    }
    // The decoder written apart from the core reads one overlay record per
    // mode (it refuses a record whose size is not its fields'), showing the
    // overlay for mode 1 only.
    std::vector<int> shows;
    // The decoded text has to outlast rec.Clear, which ran several times per mode, as one line for
    // each of the six modes is expected.
    std::istringstream lines(rec.Decoded());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("PERF_OVERLAY") == std::string::npos)
            continue;
        size_t at = line.find("show=");
        // Must stop here when nothing is found: npos + 5 wraps round to 4 and substr would read
        // from the wrong place.
        ASSERT_NE(at, std::string::npos) << line;
        shows.push_back(std::stoi(line.substr(at + 5)));
    }
    EXPECT_EQ(shows, (std::vector<int>{0, 1, 0, 0, 0, 0}));
    // Comes after decoding, so this switch adds no seventh value to the list.
    GrDeviceSetDebugMode(device, 0);
    EXPECT_EQ(Debug(), nullptr);
}

TEST_F(GrDebugModes, EntriesAreChosenByCullingAndClass) {
    // In mode 5 the translucent class adds 2 to the index and material bit 0x80 adds 1, so both
    // together give entry 3. Bits 0x20000 and 0x40000 lead to the last pair whatever the class: a
    // translucent draw with 0x20000 gets entry 4, not 2. Mode 2 has one pair, so only 0x80 counts
    // there.
    const struct {
        uint32_t mode, shaderFlags, materialFlags, entry;
    } cases[] = {
        {2, 0, 0, 0},
        {2, DDI_MATFLAG_TRANSLUCENT, 0x80, 1},
        {5, 0, 0, 0},
        {5, 0, 0x80, 1},
        {5, DDI_MATFLAG_TRANSLUCENT, 0, 2},
        {5, DDI_MATFLAG_TRANSLUCENT, 0x80, 3},
        {5, DDI_MATFLAG_TRANSLUCENT, 0x20000, 4},
        {5, 0, 0x40080, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.materialFlags);
        GrDeviceSetDebugMode(device, c.mode);
        CIGrDebug* debug = Debug();
        // The ids are arbitrary values that serve to show the replacement. All four variables are
        // read and written in place, and the flags end up as the entry's own, not merged with the
        // draw's.
        uint32_t shaderId = 777, shaderFlags = c.shaderFlags, collageId = 888, materialFlags = c.materialFlags;
        debug->OverrideDrawInfo(&shaderId, &shaderFlags, &collageId, &materialFlags);
        const CIGrDebug::Entry& entry = debug->m_entries[c.entry];
        EXPECT_EQ(shaderId, entry.shaderId);
        EXPECT_EQ(collageId, entry.collageId);
        EXPECT_EQ(shaderFlags, entry.shaderFlags);
        EXPECT_EQ(materialFlags, entry.materialFlags);
    }
    // The mode's materials go with its object.
    GrDeviceSetDebugMode(device, 0);
    EXPECT_EQ(IGrTextureGetDataCount(), 0u);
}

}  // namespace
