// What the dialog toolkit's tests share: a canvas of known pixels, pictures
// made from DXT1 blocks, and an input double that says whether Shift is held.
#pragma once

#include <cstdint>
#include <vector>

#include "alert/alertdlg.h"
#include "alert/alertpicture.h"
#include "base/os/osinput.h"

// 0xRRGGBB pixels over a background.
class TestCanvas {
public:
    TestCanvas(unsigned width, unsigned height, uint32_t background);
    uint32_t At(int x, int y) const;
    void Set(int x, int y, uint32_t rgb);
    // Draws the control alone (the canvas owns nothing of it afterwards).
    void Draw(AlertControl* control);
    unsigned m_width, m_height;
    std::vector<uint8_t> m_pixels;
};

// The rule of fills and edges: (c x a + old x (255 - a) + 128) / 255.
uint32_t Blend(uint32_t argb, uint32_t oldRgb);

// A picture of whole DXT1 blocks, compressed by the program's compressor.
struct TestPicture {
    TestPicture(const std::vector<uint8_t>& blocks, uint32_t width, uint32_t height);
    std::vector<uint8_t> packed;
    AlertPicture picture;
};

// One DXT1 block: two 5:6:5 colours and the sixteen 2-bit indices.
std::vector<uint8_t> Dxt1Block(uint16_t c0, uint16_t c1, uint32_t indices);

// Shift held or not, as the input services answer it.
void TestSetShift(bool held);
void TestInputInstall();
void TestInputRemove();

// An input record for the dialog.
OsInputRecord KeyRecord(uint32_t type, uint32_t key);
OsInputRecord MouseRecord(uint32_t type, int x, int y);
