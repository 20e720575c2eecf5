/*
 * Draws single controls into plain memory, builds pictures from raw blocks and stands in for the
 * input services. A canvas lends its pixels to a short-lived dialog that has no window, and the
 * tests then read them back or compare them with the blending rule worked out here on its own. The
 * input double answers from one shared Shift flag, so it must be installed before a dialog asks
 * for keys and removed afterwards.
 */
#include "alert/tests/alerttest.h"

#include <cstring>

#include "base/compress/cmpapi.h"
#include "base/os/osinput.h"
#include "platform/window/api/platinputapi.h"

namespace {

bool s_shift;

PlatInputApi MakeApi() {
    PlatInputApi api = {};
    // 0x10 is the Windows virtual-key code of Shift. The flag is read at each call, so a change
    // takes effect without installing the table again.
    api.keyIsDown = [](uint32_t vKey) { return vKey == 0x10 && s_shift; };
    api.shiftIsDown = [] { return s_shift; };
    return api;
}

const PlatInputApi s_api = MakeApi();

}  // namespace

TestCanvas::TestCanvas(unsigned width, unsigned height, uint32_t background)
    : m_width(width), m_height(height), m_pixels((size_t)width * height * 3) {
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x)
            Set((int)x, (int)y, background);
    }
}

uint32_t TestCanvas::At(int x, int y) const {
    // Three bytes a pixel in the order blue, green, red, with no padding between rows.
    const uint8_t* p = &m_pixels[((size_t)y * m_width + (size_t)x) * 3];
    return ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

void TestCanvas::Set(int x, int y, uint32_t rgb) {
    uint8_t* p = &m_pixels[((size_t)y * m_width + (size_t)x) * 3];
    p[0] = (uint8_t)rgb;
    p[1] = (uint8_t)(rgb >> 8);
    p[2] = (uint8_t)(rgb >> 16);
}

void TestCanvas::Draw(AlertControl* control) {
    AlertDialog dialog;
    dialog.AddControl(control);
    dialog.DrawControls(m_pixels.data(), m_width, m_height);
}

uint32_t Blend(uint32_t argb, uint32_t oldRgb) {
    uint32_t a = argb >> 24, out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (argb >> shift) & 0xFF, o = (oldRgb >> shift) & 0xFF;
        // For 0xC0 at alpha 0xC0 over 0x1E: (192 x 192 + 30 x 63 + 128) / 255 = 152.
        out |= ((c * a + o * (255 - a) + 128) / 255) << shift;
    }
    return out;
}

TestPicture::TestPicture(const std::vector<uint8_t>& blocks, uint32_t width, uint32_t height)
    : packed(blocks.size()) {
    uint32_t bytes = 0;
    CmpCompress(packed.data(), &bytes, blocks.data(), (uint32_t)blocks.size(), nullptr, 0, 0);
    // Without a gain the blocks are stored raw, and the two equal sizes show it.
    if (!bytes || bytes >= blocks.size()) {
        packed = blocks;
        bytes = (uint32_t)blocks.size();
    }
    packed.resize(bytes);
    // The data points into packed, so a copy of this struct would still point at the first one's
    // bytes.
    picture = {width, height, bytes, packed.data(), (uint32_t)blocks.size()};
}

std::vector<uint8_t> Dxt1Block(uint16_t c0, uint16_t c1, uint32_t indices) {
    return {(uint8_t)c0, (uint8_t)(c0 >> 8), (uint8_t)c1, (uint8_t)(c1 >> 8), (uint8_t)indices,
            (uint8_t)(indices >> 8), (uint8_t)(indices >> 16), (uint8_t)(indices >> 24)};
}

void TestSetShift(bool held) {
    s_shift = held;
}

void TestInputInstall() {
    s_shift = false;
    OsInputApiSet(&s_api);
}

void TestInputRemove() {
    OsInputApiSet(nullptr);
}

OsInputRecord KeyRecord(uint32_t type, uint32_t key) {
    OsInputRecord r = {};
    r.type = type;
    r.a = key;
    return r;
}

OsInputRecord MouseRecord(uint32_t type, int x, int y) {
    OsInputRecord r = {};
    r.type = type;
    r.x = x;
    r.y = y;
    return r;
}
