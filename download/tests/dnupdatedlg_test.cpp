// The update window drawn by its own controls, without a display (so without
// its texts), against golden images: the progress page and the failure page
// over it. The images are raw 24-bit pixels, zlib-compressed;
// TQ_WRITE_GOLDEN=1 in the environment writes them afresh.
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "alert/alertdlg.h"
#include "download/dnsplashint.h"
#include "download/tests/dntest.h"
#include "net/filecli/filecli.h"

namespace {

constexpr unsigned WIDTH = DN_WINDOW_WIDTH, HEIGHT = DN_WINDOW_HEIGHT;

Bytes Draw(DnDialog* dialog) {
    Bytes pixels((size_t)WIDTH * HEIGHT * 3, 0);
    dialog->DrawControls(pixels.data(), WIDTH, HEIGHT);
    return pixels;
}

uint32_t At(const Bytes& pixels, int x, int y) {
    const uint8_t* p = &pixels[((size_t)y * WIDTH + (size_t)x) * 3];
    return ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

std::string GoldenPath(const char* name) {
    return std::string(TQ_DOWNLOAD_GOLDEN) + "/" + name + ".rgb.z";
}

// Compares with the golden image; the first differing pixel is named.
void ExpectGolden(const Bytes& pixels, const char* name) {
    if (const char* write = getenv("TQ_WRITE_GOLDEN"); write && *write == '1') {
        uLongf packedBytes = compressBound(pixels.size());
        Bytes packed(packedBytes);
        ASSERT_EQ(compress2(packed.data(), &packedBytes, pixels.data(), pixels.size(), 9), Z_OK);
        std::ofstream(GoldenPath(name), std::ios::binary).write((const char*)packed.data(), (long)packedBytes);
        return;
    }
    std::ifstream in(GoldenPath(name), std::ios::binary);
    ASSERT_TRUE(in) << GoldenPath(name);
    Bytes packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes golden(pixels.size());
    uLongf goldenBytes = golden.size();
    ASSERT_EQ(uncompress(golden.data(), &goldenBytes, packed.data(), packed.size()), Z_OK);
    ASSERT_EQ(goldenBytes, golden.size());
    for (size_t i = 0; i < pixels.size(); i += 3) {
        if (pixels[i] != golden[i] || pixels[i + 1] != golden[i + 1] || pixels[i + 2] != golden[i + 2]) {
            const int x = (int)(i / 3 % WIDTH), y = (int)(i / 3 / WIDTH);
            FAIL() << name << ": pixel (" << x << ", " << y << ") is " << std::hex << At(pixels, x, y)
                   << ", the golden image has " << At(golden, x, y);
        }
    }
}

class DnUpdateWindow : public DnTest {
protected:
    void SetUp() override {
        DnTest::SetUp();
        UseTestClock();
        OpenArchive();
    }
};

TEST_F(DnUpdateWindow, ThePagesMatchTheirGoldenImages) {
    // Someone to confirm the failure page: the window stays.
    Watch([](uint32_t, DnDialog*) {});
    InContext([] {
        DnSplashDialog* dialog = DnUpdateDlgCreate();
        ITrackStart(0, 0);
        // Four files, three stored, every byte in: 4095 of 4096, 99 percent.
        FileCliProgress progress = {};
        progress.totalFileCount = progress.downloadIndex = 4;
        progress.bloatIndex = 3;
        progress.totalBytes = 50000000;
        Advance(100);
        ASSERT_TRUE(dialog->Update(FILECLI_STATE_CONNECTED, &progress));
        const Bytes page = Draw(dialog);
        // Beside the golden image, what the layout says on its own: the
        // stripes two pixels wide, and the bar's fill of (99 x 452 + 50) / 100
        // = 447 pixels inside its 2-pixel outline from x = 30.
        EXPECT_EQ(At(page, 0, 0), 0x737373u);
        EXPECT_EQ(At(page, 1, 0), 0x737373u);
        EXPECT_EQ(At(page, 2, 0), 0x7D7D7Du);
        EXPECT_EQ(At(page, 28, 266), 0x464646u);
        EXPECT_EQ(At(page, 30 + 446, 266), 0x464646u);
        EXPECT_NE(At(page, 30 + 447, 266), 0x464646u);
        ExpectGolden(page, "update_progress");

        EXPECT_TRUE(dialog->Update(FILECLI_STATE_CONNECT_FAILURE, &progress));
        EXPECT_EQ(dialog->Page(), DN_UPDATE_PAGE_FAILURE);
        ExpectGolden(Draw(dialog), "update_failure");
        ITrackStop();
        delete dialog;
    });
}

}  // namespace
