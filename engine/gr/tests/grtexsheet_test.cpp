// Texture sheets: the guillotine packing against a Python model of its
// rules on random runs (live rectangles never overlap), the documented
// placements, probes, and rectangles as texture references.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gr/grtexsheetint.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/tests/grtest.h"

namespace {

using Node = CIGrSheetTree::Node;

// Rectangles exclude their x1 and y1 edges, so neighbours that touch do not overlap: for x ranges
// 0 to 100 and 100 to 150, the test 100 < 100 fails.
bool Overlap(const Node* a, const Node* b) {
    return a->x0 < b->x1 && b->x0 < a->x1 && a->y0 < b->y1 && b->y0 < a->y1;
}

}  // namespace

TEST(GrTextureSheet, DocumentedPlacements) {
    CIGrSheetTree tree({256, 256});
    // Each row gives width, height and the expected x and y. The second piece goes beside the
    // first, the third starts a shelf below at 20, and the full-width one goes under that at 20 +
    // 30 = 50.
    const uint32_t sizes[][4] = {{100, 20, 0, 0}, {50, 20, 100, 0}, {100, 30, 0, 20}, {256, 20, 0, 50}};
    for (const auto& s : sizes) {
        Node* n = tree.Alloc({s[0], s[1]});
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->x0, s[2]);
        EXPECT_EQ(n->y0, s[3]);
    }

    CIGrSheetTree grid({256, 256});
    std::vector<Node*> cells;
    for (uint32_t i = 0; i < 16; ++i) {
        Node* n = grid.Alloc({64, 64});
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->x0, 64 * (i % 4));
        EXPECT_EQ(n->y0, 64 * (i / 4));
        cells.push_back(n);
    }
    EXPECT_EQ(grid.Alloc({64, 64}), nullptr);
    EXPECT_EQ(grid.m_freeTexels, 0u);
    // Freeing the cells must also merge them: one node of 65,536 texels has to remain, or a later
    // large request would fail in an empty sheet.
    for (Node* n : cells)
        grid.Free(n);
    EXPECT_EQ(grid.m_freeTexels, 65536u);
    EXPECT_EQ(grid.NodeCount(), 1u);
}

TEST(GrTextureSheet, ProbesAnswerWithoutChangingTheTree) {
    CIGrSheetTree tree({256, 256});
    // Every other full-width row freed: no 128 x 128 hole, but more than
    // 16,384 free texels.
    std::vector<Node*> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back(tree.Alloc({256, 32}));
    for (int i = 0; i < 8; i += 2)
        tree.Free(rows[i]);
    EXPECT_EQ(tree.m_freeTexels, 4u * 256 * 32);
    // A 1 is not a promise. The four free rows hold 32,768 texels, more than the 16,384 asked for,
    // but each hole is just 32 high, so the Alloc that follows fails.
    EXPECT_EQ(tree.CanFit({128, 128}), 1u);
    EXPECT_EQ(tree.Alloc({128, 128}), nullptr);

    const uint32_t nodes = tree.NodeCount();
    const uint64_t free = tree.m_freeTexels;
    EXPECT_EQ(tree.CanFit({16, 8}), 1u);
    // The free rows are 32 high, so a piece 64 high gets 0 while one 8 high gets 1.
    EXPECT_EQ(tree.CanFit({16, 64}), 0u);
    EXPECT_EQ(tree.NodeCount(), nodes);
    EXPECT_EQ(tree.m_freeTexels, free);
}

TEST(GrTextureSheet, RandomRunsMatchTheModel) {
    // The process id in the name keeps parallel test processes from sharing the model's output
    // file.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_grsheetmodel.txt";
    const std::string line = std::string(TQ_GR_PYTHON) + " " + TQ_GR_SHEETMODEL + " 77 120 " + path;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    std::ifstream file(path);
    std::string text;
    int runs = 0;
    while (std::getline(file, text)) {
        SCOPED_TRACE(runs);
        ++runs;
        // One line is one run: the sheet's size, a separator, then operations. "a" allocates and
        // gives the expected rectangle, "f" frees by index, "c" probes and "e" frees what is left.
        // The expected free texels and node count follow every operation.
        std::istringstream s(text);
        uint32_t w, h;
        std::string bar, op;
        s >> w >> h >> bar;
        CIGrSheetTree tree({w, h});
        std::vector<Node*> live;
        while (s >> op) {
            if (op == "a") {
                uint32_t aw, ah;
                int64_t r[4];
                s >> aw >> ah >> r[0] >> r[1] >> r[2] >> r[3];
                Node* n = tree.Alloc({aw, ah});
                // A negative first coordinate means that the model found no room, which is why the
                // rectangle is read as signed numbers.
                if (r[0] < 0) {
                    ASSERT_EQ(n, nullptr);
                } else {
                    ASSERT_NE(n, nullptr);
                    EXPECT_EQ((int64_t)n->x0, r[0]);
                    EXPECT_EQ((int64_t)n->y0, r[1]);
                    EXPECT_EQ((int64_t)n->x1, r[2]);
                    EXPECT_EQ((int64_t)n->y1, r[3]);
                    for (Node* other : live)
                        ASSERT_FALSE(Overlap(n, other));
                    live.push_back(n);
                }
            } else if (op == "f") {
                size_t k;
                s >> k;
                ASSERT_LT(k, live.size());
                tree.Free(live[k]);
                // The model names pieces by their position in this list, so the order must be
                // kept; moving the last entry into the gap would make later indices free the wrong
                // piece.
                live.erase(live.begin() + (ptrdiff_t)k);
            } else if (op == "c") {
                uint32_t cw, ch, answer;
                s >> cw >> ch >> answer;
                EXPECT_EQ(tree.CanFit({cw, ch}), answer);
            } else {
                ASSERT_EQ(op, "e");
                for (Node* n : live)
                    tree.Free(n);
                live.clear();
            }
            uint64_t free;
            uint32_t nodes;
            s >> free >> nodes;
            ASSERT_EQ(tree.m_freeTexels, free) << op;
            ASSERT_EQ(tree.NodeCount(), nodes) << op;
        }
        // After a mismatch the tree may no longer follow the model, so further runs would only add
        // noise.
        if (HasFailure())
            break;
    }
    // Guards against an empty or cut-off model file, with which the loop would pass without
    // checking much.
    EXPECT_EQ(runs, 120);
    std::remove(path.c_str());
}

TEST(GrTextureSheetDeath, CorruptedGuard) {
    CIGrSheetTree tree({64, 64});
    Node* n = tree.Alloc({16, 16});
    n->guardValue = 0;
    EXPECT_DEATH(tree.Free(n), "node->guardValue == Node::GUARD_VALUE");
    // Free ran in the death test's child process, so the node is still live in this one. The guard
    // is put back before the tree is destroyed.
    n->guardValue = Node::GUARD_VALUE;
}

TEST(GrTextureSheet, RectanglesAreReferencesThatReturn) {
    SimTime time;
    const Coord2u dims = {256, 256};
    HGrTextureSheet sheet = GrTextureSheetCreate(&dims);
    const Coord2u half = {256, 128};
    GrRect a, b, c;
    HGrTexture ta = GrTextureSheetAlloc(sheet, &half, &a);
    HGrTexture tb = GrTextureSheetAlloc(sheet, &half, &b);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(b.y0, 128u);
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 1u);
    EXPECT_EQ(GrTextureSheetAlloc(sheet, &half, &c), nullptr);
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(IGrTextureFromHandle(whole)->m_data, IGrTextureFromHandle(ta)->m_data);
    // Closing the handle is what returns the rectangle to the sheet. The upper half is free again,
    // so the next request lands at y 0.
    HandleClose(ta);
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 0u);
    HGrTexture tc = GrTextureSheetAlloc(sheet, &half, &c);
    EXPECT_EQ(c.y0, 0u);
    // The sheet goes first: its rectangles stay valid and only forget it.
    HandleClose(sheet);
    HandleClose(tb);
    HandleClose(tc);
    HandleClose(whole);
    EXPECT_EQ(IGrTextureGetDataCount(), 0u);
}

TEST(GrTextureSheet, AddCopiesTheUsedPart) {
    SimTime time;
    auto* sheet = new CIGrRectangleSheet({64, 64}, GR_FMT_ARGB_4444, GR_TEXTURE_NO_MIPS);
    // An 8 x 4 image of which the left 5 x 3 is used.
    uint8_t** image = ImgMemAlloc(GR_FMT_ARGB_4444, {8, 4}, 1, nullptr);
    for (int i = 0; i < 32; ++i) {
        image[0][2 * i] = (uint8_t)i;
        image[0][2 * i + 1] = 0xF0;
    }
    GrRect r1, r2;
    // The used size of 5 x 3 is separate from the image's 8 x 4, which sets the source's row step.
    // The caller gets a reference to release for each rectangle.
    CIGrTexture* first = sheet->SheetAdd({5, 3}, (const void* const*)image, GR_FMT_ARGB_4444, {8, 4}, 1, &r1);
    CIGrTexture* second = sheet->SheetAdd({5, 3}, (const void* const*)image, GR_FMT_ARGB_4444, {8, 4}, 1, &r2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(r2.x0, 5u);
    auto* data = static_cast<CIGrTexture2dData*>(first->m_data);
    ASSERT_NE(data->m_bits, nullptr);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            const uint8_t* px = data->m_bits[0] + 2 * (y * 64 + x);
            const bool inside = y < 3 && x < 10;
            // Both copies hold the same pixels, so x wraps at 5 and rows step by the image's width
            // of 8. At (7, 2) the value is 2 * 8 + 2 = 18. The extra row and two columns checked
            // must have stayed zero, so nothing outside the used part was copied.
            const uint8_t want = inside ? (uint8_t)(y * 8 + x % 5) : 0;
            EXPECT_EQ(px[0], want) << x << "," << y;
            EXPECT_EQ(px[1], inside ? 0xF0 : 0) << x << "," << y;
        }
    }
    MemFree(image);
    // The sheet is destroyed before its rectangles are released, so the textures must not depend
    // on it; the last release then frees the shared data.
    CIGrRectangleSheet::Destroy(sheet);
    first->Release();
    second->Release();
    EXPECT_EQ(IGrTextureGetDataCount(), 0u);
}
